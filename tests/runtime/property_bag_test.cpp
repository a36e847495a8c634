// SPDX-License-Identifier: GPL-3.0-or-later
// The property bag a control's properties are saved to and restored from.
#include "runtime/property_bag.h"
#include "runtime/font.h"
#include "runtime/picture.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace runtime;

// Checks by example which writes the bag keeps, which ones drop an entry, and how values convert
// on the way out. A write whose value equals its default leaves no entry, so a read has to pass
// the same default to get that value back. Reads return a PropertyValue, whose conversions either
// yield a result or throw PropertyTypeError. Within a test the order of writes matters, since
// later counts and reads build on them.
TEST(PropertyBag, NamesIgnoreCaseAndDefaultsAreNotStored) {
    PropertyBag bag;
    bag.WriteProperty("Caption", QString(), QString());
    bag.WriteProperty("ColorStyle", 1, 1);
    bag.WriteProperty("Enabled", true, true);
    EXPECT_EQ(bag.Count(), 0);
    bag.WriteProperty("RoundedValue", 7, 5);
    bag.WriteProperty("FocusDottedRect", false, true);
    EXPECT_EQ(bag.Count(), 2);
    EXPECT_EQ(bag.ReadProperty("roundedvalue", 5).ToLong(), 7);
    EXPECT_EQ(bag.ReadProperty("ROUNDEDVALUE", 5).ToLong(), 7);
    // False differs from its default of True, so it is stored; a lost entry would read as -1 here.
    EXPECT_EQ(bag.ReadProperty("focusdottedrect", true).ToBoolean(), 0);
    EXPECT_EQ(bag.ReadProperty("missing", 42).ToLong(), 42);
    // Writing the default again removes a stored value.
    bag.WriteProperty("roundedVALUE", 5, 5);
    EXPECT_FALSE(bag.Contains("RoundedValue"));
}

TEST(PropertyBag, Conversions) {
    EXPECT_EQ(PropertyValue("12").ToLong(), 12);
    EXPECT_EQ(PropertyValue("-2147483647").ToLong(), -2147483647);
    // The 32 bits are kept and read as signed: 2147483649 - 4294967296 = -2147483647.
    EXPECT_EQ(PropertyValue(0x80000001u).ToLong(), -2147483647);
    EXPECT_EQ(PropertyValue(true).ToLong(), -1);
    EXPECT_EQ(PropertyValue("True").ToBoolean(), -1);
    EXPECT_EQ(PropertyValue(5).ToBoolean(), -1);
    EXPECT_EQ(PropertyValue(0).ToBoolean(), 0);
    EXPECT_EQ(PropertyValue(25).ToText(), QStringLiteral("25"));
    EXPECT_THROW(PropertyValue("blue").ToLong("ColorStyle"), PropertyTypeError);
    // This is 2 to the power 32, which would wrap to 0 if cut to 32 bits, so it must be refused.
    EXPECT_THROW(PropertyValue("4294967296").ToLong(), PropertyTypeError);
    EXPECT_THROW(PropertyValue(3).ToFont(), PropertyTypeError);
    EXPECT_THROW(PropertyValue(*MakeFont("Verdana", 8.25)).ToLong(), PropertyTypeError);
    EXPECT_EQ(PropertyValue().ToFont(), nullptr);
    EXPECT_EQ(PropertyValue(PicturePtr()).ToPicture(), nullptr);
}

TEST(PropertyBag, FontsAndPicturesAreStoredByValue) {
    const FontPtr font = MakeFont("Verdana", 8.25, 700, 0);
    font->Italic = true;
    PropertyBag bag;
    bag.WriteProperty("FontType", font);
    font->Size = 20;  // later changes do not reach the stored font
    const FontPtr a = bag.ReadProperty("fonttype").ToFont();
    const FontPtr b = bag.ReadProperty("fonttype").ToFont();
    ASSERT_TRUE(a && b);
    // Two reads give separate objects, so changing one font leaves the other alone.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Name, QStringLiteral("Verdana"));
    EXPECT_EQ(a->Size, 8.25);
    EXPECT_EQ(a->Weight, 700);
    // Bold is never set above; it follows from the weight of 700.
    EXPECT_TRUE(a->Bold);
    EXPECT_TRUE(a->Italic);

    QImage image(2, 2, QImage::Format_RGB888);
    image.fill(Qt::red);
    bag.WriteProperty("Icon", MakePicture(image));
    EXPECT_EQ(bag.ReadProperty("ICON").ToPicture()->Image(), image);
    // A null picture written without a default removes the stored entry.
    bag.WriteProperty("Icon", PicturePtr());
    EXPECT_FALSE(bag.Contains("Icon"));
}
