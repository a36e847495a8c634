// SPDX-License-Identifier: GPL-3.0-or-later
// XPButton properties: defaults, persistence through a property bag, change
// notices and the accessibility face.
#include "support/xpbutton_support.h"

#include <QAccessible>
#include <functional>
#include <gtest/gtest.h>

using namespace xptest;

namespace {

// A copy of the readable properties, so that two buttons can be compared in one step. Pictures are
// reduced to being present or not and the font to its name and size; a test that cares about more
// has to compare it separately.
struct Snapshot {
    QString caption;
    vb::Long foreColor, colorStyle, roundedValue, captionAlignment, iconAlignment;
    vb::Boolean focusDottedRect, enabled;
    QString fontName;
    double fontSize;
    bool hasIcon, hasMask;

    // The values are matched to the fields by position. Several neighbours share the type
    // vb::Long, so a changed order would still compile and mix them up. A missing font gives an
    // empty name and size 0.
    static Snapshot Of(const XPButton& b) {
        return {b.Caption(),
                b.ForeColor(),
                b.ColorStyle(),
                b.RoundedValue(),
                b.CaptionAlignment(),
                b.IconAlignment(),
                b.FocusDottedRect(),
                b.Enabled(),
                b.FontType() ? b.FontType()->Name : QString(),
                b.FontType() ? b.FontType()->Size : 0,
                !runtime::IsEmpty(b.Icon()),
                !runtime::IsEmpty(b.IconMask())};
    }
    // Font sizes are compared exactly, which holds because they are stored and read back, not
    // calculated.
    bool operator==(const Snapshot& o) const {
        return caption == o.caption && foreColor == o.foreColor && colorStyle == o.colorStyle &&
               roundedValue == o.roundedValue && captionAlignment == o.captionAlignment &&
               iconAlignment == o.iconAlignment && focusDottedRect == o.focusDottedRect && enabled == o.enabled &&
               fontName == o.fontName && fontSize == o.fontSize && hasIcon == o.hasIcon && hasMask == o.hasMask;
    }
};

// GoogleTest finds this function through the namespace of Snapshot and uses it in failure
// messages; without it a mismatch would be shown as raw bytes.
void PrintTo(const Snapshot& s, std::ostream* os) {
    *os << "{" << s.caption.toStdString() << ", fore " << s.foreColor << ", style " << s.colorStyle << ", round "
        << s.roundedValue << ", cap " << s.captionAlignment << ", icon " << s.iconAlignment << ", dots "
        << s.focusDottedRect << ", enabled " << s.enabled << ", " << s.fontName.toStdString() << " " << s.fontSize
        << ", pictures " << s.hasIcon << s.hasMask << "}";
}

// Filled by position like Snapshot::Of, so both must follow a change in the order of the fields.
const Snapshot kDefaults = {"", 0, ColorStyleBlue, 5, CaptionCenter, IconLeft, vb::True, vb::True,
                            "DejaVu Sans", 8.25, false, false};

runtime::PicturePtr Picture16(QRgb fill) {
    QImage image(16, 16, QImage::Format_RGB888);
    image.fill(fill);
    return runtime::MakePicture(image);
}

// Collects the names in the order they are announced, repeats included. The connection is removed
// before returning because its handler refers to the local list.
QStringList ChangeNotices(XPButton& b, const std::function<void()>& action) {
    QStringList names;
    auto c = QObject::connect(&b, &XPButton::PropertyChanged, [&](const QString& n) { names << n; });
    action();
    QObject::disconnect(c);
    return names;
}

}  // namespace

// A restore from an empty bag must fill in all the defaults, and it also leaves the hover timer
// running.
TEST(XPButtonProperties, AnEmptyBagGivesTheDefaults) {
    auto b = MakeButton(100, 30);
    EXPECT_EQ(Snapshot::Of(*b), kDefaults);
    EXPECT_TRUE(b->tmrCheck().isActive());
}

TEST(XPButtonProperties, ReadingRestoresInItsOrderAndRepaintsEveryTime) {
    XPButton b;
    b.SetAmbient(TestAmbient());
    // The bag is empty, yet all eleven properties are announced, so defaults take the same path as
    // stored values. The order also decides which properties are already set when a restore stops
    // early.
    const QStringList names = ChangeNotices(b, [&] { b.ReadProperties({}); });
    EXPECT_EQ(names, (QStringList{"Caption", "ForeColor", "ColorStyle", "FocusDottedRect", "Enabled", "FontType",
                                  "Icon", "IconMask", "RoundedValue", "CaptionAlignment", "IconAlignment"}));
}

// Here FontType is announced last, while a restore has it between Enabled and Icon. The caption is
// not empty but comes from the test ambient.
TEST(XPButtonProperties, InitPropertiesForANewInstance) {
    for (bool running : {true, false}) {
        SCOPED_TRACE(running);
        XPButton b;
        b.SetAmbient(TestAmbient(running));
        const QStringList names = ChangeNotices(b, [&] { b.InitProperties(); });
        EXPECT_EQ(names, (QStringList{"Caption", "ForeColor", "ColorStyle", "FocusDottedRect", "Enabled", "Icon",
                                      "IconMask", "RoundedValue", "CaptionAlignment", "IconAlignment", "FontType"}));
        Snapshot want = kDefaults;
        want.caption = "cmdTest";
        EXPECT_EQ(Snapshot::Of(b), want);
        // The container's own font object, and the hover timer only when running.
        EXPECT_EQ(b.tmrCheck().isActive(), running);
    }
}

TEST(XPButtonProperties, AmbientComesFromTheParentByDefault) {
    QWidget parent;
    parent.setFont(QFont(QStringLiteral("DejaVu Serif"), 11));
    // The parent is declared first, so the button is destroyed first and leaves its parent; the
    // other way round the parent would try to delete an object on the stack.
    XPButton b(&parent);
    // The name has to be set before InitProperties, which takes the caption from it.
    b.setObjectName(QStringLiteral("cmdDefaults"));
    b.InitProperties();
    EXPECT_EQ(b.Caption(), QStringLiteral("cmdDefaults"));
    ASSERT_TRUE(b.FontType());
    EXPECT_EQ(b.FontType()->Name, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(b.FontType()->Size, 11);
    EXPECT_TRUE(b.tmrCheck().isActive());
}

// All eleven values differ from their defaults, since a value at its default could be left out of
// the bag and the count of 11 would fail.
TEST(XPButtonProperties, RoundTripThroughABag) {
    auto b = MakeButton(100, 30);
    b->Caption("  Load Defaults");
    // 0x80000001 does not fit a signed Long as a positive number; it becomes 2147483649 -
    // 4294967296 = -2147483647, the value checked at the end.
    b->ForeColor(static_cast<vb::Long>(0x80000001u));
    b->ColorStyle(ColorStyleOlive);
    b->FocusDottedRect(vb::False);
    b->Enabled(vb::False);
    b->FontType(TestFont(12, 700));
    b->Icon(Picture16(qRgb(1, 2, 3)));
    b->IconMask(Picture16(qRgb(0, 0, 0)));
    b->RoundedValue(9);
    b->CaptionAlignment(CaptionRight);
    b->IconAlignment(IconRight);

    runtime::PropertyBag bag;
    b->WriteProperties(bag);
    EXPECT_EQ(bag.Count(), 11);
    auto restored = MakeButton(100, 30, bag);
    EXPECT_EQ(Snapshot::Of(*restored), Snapshot::Of(*b));
    // Compared separately because the snapshot records just that a picture exists.
    EXPECT_EQ(restored->Icon()->Image(), b->Icon()->Image());
    EXPECT_EQ(restored->ForeColor(), -2147483647);
}

// Leaving a default out loses nothing, since a restore fills in the same value for a missing name.
TEST(XPButtonProperties, DefaultsAreLeftOutOfTheBag) {
    auto b = MakeButton(100, 30, runtime::PropertyBag{{"Caption", "Help"}});
    runtime::PropertyBag bag;
    b->WriteProperties(bag);
    // Text and numbers at their defaults are not stored; the font always is.
    EXPECT_EQ(bag.Names(), (QStringList{"Caption", "FontType"}));
}

TEST(XPButtonProperties, NamesAreFoundWhateverTheirCase) {
    const auto icon = Picture16(qRgb(9, 9, 9));
    const auto mask = Picture16(qRgb(0, 0, 0));
    const runtime::Font verdana = *runtime::MakeFont("Verdana", 8.25, 400, 0);
    // As the main window stores its string buttons, and the same in capitals.
    const runtime::PropertyBag lower{{"caption", "     E-1 (Thinnest String)"},
                                      {"forecolor", 0x80000001u},
                                      {"fonttype", verdana},
                                      {"icon", icon},
                                      {"iconmask", mask},
                                      {"captionalignment", 0},
                                      {"_extentx", 4683},
                                      {"_extenty", 873}};
    const runtime::PropertyBag upper{{"CAPTION", "     E-1 (Thinnest String)"},
                                      {"FORECOLOR", 0x80000001u},
                                      {"FONTTYPE", verdana},
                                      {"ICON", icon},
                                      {"ICONMASK", mask},
                                      {"CAPTIONALIGNMENT", 0}};
    // Starts from the defaults, so the test also shows that the properties missing from the bags
    // are filled in.
    Snapshot want = kDefaults;
    want.caption = "     E-1 (Thinnest String)";
    want.foreColor = -2147483647;
    want.fontName = "Verdana";
    want.captionAlignment = CaptionLeft;
    want.hasIcon = want.hasMask = true;
    for (const runtime::PropertyBag* bag : {&lower, &upper}) {
        auto b = MakeButton(177, 33, *bag);
        EXPECT_EQ(Snapshot::Of(*b), want);
    }
}

// A setter must not return early on an equal value: each write has to give exactly one notice,
// under its own name, and paint again.
TEST(XPButtonProperties, EveryWriteNotifiesAndRepaintsEvenWithTheSameValue) {
    auto b = MakeButton(100, 30);
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"CaptionAlignment", [&] { b->CaptionAlignment(b->CaptionAlignment()); }},
        {"IconAlignment", [&] { b->IconAlignment(b->IconAlignment()); }},
        {"Caption", [&] { b->Caption(b->Caption()); }},
        {"ForeColor", [&] { b->ForeColor(b->ForeColor()); }},
        {"ColorStyle", [&] { b->ColorStyle(b->ColorStyle()); }},
        {"FocusDottedRect", [&] { b->FocusDottedRect(b->FocusDottedRect()); }},
        {"Enabled", [&] { b->Enabled(b->Enabled()); }},
        {"FontType", [&] { b->FontType(b->FontType()); }},
        {"IconMask", [&] { b->IconMask(b->IconMask()); }},
        {"Icon", [&] { b->Icon(b->Icon()); }},
        {"RoundedValue", [&] { b->RoundedValue(b->RoundedValue()); }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        // Green is painted straight into the surface behind the button's back. Column 99 is
        // covered by the face fill alone, so green left there means that no paint took place.
        b->Surface().Image().fill(Qt::green);
        EXPECT_EQ(ChangeNotices(*b, write), QStringList{name});
        EXPECT_NE(b->Surface().PixelAt(99, 15), 0x0000FF00u) << "not repainted";
    }
}

// Setters neither clamp nor reject, so the painting code has to cope with numbers outside its
// tables, as with the unknown styles and alignments in the paint tests.
TEST(XPButtonProperties, ValuesAreStoredUnchecked) {
    auto b = MakeButton(100, 30);
    b->ColorStyle(7);
    b->CaptionAlignment(-1);
    b->RoundedValue(-3);
    EXPECT_EQ(b->ColorStyle(), 7);
    EXPECT_EQ(b->CaptionAlignment(), -1);
    EXPECT_EQ(b->RoundedValue(), -3);
}

TEST(XPButtonProperties, FontIsHeldByReference) {
    auto b = MakeButton(100, 30);
    const runtime::FontPtr font = TestFont(8.25);
    b->FontType(font);
    EXPECT_EQ(b->FontType(), font);
    // Changing the shared font object gives the button no sign of it, so the new size reaches the
    // surface with the next repaint, here caused by writing the caption.
    b->FontType()->Size = 14;
    b->Caption("x");  // any repaint applies the changed font
    EXPECT_DOUBLE_EQ(b->Surface().Font().pointSizeF(), 14);
}

TEST(XPButtonProperties, AValueOfTheWrongTypeEndsTheRestoreThere) {
    XPButton b;
    b.SetAmbient(TestAmbient());
    // 11 is neither the default 5 nor the 2 in the bag, so the final check can tell an untouched
    // value from one that was reset or read.
    b.RoundedValue(11);
    const runtime::PropertyBag bag{{"Caption", "Kept"}, {"ColorStyle", "blue"}, {"RoundedValue", 2}};
    EXPECT_THROW(b.ReadProperties(bag), runtime::PropertyTypeError);
    EXPECT_EQ(b.Caption(), QStringLiteral("Kept"));  // before the failing step
    EXPECT_EQ(b.RoundedValue(), 11);                  // after it: untouched
    // The timer is not started by a restore that ends in an error.
    EXPECT_FALSE(b.tmrCheck().isActive());
}

// A restore paints once, at its end: the picture is the one the same
// values give when written one at a time, also when a value fails part way.
TEST(XPButtonProperties, ARestorePaintsTheValuesItRead) {
    const runtime::PropertyBag full{{"Caption", "Drop D"}, {"ForeColor", 0xFF}, {"ColorStyle", 2},
                                     {"FocusDottedRect", false}, {"RoundedValue", 9}, {"CaptionAlignment", 0}};
    auto restored = MakeButton(120, 30, full);
    auto written = MakeButton(120, 30);
    written->Caption("Drop D");
    written->ForeColor(0xFF);
    written->ColorStyle(2);
    written->FocusDottedRect(vb::False);
    written->RoundedValue(9);
    written->CaptionAlignment(0);
    EXPECT_EQ(restored->Surface().Image(), written->Surface().Image());
    EXPECT_EQ(restored->mask(), written->mask());

    auto failed = MakeButton(120, 30);
    // ColorStyle comes third in the restore, so Caption and ForeColor are already stored when it
    // fails, and they must still reach the screen.
    const runtime::PropertyBag broken{{"Caption", "Kept"}, {"ForeColor", 0xFF}, {"ColorStyle", "blue"}};
    EXPECT_THROW(failed->ReadProperties(broken), runtime::PropertyTypeError);
    auto expected = MakeButton(120, 30);
    expected->Caption("Kept");
    expected->ForeColor(0xFF);
    EXPECT_EQ(failed->Surface().Image(), expected->Surface().Image());
    // Guards the comparison above: two pictures that both missed the new values would be equal as
    // well.
    EXPECT_NE(failed->Surface().Image(), MakeButton(120, 30)->Surface().Image());
}

// Enabled is the button's own property and leaves the Qt widget enabled, so Qt goes on delivering
// focus to it. The button has to test its own property before it reacts.
TEST(XPButtonProperties, EnabledFalseStillTakesTheFocus) {
    auto b = MakeButton(100, 30, runtime::PropertyBag{{"Enabled", false}});
    EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(b->isEnabled());
}

TEST(XPButtonProperties, AccessibleAsAPushButtonNamedByItsCaption) {
    auto b = MakeButton(177, 33, runtime::PropertyBag{{"Caption", "     E-1 (Thinnest String)"}});
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    // Leading blanks, used in the caption to shift the text, are removed from the name given to
    // assistive tools.
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("E-1 (Thinnest String)"));
    EXPECT_TRUE(a->state().focusable);
}

// The action a screen reader runs as the default one: "Press" raises Click,
// once a time, and only while the button is enabled; other actions do nothing.
TEST(XPButtonProperties, AccessiblePressActionRaisesClickWhileEnabled) {
    auto b = MakeButton(177, 33, runtime::PropertyBag{{"Caption", "E-6 (Thickest String)"}});
    QAccessibleActionInterface* action = QAccessible::queryAccessibleInterface(b.get())->actionInterface();
    ASSERT_NE(action, nullptr);
    // The list must hold this one action and no other, so the focus and toggle actions tried below
    // are ones the button does not offer.
    ASSERT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    int clicks = 0;
    QObject::connect(b.get(), &XPButton::Click, [&clicks] { ++clicks; });
    const struct {
        bool enabled;
        QString action;
        int clicks;
    } cases[] = {
        {true, QAccessibleActionInterface::pressAction(), 1},
        {true, QAccessibleActionInterface::setFocusAction(), 0},
        {true, QAccessibleActionInterface::toggleAction(), 0},
        {false, QAccessibleActionInterface::pressAction(), 0},
    };
    for (const auto& c : cases) {
        b->Enabled(c.enabled ? vb::True : vb::False);
        // Reset after Enabled has been written, so that the count covers doAction alone.
        clicks = 0;
        action->doAction(c.action);
        EXPECT_EQ(clicks, c.clicks) << c.action.toStdString() << " enabled=" << c.enabled;
        // The accessible state must follow the button's own Enabled, since the Qt widget itself
        // stays enabled.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(b.get())->state().disabled, !c.enabled);
    }
}
