// SPDX-License-Identifier: GPL-3.0-or-later
// A small model of the property bag, and random names and values, for the
// property bag's fuzz tests and the XP-style button's restore fuzz test.
#pragma once

#include "runtime/font.h"
#include "runtime/property_bag.h"

#include <QImage>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include "support/c_locale_windows.h"
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace property_bag_model {

using runtime::PropertyBag;
using runtime::PropertyValue;

// --- The model ---------------------------------------------------------------------

// Names match when they are equal after case folding.
inline bool SameName(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

// Two values are the same when they hold the same kind and the same content;
// a boolean and a number are the same when the number is -1 (true) or 0.
inline bool SameValue(const PropertyValue& a, const PropertyValue& b) {
    // A boolean against a number has to be settled before the kinds are compared, or the two would
    // count as different. So true matches -1 but not 1, and false matches 0.
    const auto& x = a.Value();
    const auto& y = b.Value();
    const auto* bx = std::get_if<bool>(&x);
    const auto* by = std::get_if<bool>(&y);
    const auto* nx = std::get_if<std::int32_t>(&x);
    const auto* ny = std::get_if<std::int32_t>(&y);
    if (bx && ny) return *ny == (*bx ? -1 : 0);
    if (nx && by) return *nx == (*by ? -1 : 0);
    // Past this line both sides hold the same kind, so each std::get on y succeeds, and ny is set
    // whenever nx is.
    if (x.index() != y.index()) return false;
    if (const auto* tx = std::get_if<QString>(&x)) return *tx == std::get<QString>(y);
    if (nx) return *nx == *ny;
    if (bx) return *bx == *by;
    if (const auto* fx = std::get_if<runtime::Font>(&x)) {
        const auto& fy = std::get<runtime::Font>(y);
        // NaN is unequal even to itself, so two NaN sizes are matched explicitly. Without that, a
        // font with such a size would differ from its own copy.
        return fx->Name == fy.Name && (fx->Size == fy.Size || (std::isnan(fx->Size) && std::isnan(fy.Size))) &&
               fx->Weight == fy.Weight && fx->Charset == fy.Charset && fx->Bold == fy.Bold &&
               fx->Italic == fy.Italic && fx->Underline == fy.Underline && fx->Strikethrough == fy.Strikethrough;
    }
    if (const auto* ix = std::get_if<QImage>(&x)) return *ix == std::get<QImage>(y);
    return true;  // both empty
}

// False for fonts, pictures and the empty value. Write relies on this to keep a font or picture
// even when it equals the fallback.
inline bool IsSimple(const PropertyValue& v) {
    return std::holds_alternative<QString>(v.Value()) || std::holds_alternative<std::int32_t>(v.Value()) ||
           std::holds_alternative<bool>(v.Value());
}

// Write searches before it appends, so it keeps at most one entry per name under SameName. A name
// without an entry reads as whatever fallback the reader passes.
struct ModelBag {
    std::vector<std::pair<QString, PropertyValue>> entries;  // name as last written, value

    // The pointer leads into the vector, so it holds only until an entry is added or erased.
    std::pair<QString, PropertyValue>* Find(const QString& name) {
        for (auto& e : entries)
            if (SameName(e.first, name)) return &e;
        return nullptr;
    }
    void Write(const QString& name, const PropertyValue& value, const PropertyValue& fallback) {
        auto* e = Find(name);
        // Writing an empty value, or a simple one that matches the fallback, leaves no entry.
        // Writing true with the fallback -1 therefore erases the name, and a later Read with the
        // fallback 5 gives 5, not true.
        if (value.IsEmpty() || (IsSimple(value) && SameValue(value, fallback))) {
            // The distance from data() is the entry's index, which turns the pointer into the
            // iterator erase needs.
            if (e) entries.erase(entries.begin() + (e - entries.data()));
        } else if (e) {
            *e = {name, value};
        } else {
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
inline std::optional<double> ModelNumber(const QString& text) {
    // QString counts Unicode spaces as blanks too, so a no-break space before a digit is dropped
    // here and the digit still reads as a number.
    const std::string t = text.trimmed().toStdString();
    if (t.empty()) return std::nullopt;
    // This filter turns away "0x10", "inf" and "nan", which strtod would accept. The null test is
    // needed because strchr also finds the terminator of its own string.
    for (char c : t)
        if (!std::strchr("0123456789+-.eE", c) || c == '\0') return std::nullopt;
    // Created once and kept for the life of the process. The "C" locale fixes the decimal point as
    // a dot, whatever locale the process runs in.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double d = strtod_l(t.c_str(), &end, c);
    // Text read only in part fails, as "5e" does, where reading stops after the 5. "1e400"
    // overflows to infinity and fails, while "1e-400" underflows to 0 and passes.
    if (end != t.c_str() + t.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

// --- Random names and values ---------------------------------------------------

class Maker {
public:
    // All draws come from this one engine, so a seed repeats its names and values only while the
    // calls keep their order. An added Pick shifts whatever follows it.
    explicit Maker(std::uint32_t seed) : rng_(seed) {}
    // Gives 0 to n - 1, both included; n must be at least 1, or the distribution's range is
    // invalid.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // Property names, and some others, in random letter case.
    QString Name() {
        static const char* const kNames[] = {"caption", "forecolor", "colorstyle", "focusdottedrect", "enabled",
                                             "fonttype", "icon", "iconmask", "roundedvalue", "captionalignment",
                                             "iconalignment", "x", "", " caption", "caption ", "cap tion",
                                             "i", "k", "ss", "\xD0\x96", "\xC3\xA9t\xC3\xA9"};
        QString name = QString::fromUtf8(kNames[Pick(static_cast<int>(std::size(kNames)))]);
        // Each character is recased on its own with a chance of one half, so names come out in
        // mixed case and put the case folding in SameName to work.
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
        if (Pick(5) == 0) {
            QString s;
            const int n = Pick(12);
            // The 22 leaves out the literal's terminating null, and n runs from 0 to 11, so the
            // string may be empty.
            for (int i = 0; i < n; ++i) s += QChar(u"0123456789+-.eE xTrue,"[Pick(22)]);
            return s;
        }
        return QString::fromUtf8(kTexts[Pick(static_cast<int>(std::size(kTexts)))]);
    }

    PropertyValue Value() {
        // Text gets two of the eight outcomes, and so do pictures, since 6 and 7 both reach the
        // default.
        switch (Pick(8)) {
        case 0: return PropertyValue();
        case 1:
        case 2: return PropertyValue(Text());
        case 3: {
            // The smallest 32-bit number is written as a subtraction because the literal
            // 0x80000000 would be unsigned.
            static const std::int32_t kNumbers[] = {0, 1, -1, 2, 5, 3, 7, -7, 255, 0x7FFFFFFF, -0x7FFFFFFF - 1,
                                                    static_cast<std::int32_t>(0x80000001u), 0x00FFFFFF, 1000000};
            return PropertyValue(static_cast<int>(kNumbers[Pick(static_cast<int>(std::size(kNumbers)))]));
        }
        case 4: return PropertyValue(Pick(2) == 0);
        case 5: {
            runtime::Font f;
            static const double kSizes[] = {8.25, 0, -3, 0.5, 72, 300};
            f.Name = Pick(3) == 0 ? QString() : QStringLiteral("DejaVu Sans");
            f.Size = kSizes[Pick(6)];
            // Weight is drawn apart from Bold, so the two may disagree, such as 400 with Bold set.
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
            const int w = Pick(40), h = Pick(40);
            QImage image(w, h, kFormats[Pick(6)]);
            if (image.format() == QImage::Format_Indexed8) {
                // An Indexed8 image starts without colours, and setPixel needs an index inside the
                // table. The indices drawn below are 0 and 1, so two entries are enough.
                image.setColorCount(2);
                image.setColor(0, 0xFF000000u);
                image.setColor(1, 0xFFFFFFFFu);
            }
            // A width or height of 0 makes a null image, which is kept as a value of its own.
            // Skipping it here also keeps Pick from being called with 0.
            if (!image.isNull()) {
                // A new QImage has uninitialised pixels; filling it first makes its content depend
                // on the draws alone.
                image.fill(0);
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

inline std::string Describe(const PropertyValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            // The last branch takes any remaining kind as a picture, so a kind added to the
            // variant needs a branch here unless it has width() and height(). A font gives only
            // its name: two that differ in size read alike.
            if constexpr (std::is_same_v<T, std::monostate>) return "empty";
            else if constexpr (std::is_same_v<T, QString>) return "text \"" + x.toStdString() + "\"";
            else if constexpr (std::is_same_v<T, std::int32_t>) return "number " + std::to_string(x);
            else if constexpr (std::is_same_v<T, bool>) return x ? "true" : "false";
            else if constexpr (std::is_same_v<T, runtime::Font>) return "font " + x.Name.toStdString();
            else return "picture " + std::to_string(x.width()) + "x" + std::to_string(x.height());
        },
        v.Value());
}

constexpr std::uint32_t kSeed = 313;

}  // namespace property_bag_model
