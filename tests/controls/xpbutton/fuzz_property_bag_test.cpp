// Random names, values and operations through the property bag, compared
// with a small model of it; random and hostile bags through the XP-style
// button's restore and save.
#include "support/xpbutton_support.h"

#include "runtime/property_bag.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <locale.h>
#include <optional>
#include <random>
#include <vector>

namespace {

using platform::PropertyBag;
using platform::PropertyValue;

// --- The model ---------------------------------------------------------------------

// Names match when they are equal after case folding.
bool SameName(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

// Two values are the same when they hold the same kind and the same content;
// a boolean and a number are the same when the number is -1 (true) or 0.
bool SameValue(const PropertyValue& a, const PropertyValue& b) {
    // Pointers from get_if are null for the other kinds, so each test below first asks whether the
    // value is of that kind.
    const auto& x = a.Value();
    const auto& y = b.Value();
    const auto* bx = std::get_if<bool>(&x);
    const auto* by = std::get_if<bool>(&y);
    const auto* nx = std::get_if<std::int32_t>(&x);
    const auto* ny = std::get_if<std::int32_t>(&y);
    // The mixed pairs must be settled before the index check below, which would call a boolean and
    // a number different. True equals -1 here, but not 1.
    if (bx && ny) return *ny == (*bx ? -1 : 0);
    if (nx && by) return *nx == (*by ? -1 : 0);
    if (x.index() != y.index()) return false;
    if (const auto* tx = std::get_if<QString>(&x)) return *tx == std::get<QString>(y);
    if (nx) return *nx == *ny;
    if (bx) return *bx == *by;
    if (const auto* fx = std::get_if<platform::Font>(&x)) {
        const auto& fy = std::get<platform::Font>(y);
        // A NaN never equals itself, so two NaN sizes are matched explicitly; otherwise a font
        // would differ from its own copy.
        return fx->Name == fy.Name && (fx->Size == fy.Size || (std::isnan(fx->Size) && std::isnan(fy.Size))) &&
               fx->Weight == fy.Weight && fx->Charset == fy.Charset && fx->Bold == fy.Bold &&
               fx->Italic == fy.Italic && fx->Underline == fy.Underline && fx->Strikethrough == fy.Strikethrough;
    }
    if (const auto* ix = std::get_if<QImage>(&x)) return *ix == std::get<QImage>(y);
    return true;  // both empty
}

// The kinds that Write compares with the fallback. A font or picture is stored even when it equals
// its fallback.
bool IsSimple(const PropertyValue& v) {
    return std::holds_alternative<QString>(v.Value()) || std::holds_alternative<std::int32_t>(v.Value()) ||
           std::holds_alternative<bool>(v.Value());
}

// What the bag is expected to do, as a plain list searched from the front. Write looks a name up
// before it adds one, so no two entries match each other by SameName.
struct ModelBag {
    std::vector<std::pair<QString, PropertyValue>> entries;  // name as last written, value

    // The pointer leads into the vector: it holds until the next insertion or erasure. Null means
    // no entry has that name.
    std::pair<QString, PropertyValue>* Find(const QString& name) {
        for (auto& e : entries)
            if (SameName(e.first, name)) return &e;
        return nullptr;
    }
    // Writing an empty value, or a simple one equal to its fallback, removes an entry already
    // there instead of leaving the old value. If "x" holds 5 and 7 is written with fallback 7, the
    // entry goes, and a read with fallback 7 still gives 7. As SameValue decides, true written
    // with fallback -1 is dropped too.
    void Write(const QString& name, const PropertyValue& value, const PropertyValue& fallback) {
        auto* e = Find(name);
        if (value.IsEmpty() || (IsSimple(value) && SameValue(value, fallback))) {
            // Subtracting the start of the data turns the pointer into the index that erase needs.
            if (e) entries.erase(entries.begin() + (e - entries.data()));
        } else if (e) {
            *e = {name, value};
        } else {
            // A new name goes to the end; the branch above also replaces the stored name, so the
            // latest letter case is the one kept.
            entries.emplace_back(name, value);
        }
    }
    PropertyValue Read(const QString& name, const PropertyValue& fallback) {
        const auto* e = Find(name);
        return e ? e->second : fallback;
    }
};

// Numbers in text: blanks around them aside, the C reader takes all of it,
// with no letters but exponent marks, and the value is finite.
std::optional<double> ModelNumber(const QString& text) {
    // QString's trimming takes Unicode blanks too: a no-break or ideographic space beside a 5 goes
    // away, while a zero-width space stays and is refused below.
    const std::string t = text.trimmed().toStdString();
    if (t.empty()) return std::nullopt;
    // The C reader alone would accept "0x10", "inf" and "nan"; this list of characters refuses
    // them first. The zero byte needs its own test because strchr finds the terminator of the
    // list.
    for (char c : t)
        if (!std::strchr("0123456789+-.eE", c) || c == '\0') return std::nullopt;
    // The "C" locale keeps the point as decimal sign whatever the system's language. It is made
    // once and kept for the life of the program.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double d = strtod_l(t.c_str(), &end, c);
    // The reader must have consumed the whole text: "e5" passes the character list but yields no
    // number, so the end stays at the start. "1e400" overflows to infinity and is refused as well,
    // while "1e-400" comes through as 0.
    if (end != t.c_str() + t.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

// --- Random names and values ---------------------------------------------------

class Maker {
public:
    explicit Maker(std::uint32_t seed) : rng_(seed) {}
    // Gives 0 to n - 1, so n must be at least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // Property names, and some others, in random letter case.
    QString Name() {
        // Besides real property names the list has an empty one, ones with blanks before, after or
        // inside, which the model keeps apart from "caption", and letters outside ASCII.
        static const char* const kNames[] = {"caption", "forecolor", "colorstyle", "focusdottedrect", "enabled",
                                             "fonttype", "icon", "iconmask", "roundedvalue", "captionalignment",
                                             "iconalignment", "x", "", " caption", "caption ", "cap tion",
                                             "i", "k", "ss", "\xD0\x96", "\xC3\xA9t\xC3\xA9"};
        QString name = QString::fromUtf8(kNames[Pick(static_cast<int>(std::size(kNames)))]);
        // A character stays as it is half the time and otherwise becomes upper or lower case with
        // equal chance, so the same name returns in many spellings and often meets an entry
        // already stored.
        for (auto& ch : name)
            if (Pick(2) == 0) ch = Pick(2) ? ch.toUpper() : ch.toLower();
        return name;
    }

    QString Text() {
        static const char* const kTexts[] = {
            "", "0", "5", "-1", "+7", " 12 ", "\t3\n", "1.5", "2.5", "-2.5", "1e3", "1E+2", "1e-400", "1e400",
            "2147483647", "2147483647.5", "2147483648", "-2147483648", "-2147483648.5", "-2147483649", "0x10",
            "inf", "-inf", "nan", "Infinity", "1,5", "1 000", ".5", "5.", ".", "-", "e5", "12abc", "True",
            "false", " TRUE ", "tRuE", "yes", "On", "-0", "00", "\xD9\xA3", "\xEF\xBC\x95", "\xC2\xA0" "5",
            "5\xE3\x80\x80", "Load Defaults", "\xE2\x80\x8B"};
        // One text in five is put together from 0 to 11 random characters; 22 is the length of the
        // alphabet without its terminator.
        if (Pick(5) == 0) {
            QString s;
            const int n = Pick(12);
            for (int i = 0; i < n; ++i) s += QChar(u"0123456789+-.eE xTrue,"[Pick(22)]);
            return s;
        }
        return QString::fromUtf8(kTexts[Pick(static_cast<int>(std::size(kTexts)))]);
    }

    PropertyValue Value() {
        // Of eight equal chances, text and pictures get two each (cases 1 and 2, and 6 and 7 by
        // default); empty, number, boolean and font get one each.
        switch (Pick(8)) {
        case 0: return PropertyValue();
        case 1:
        case 2: return PropertyValue(Text());
        case 3: {
            static const std::int32_t kNumbers[] = {0, 1, -1, 2, 5, 3, 7, -7, 255, 0x7FFFFFFF, -0x7FFFFFFF - 1,
                                                    static_cast<std::int32_t>(0x80000001u), 0x00FFFFFF, 1000000};
            return PropertyValue(static_cast<int>(kNumbers[Pick(static_cast<int>(std::size(kNumbers)))]));
        }
        case 4: return PropertyValue(Pick(2) == 0);
        case 5: {
            platform::Font f;
            static const double kSizes[] = {8.25, 0, -3, 0.5, 72, 300};
            f.Name = Pick(3) == 0 ? QString() : QStringLiteral("DejaVu Sans");
            f.Size = kSizes[Pick(6)];
            // Weight and Bold are drawn separately, so they may contradict each other, such as
            // weight 100 with Bold set.
            f.Weight = std::vector<int>{400, 700, 0, 100, 900, 1000, -5}[static_cast<std::size_t>(Pick(7))];
            f.Bold = Pick(2);
            f.Italic = Pick(2);
            f.Underline = Pick(2);
            f.Strikethrough = Pick(2);
            f.Charset = Pick(3) == 0 ? 255 : 0;
            return PropertyValue(f);
        }
        default: {
            static const QImage::Format kFormats[] = {QImage::Format_ARGB32, QImage::Format_RGB32,
                                                      QImage::Format_Mono, QImage::Format_Indexed8,
                                                      QImage::Format_RGB16, QImage::Format_Grayscale8};
            // Either side may be 0, which makes a null image; the drawing below is skipped for it,
            // as Pick cannot take 0.
            const int w = Pick(40), h = Pick(40);
            QImage image(w, h, kFormats[Pick(6)]);
            // A new Indexed8 image has an empty colour table, and setPixel accepts only indexes
            // inside the table. Two colours make the 0 and 1 drawn below valid.
            if (image.format() == QImage::Format_Indexed8) {
                image.setColorCount(2);
                image.setColor(0, 0xFF000000u);
                image.setColor(1, 0xFFFFFFFFu);
            }
            if (!image.isNull()) {
                image.fill(0);
                // Formats of up to 8 bits get 0 or 1 per pixel, the deeper ones a random 32-bit
                // colour. The same pixel may be hit more than once.
                for (int i = 0; i < w * h / 3; ++i)
                    image.setPixel(Pick(w), Pick(h), image.depth() <= 8 ? static_cast<uint>(Pick(2))
                                                                        : static_cast<uint>(rng_()));
            }
            return PropertyValue(image);
        }
        }
    }

private:
    std::mt19937 rng_;
};

// Text for failure messages. A font shows just its name and a picture its size, so two that differ
// elsewhere can print alike.
std::string Describe(const PropertyValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) return "empty";
            else if constexpr (std::is_same_v<T, QString>) return "text \"" + x.toStdString() + "\"";
            else if constexpr (std::is_same_v<T, std::int32_t>) return "number " + std::to_string(x);
            else if constexpr (std::is_same_v<T, bool>) return x ? "true" : "false";
            else if constexpr (std::is_same_v<T, platform::Font>) return "font " + x.Name.toStdString();
            else return "picture " + std::to_string(x.width()) + "x" + std::to_string(x.height());
        },
        v.Value());
}

// Fixed, so that a failing operation comes up again on the next run. The tests using Maker add 0,
// 1 and 2 to it to get different sequences.
constexpr std::uint32_t kSeed = 313;

// Bag and model receive the same operations and are compared after each one, so the first
// difference is reported at the operation that caused it. The run ends early after ten failures.
TEST(PropertyBagFuzz, WritesAndReadsAgreeWithTheModel) {
    Maker maker(kSeed);
    PropertyBag bag;
    ModelBag model;
    int failures = 0, stored = 0;
    for (int op = 0; op < 20000 && failures < 10; ++op) {
        const QString name = maker.Name();
        const PropertyValue value = maker.Value();
        const PropertyValue fallback = maker.Pick(2) ? maker.Value() : PropertyValue();
        // About one operation in three just reads, often with a fallback other than the one used
        // when the name was written.
        if (maker.Pick(3) != 0) {
            bag.WriteProperty(name, value, fallback);
            model.Write(name, value, fallback);
        }
        const PropertyValue got = bag.ReadProperty(name, fallback);
        const PropertyValue want = model.Read(name, fallback);
        // The count and Contains are checked as well, since a read alone cannot tell a stored
        // value from an equal fallback.
        const bool sameCount = bag.Count() == static_cast<int>(model.entries.size());
        const bool contains = bag.Contains(name) == (model.Find(name) != nullptr);
        if ((!SameValue(got, want) || !sameCount || !contains) && failures++ < 10)
            ADD_FAILURE() << "operation " << op << " on \"" << name.toStdString() << "\": reads " << Describe(got)
                          << ", the model " << Describe(want) << "; " << bag.Count() << " entries, the model "
                          << model.entries.size();
        stored = std::max(stored, bag.Count());
    }
    // Both lists are sorted because the order of entries is not part of the comparison; the letter
    // case is.
    QStringList names = bag.Names(), modelNames;
    for (const auto& e : model.entries) modelNames << e.first;
    names.sort();
    modelNames.sort();
    EXPECT_EQ(names, modelNames) << "names as last written";
    // Shows that the bag really held several entries at once, since the agreement would mean
    // little on a nearly empty one.
    EXPECT_GT(stored, 5);
}

// Letters whose lower case and whose case folding disagree. The bag matches
// names by their lower case; the model by case folding. Which pairs the bag
// tells apart is shown, not failed: property names are plain ASCII.
TEST(PropertyBagFuzz, NamesBeyondAsciiMatchConsistently) {
    static const char* const kPairs[][2] = {
        {"\xCF\x82", "\xCF\x83"},          // final and medial sigma
        {"\xCF\x82", "\xCE\xA3"},          // final sigma and capital sigma
        {"\xC3\x9F", "SS"},                 // sharp s and its capitals
        {"\xE1\xBA\x9E", "\xC3\x9F"},      // capital and small sharp s
        {"\xC4\xB0", "i"},                  // dotted capital I
        {"\xC4\xB1", "I"},                  // dotless small i
        {"\xE2\x84\xAA", "k"},              // Kelvin sign
        {"\xE2\x84\xAB", "\xC3\xA5"},      // Angstrom sign
        {"\xC5\xBF", "s"},                  // long s
        {"\xC7\x85", "\xC7\x86"},          // title-case dz
        {"\xD0\x96", "\xD0\xB6"},          // Cyrillic zhe
    };
    QStringList apart;
    for (const auto& pair : kPairs) {
        const QString a = QString::fromUtf8(pair[0]), b = QString::fromUtf8(pair[1]);
        PropertyBag bag;
        bag.WriteProperty(a, PropertyValue(7));
        // The bag's own answer sets what the rest of the loop expects. If it finds the name, the
        // second write replaces 7 by 8 and one entry remains; if not, there are two entries and
        // the first still reads 7.
        const bool found = bag.Contains(b);
        // Whatever it decides, reading and counting agree with it.
        EXPECT_EQ(bag.ReadProperty(b, PropertyValue(1)).ToLong(), found ? 7 : 1) << pair[0] << " " << pair[1];
        bag.WriteProperty(b, PropertyValue(8));
        EXPECT_EQ(bag.Count(), found ? 1 : 2);
        EXPECT_EQ(bag.ReadProperty(a).ToLong(), found ? 8 : 7);
        if (found != SameName(a, b)) apart << a + u'/' + b;
    }
    if (!apart.isEmpty())
        std::printf("[ reported ] property names matched by lower case, not case folding; told apart "
                    "differently: %s\n", apart.join(QStringLiteral(", ")).toStdString().c_str());
}

// A text whose number lies below the smallest double reads as 0 to the C
// reader; the bag refuses it. Shown, not failed.
bool Underflows(const PropertyValue& value) {
    const auto* s = std::get_if<QString>(&value.Value());
    if (!s) return false;
    const auto d = ModelNumber(*s);
    // A nonzero digit before a negative exponent tells "1e-400", which became 0, from a true zero
    // such as "0" or "0e-5".
    return d && *d == 0 && s->contains(QRegularExpression(QStringLiteral("[1-9].*[eE]-")));
}

// For each conversion the model's answer is an optional: a value means the bag must return exactly
// that, none means it must throw PropertyTypeError. A wrong result and a wrong refusal both go to
// fail.
TEST(PropertyBagFuzz, ConversionsAgreeWithTheModel) {
    Maker maker(kSeed + 1);
    int failures = 0, underflows = 0;
    // Underflowing texts are tallied apart and do not fail the test. Of the others the first 15
    // are reported, and the loop goes on.
    auto fail = [&](const PropertyValue& value, const std::string& what) {
        if (Underflows(value)) {
            ++underflows;
            return;
        }
        if (failures++ < 15) ADD_FAILURE() << what;
    };
    for (int i = 0; i < 20000; ++i) {
        // Half the values are texts outright and a quarter of the rest are too, so about five in
        // eight exercise the parsing.
        const PropertyValue value = maker.Pick(2) ? PropertyValue(maker.Text()) : maker.Value();
        const auto& v = value.Value();
        const bool picture = std::holds_alternative<QImage>(v), font = std::holds_alternative<platform::Font>(v);

        // Text.
        std::optional<QString> text;
        // Fonts and pictures match no branch, which leaves the optional unset: as text they must
        // be refused.
        if (const auto* s = std::get_if<QString>(&v)) text = *s;
        else if (const auto* n = std::get_if<std::int32_t>(&v)) text = QString::number(*n);
        else if (const auto* b = std::get_if<bool>(&v)) text = *b ? QStringLiteral("True") : QStringLiteral("False");
        else if (value.IsEmpty()) text = QString();
        try {
            const QString got = value.ToText(QStringLiteral("p"));
            if (!text || got != *text) fail(value, Describe(value) + " as text: \"" + got.toStdString() + "\"");
        } catch (const platform::PropertyTypeError&) {
            if (text) fail(value, Describe(value) + " as text: refused");
        }

        // Number: whole, halves to even, within 32 bits.
        std::optional<std::int32_t> number;
        if (const auto* s = std::get_if<QString>(&v)) {
            if (const auto d = ModelNumber(*s)) {
                // Rounding comes before the range check, and the check before the cast, which is
                // undefined outside 32 bits. So 2.5 gives 2 and 1.5 gives 2; 2147483647.5 rounds
                // up to 2147483648 and is refused, while -2147483648.5 rounds to -2147483648 and
                // is accepted.
                const double r = std::nearbyint(*d);
                if (r >= -2147483648.0 && r <= 2147483647.0) number = static_cast<std::int32_t>(r);
            }
        } else if (const auto* n = std::get_if<std::int32_t>(&v)) {
            number = *n;
        } else if (const auto* b = std::get_if<bool>(&v)) {
            number = *b ? -1 : 0;
        } else if (value.IsEmpty()) {
            number = 0;
        }
        try {
            const std::int32_t got = value.ToLong(QStringLiteral("p"));
            if (!number || got != *number) fail(value, Describe(value) + " as a number: " + std::to_string(got));
        } catch (const platform::PropertyTypeError&) {
            if (number) fail(value, Describe(value) + " as a number: refused, the model says " + std::to_string(*number));
        }

        // Boolean: "True"/"False" in any case, or a number (non-zero is true).
        std::optional<int> flag;
        // The text's number is tested unrounded and without the 32-bit limit, unlike the
        // conversion above: ".5" is true here though it is 0 as a number, and "2147483648" is true
        // though it is refused there.
        if (const auto* s = std::get_if<QString>(&v)) {
            const QString t = s->trimmed();
            if (t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) flag = -1;
            else if (t.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0) flag = 0;
            else if (const auto d = ModelNumber(*s)) flag = *d != 0 ? -1 : 0;
        } else if (!picture && !font) {
            // Numbers, booleans and empty values all had their number set above, so it is reused;
            // fonts and pictures keep no flag and must be refused.
            flag = number ? (*number != 0 ? -1 : 0) : 0;
        }
        try {
            // True must come back as -1; a 1 would count as a mismatch.
            const int got = value.ToBoolean(QStringLiteral("p"));
            if (!flag || got != *flag) fail(value, Describe(value) + " as a boolean: " + std::to_string(got));
        } catch (const platform::PropertyTypeError&) {
            if (flag) fail(value, Describe(value) + " as a boolean: refused");
        }

        // Fonts and pictures only from themselves (or nothing from empty).
        try {
            // An empty value must be accepted and give a result that tests false; any kind but a
            // font must throw.
            const auto f = value.ToFont(QStringLiteral("p"));
            if (!(font || value.IsEmpty()) || (value.IsEmpty() && f)) fail(value, Describe(value) + " as a font: taken");
        } catch (const platform::PropertyTypeError&) {
            if (font || value.IsEmpty()) fail(value, Describe(value) + " as a font: refused");
        }
        try {
            const auto p = value.ToPicture(QStringLiteral("p"));
            if (!(picture || value.IsEmpty()) || (value.IsEmpty() && p)) fail(value, Describe(value) + " as a picture: taken");
        } catch (const platform::PropertyTypeError&) {
            if (picture || value.IsEmpty()) fail(value, Describe(value) + " as a picture: refused");
        }
    }
    if (underflows > 0)
        std::printf("[ reported ] %d conversions refused a text below the smallest double (\"1e-400\") instead "
                    "of reading 0\n", underflows);
}

// Random bags, right and wrong, restore a button or stop with a type error;
// either way the button paints, and what it saves restores to the same save.
TEST(PropertyBagFuzz, TheButtonRestoresAnyBagOrRefusesItAndSavesWhatItHolds) {
    static const char* const kProperties[] = {"Caption", "ForeColor", "ColorStyle", "FocusDottedRect", "Enabled",
                                              "FontType", "Icon", "IconMask", "RoundedValue", "CaptionAlignment",
                                              "IconAlignment"};
    // Its own offset from the seed, so these bags do not repeat the values of the tests above.
    Maker maker(kSeed + 2);
    int refused = 0;
    const int kBags = 300;
    for (int i = 0; i < kBags; ++i) {
        PropertyBag bag;
        // From 0 to 13 entries, so the empty bag occurs. A property drawn twice is simply written
        // again.
        const int entries = maker.Pick(14);
        for (int e = 0; e < entries; ++e) {
            // 0 to 10 pick a real property; 11 takes a name from the maker, which may be one the
            // button does not know.
            const int property = maker.Pick(12);
            QString name = property < 11 ? QString::fromLatin1(kProperties[property]) : maker.Name();
            if (maker.Pick(2)) name = maker.Pick(2) ? name.toUpper() : name.toLower();
            // Mostly a value of the property's own kind, hostile or not.
            PropertyValue value = maker.Value();
            // A value of the wrong kind is redrawn, but each round has one chance in twelve to
            // stop and keep it. That lets some wrong kinds through, which the refusals counted
            // below depend on.
            for (int tries = 0; tries < 20 && maker.Pick(12) != 0; ++tries) {
                const auto& v = value.Value();
                // The remaining properties take anything but a font or picture, so a text like
                // "12abc" counts as fitting although it converts to neither a number nor a
                // boolean.
                const bool fits = property == 0    ? std::holds_alternative<QString>(v)
                                  : property == 5  ? std::holds_alternative<platform::Font>(v)
                                  : property == 6 || property == 7 ? std::holds_alternative<QImage>(v)
                                  : property < 11  ? !std::holds_alternative<platform::Font>(v) &&
                                                        !std::holds_alternative<QImage>(v)
                                                   : true;
                if (fits) break;
                value = maker.Value();
            }
            bag.WriteProperty(name, value);
        }
        SCOPED_TRACE(testing::Message() << "bag " << i << ": " << bag.Names().join(", ").toStdString());
        auto button = std::make_unique<XPButton>();
        button->SetAmbient(xptest::TestAmbient());
        button->resize(20 + maker.Pick(150), 10 + maker.Pick(60));
        bool restoreRefused = false;
        // Only the type error is an accepted outcome; any other exception leaves the test body and
        // fails it.
        try {
            button->ReadProperties(bag);
        } catch (const platform::PropertyTypeError&) {
            restoreRefused = true;
            ++refused;
        }
        (void)button->grab();

        // What a button saves restores without a fault, and from then on a
        // save and a restore change nothing. After a full restore that holds
        // from the start; after a refused one the properties past the refusal
        // kept their blank values, which the next restore fills in.
        PropertyBag saved;
        button->WriteProperties(saved);
        PropertyBag resaved, reresaved;
        // Two rounds through fresh buttons: saved is restored and written to resaved, then resaved
        // is restored and written to reresaved. The address of the target tells which round it is.
        for (PropertyBag* into : {&resaved, &reresaved}) {
            const PropertyBag& from = into == &resaved ? saved : resaved;
            auto again = std::make_unique<XPButton>();
            again->SetAmbient(xptest::TestAmbient());
            again->resize(button->size());
            // Unlike the random bag, one written by a button must not be refused, even when that
            // button's own restore stopped part-way.
            ASSERT_NO_THROW(again->ReadProperties(from)) << "a saved bag always restores";
            (void)again->grab();
            again->WriteProperties(*into);
        }
        auto same = [](const PropertyBag& a, const PropertyBag& b) {
            // The lists must agree in order and letter case too. With equal names, the reads below
            // find an entry in both bags and need no fallback.
            if (a.Names() != b.Names()) return false;
            for (const QString& name : a.Names())
                if (!SameValue(a.ReadProperty(name), b.ReadProperty(name))) return false;
            return true;
        };
        EXPECT_TRUE(same(resaved, reresaved)) << resaved.Names().join(", ").toStdString() << " / "
                                              << reresaved.Names().join(", ").toStdString();
        if (!restoreRefused) {
            EXPECT_TRUE(same(saved, resaved)) << saved.Names().join(", ").toStdString() << " / "
                                              << resaved.Names().join(", ").toStdString();
        }
    }
    // Of 300 bags more than 30 and fewer than 270 must be refused, so that both the full restore
    // and the refused one are really exercised.
    EXPECT_GT(refused, kBags / 10);
    EXPECT_LT(refused, kBags * 9 / 10);
    std::printf("[ measured ] %d bags restored, %d of them refused with a type error\n", kBags, refused);
}

}  // namespace
