// SPDX-License-Identifier: GPL-3.0-or-later
// A restore writes its eleven properties one at a time, and each write
// repaints before the next is told to the container: a container watching
// the change notices sees the button as every write left it.
#include "support/xpbutton_support.h"

#include <QImage>
#include <gtest/gtest.h>

#include <map>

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
