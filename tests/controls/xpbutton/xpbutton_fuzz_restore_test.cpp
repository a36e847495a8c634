// SPDX-License-Identifier: GPL-3.0-or-later
// Random and hostile bags through the XP-style button's restore and save.
#include "support/property_bag_model.h"
#include "support/xpbutton_support.h"

#include "runtime/property_bag.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace property_bag_model;
using runtime::PropertyBag;
using runtime::PropertyValue;

// Random bags, right and wrong, restore a button or stop with a type error;
// either way the button paints, and what it saves restores to the same save.
TEST(PropertyBagFuzz, TheButtonRestoresAnyBagOrRefusesItAndSavesWhatItHolds) {
    static const char* const kProperties[] = {"Caption", "ForeColor", "ColorStyle", "FocusDottedRect", "Enabled",
                                              "FontType", "Icon", "IconMask", "RoundedValue", "CaptionAlignment",
                                              "IconAlignment"};
    Maker maker(kSeed + 2);
    int refused = 0;
    const int kBags = 300;
    for (int i = 0; i < kBags; ++i) {
        PropertyBag bag;
        const int entries = maker.Pick(14);
        for (int e = 0; e < entries; ++e) {
            const int property = maker.Pick(12);
            QString name = property < 11 ? QString::fromLatin1(kProperties[property]) : maker.Name();
            if (maker.Pick(2)) name = maker.Pick(2) ? name.toUpper() : name.toLower();
            // Mostly a value of the property's own kind, hostile or not.
            PropertyValue value = maker.Value();
            for (int tries = 0; tries < 20 && maker.Pick(12) != 0; ++tries) {
                const auto& v = value.Value();
                const bool fits = property == 0    ? std::holds_alternative<QString>(v)
                                  : property == 5  ? std::holds_alternative<runtime::Font>(v)
                                  : property == 6 || property == 7 ? std::holds_alternative<QImage>(v)
                                  : property < 11  ? !std::holds_alternative<runtime::Font>(v) &&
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
        try {
            button->ReadProperties(bag);
        } catch (const runtime::PropertyTypeError&) {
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
        for (PropertyBag* into : {&resaved, &reresaved}) {
            const PropertyBag& from = into == &resaved ? saved : resaved;
            auto again = std::make_unique<XPButton>();
            again->SetAmbient(xptest::TestAmbient());
            again->resize(button->size());
            ASSERT_NO_THROW(again->ReadProperties(from)) << "a saved bag always restores";
            (void)again->grab();
            again->WriteProperties(*into);
        }
        auto same = [](const PropertyBag& a, const PropertyBag& b) {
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
    EXPECT_GT(refused, kBags / 10);
    EXPECT_LT(refused, kBags * 9 / 10);
    std::printf("[ measured ] %d bags restored, %d of them refused with a type error\n", kBags, refused);
}

}  // namespace
