// SPDX-License-Identifier: GPL-3.0-or-later
// A restore writes its eleven properties one at a time, and each write
// repaints before the next is told to the container: a container watching
// the change notices sees the button as every write left it.
#include "support/xpbutton_support.h"

#include <QImage>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using xptest::TestAmbient;

TEST(XPButtonRestore, EachWriteIsPaintedBeforeTheNextIsNoticed) {
    const runtime::PropertyBag bag{{"Caption", "Drop D"}, {"ForeColor", 0xFF}, {"ColorStyle", 2},
                                    {"RoundedValue", 9}, {"CaptionAlignment", 0}};
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "ReadProperties" : "InitProperties");
        XPButton b;
        b.SetAmbient(TestAmbient(true));
        b.resize(120, 30);
        // What the container sees as each change is told: the clip and the picture.
        std::vector<std::pair<QString, QRegion>> masks;
        std::vector<QImage> images;
        QObject::connect(&b, &XPButton::PropertyChanged, [&](const QString& name) {
            masks.emplace_back(name, b.mask());
            images.push_back(b.Surface().Image());
        });
        if (restore)
            b.ReadProperties(bag);
        else
            b.InitProperties();
        ASSERT_EQ(masks.size(), 11u);
        EXPECT_TRUE(masks[0].second.isEmpty()) << "nothing painted before the first write";
        for (std::size_t i = 1; i < masks.size(); ++i)
            EXPECT_FALSE(masks[i].second.isEmpty())
                << masks[i].first.toStdString() << ": the write before it was painted already";
        // The caption was drawn by the time the second change is told.
        EXPECT_NE(images[1], images[0]);
    }
}

}  // namespace

namespace {

// A 16 x 16 red square on black and its mask.
std::pair<runtime::PicturePtr, runtime::PicturePtr> RedIcon() {
    QImage icon(16, 16, QImage::Format_RGB888);
    QImage mask(16, 16, QImage::Format_RGB888);
    icon.fill(qRgb(0xFF, 0, 0));
    mask.fill(Qt::black);
    return {runtime::MakePicture(icon), runtime::MakePicture(mask)};
}

}  // namespace

// With nobody watching the change notices, a restore draws less often; what
// it leaves must be what the watched restore, drawn after every write, leaves:
// the same image (corners outside the outline included) and the same shape.
TEST(XPButtonRestore, UnwatchedLeavesTheSameButtonAsWatched) {
    const auto [icon, mask] = RedIcon();
    struct Case {
        const char* what;
        runtime::PropertyBag bag;
    };
    const std::vector<Case> cases = {
        {"nothing stored", {}},
        {"a caption in another style", {{"Caption", "Drop D"}, {"ForeColor", 0xFF}, {"ColorStyle", 2}, {"RoundedValue", 9}}},
        {"a style outside the three", {{"Caption", "Open G"}, {"ForeColor", 0xFF00}, {"ColorStyle", 7}}},
        {"disabled", {{"Caption", "Off"}, {"Enabled", false}, {"ColorStyle", 3}, {"RoundedValue", 0}}},
        {"aligned left with an icon", {{"Caption", "E"}, {"CaptionAlignment", 1}, {"Icon", icon}, {"IconMask", mask},
                                       {"IconAlignment", 1}}},
        {"a font of its own", {{"Caption", "Big"}, {"FontType", *xptest::TestFont(20, 700)}, {"RoundedValue", 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool again : {false, true}) {
            SCOPED_TRACE(again ? "restored over an earlier restore" : "a new button");
            const runtime::PropertyBag before{{"Caption", "Earlier"}, {"ColorStyle", 2}, {"RoundedValue", 3}};
            const auto make = [&] {
                auto b = std::make_unique<XPButton>();
                b->SetAmbient(TestAmbient(true));
                b->resize(120, 30);
                if (again)
                    b->ReadProperties(before);
                return b;
            };
            auto unwatched = make();
            auto watched = make();
            int notices = 0;
            QObject::connect(watched.get(), &XPButton::PropertyChanged, [&notices] { ++notices; });
            unwatched->ReadProperties(c.bag);
            watched->ReadProperties(c.bag);
            EXPECT_EQ(notices, 11);
            EXPECT_EQ(unwatched->Surface().Image(), watched->Surface().Image());
            EXPECT_EQ(unwatched->mask(), watched->mask());
        }
    }
}
