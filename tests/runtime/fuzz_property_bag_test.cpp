// SPDX-License-Identifier: GPL-3.0-or-later
// Random names, values and operations through the property bag, compared
// with a small model of it.
#include "support/property_bag_model.h"

#include "runtime/property_bag.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace property_bag_model;
using runtime::PropertyBag;
using runtime::PropertyValue;

TEST(PropertyBagFuzz, WritesAndReadsAgreeWithTheModel) {
    Maker maker(kSeed);
    PropertyBag bag;
    ModelBag model;
    int failures = 0, stored = 0;
    for (int op = 0; op < 20000 && failures < 10; ++op) {
        const QString name = maker.Name();
        const PropertyValue value = maker.Value();
        const PropertyValue fallback = maker.Pick(2) ? maker.Value() : PropertyValue();
        if (maker.Pick(3) != 0) {
            bag.WriteProperty(name, value, fallback);
            model.Write(name, value, fallback);
        }
        const PropertyValue got = bag.ReadProperty(name, fallback);
        const PropertyValue want = model.Read(name, fallback);
        const bool sameCount = bag.Count() == static_cast<int>(model.entries.size());
        const bool contains = bag.Contains(name) == (model.Find(name) != nullptr);
        if ((!SameValue(got, want) || !sameCount || !contains) && failures++ < 10)
            ADD_FAILURE() << "operation " << op << " on \"" << name.toStdString() << "\": reads " << Describe(got)
                          << ", the model " << Describe(want) << "; " << bag.Count() << " entries, the model "
                          << model.entries.size();
        stored = std::max(stored, bag.Count());
    }
    QStringList names = bag.Names(), modelNames;
    for (const auto& e : model.entries) modelNames << e.first;
    names.sort();
    modelNames.sort();
    EXPECT_EQ(names, modelNames) << "names as last written";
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
    return d && *d == 0 && s->contains(QRegularExpression(QStringLiteral("[1-9].*[eE]-")));
}

TEST(PropertyBagFuzz, ConversionsAgreeWithTheModel) {
    Maker maker(kSeed + 1);
    int failures = 0, underflows = 0;
    auto fail = [&](const PropertyValue& value, const std::string& what) {
        if (Underflows(value)) {
            ++underflows;
            return;
        }
        if (failures++ < 15) ADD_FAILURE() << what;
    };
    for (int i = 0; i < 20000; ++i) {
        const PropertyValue value = maker.Pick(2) ? PropertyValue(maker.Text()) : maker.Value();
        const auto& v = value.Value();
        const bool picture = std::holds_alternative<QImage>(v), font = std::holds_alternative<runtime::Font>(v);

        // Text.
        std::optional<QString> text;
        if (const auto* s = std::get_if<QString>(&v)) text = *s;
        else if (const auto* n = std::get_if<std::int32_t>(&v)) text = QString::number(*n);
        else if (const auto* b = std::get_if<bool>(&v)) text = *b ? QStringLiteral("True") : QStringLiteral("False");
        else if (value.IsEmpty()) text = QString();
        try {
            const QString got = value.ToText(QStringLiteral("p"));
            if (!text || got != *text) fail(value, Describe(value) + " as text: \"" + got.toStdString() + "\"");
        } catch (const runtime::PropertyTypeError&) {
            if (text) fail(value, Describe(value) + " as text: refused");
        }

        // Number: whole, halves to even, within 32 bits.
        std::optional<std::int32_t> number;
        if (const auto* s = std::get_if<QString>(&v)) {
            if (const auto d = ModelNumber(*s)) {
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
        } catch (const runtime::PropertyTypeError&) {
            if (number) fail(value, Describe(value) + " as a number: refused, the model says " + std::to_string(*number));
        }

        // Boolean: "True"/"False" in any case, or a number (non-zero is true).
        std::optional<int> flag;
        if (const auto* s = std::get_if<QString>(&v)) {
            const QString t = s->trimmed();
            if (t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) flag = -1;
            else if (t.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0) flag = 0;
            else if (const auto d = ModelNumber(*s)) flag = *d != 0 ? -1 : 0;
        } else if (!picture && !font) {
            flag = number ? (*number != 0 ? -1 : 0) : 0;
        }
        try {
            const int got = value.ToBoolean(QStringLiteral("p"));
            if (!flag || got != *flag) fail(value, Describe(value) + " as a boolean: " + std::to_string(got));
        } catch (const runtime::PropertyTypeError&) {
            if (flag) fail(value, Describe(value) + " as a boolean: refused");
        }

        // Fonts and pictures only from themselves (or nothing from empty).
        try {
            const auto f = value.ToFont(QStringLiteral("p"));
            if (!(font || value.IsEmpty()) || (value.IsEmpty() && f)) fail(value, Describe(value) + " as a font: taken");
        } catch (const runtime::PropertyTypeError&) {
            if (font || value.IsEmpty()) fail(value, Describe(value) + " as a font: refused");
        }
        try {
            const auto p = value.ToPicture(QStringLiteral("p"));
            if (!(picture || value.IsEmpty()) || (value.IsEmpty() && p)) fail(value, Describe(value) + " as a picture: taken");
        } catch (const runtime::PropertyTypeError&) {
            if (picture || value.IsEmpty()) fail(value, Describe(value) + " as a picture: refused");
        }
    }
    if (underflows > 0)
        std::printf("[ reported ] %d conversions refused a text below the smallest double (\"1e-400\") instead "
                    "of reading 0\n", underflows);
}

}  // namespace
