// SPDX-License-Identifier: GPL-3.0-or-later
// The window-system stand-ins at their edges: a file path joined to the root
// folder, and a region with nothing in it.
#include "support/url_catcher.h"
#include "windowing/gdi.h"
#include "windowing/shell.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The help page of a program in the root folder is "/" + "/Help.html".
TEST(Shell, PathsWithDoubledSeparatorsOpenAsLocalFiles) {
    const struct {
        const char* path;
        const char* opened;
    } cases[] = {
        {"//Help.html", "/Help.html"},
        {"/opt/strumlight/Help.html", "/opt/strumlight/Help.html"},
        {"/opt//strumlight///Help.html", "/opt/strumlight/Help.html"},
        {"/tmp/Fig 1.0.gif", "/tmp/Fig 1.0.gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        testing_support::UrlCatcher catcher("file");
        EXPECT_TRUE(windowing::ShellOpen(c.path));
        ASSERT_EQ(catcher.urls.size(), 1u);
        EXPECT_TRUE(catcher.urls[0].host().isEmpty()) << catcher.urls[0].toString().toStdString();
        EXPECT_EQ(catcher.urls[0].toLocalFile().toStdString(), c.opened);
    }
}

// A child that paints itself red, on a white parent.
class Red : public QWidget {
public:
    using QWidget::QWidget;
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
};

int RedPixels(QWidget& parent) {
    const QImage image = parent.grab().toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            red += image.pixelColor(x, y) == QColor(Qt::red);
    return red;
}

// A button 1 pixel wide or high has an empty rounded region: nothing of it
// shows, and it takes no clicks. A region with pixels in it clips as before.
TEST(Regions, AnEmptyRegionHidesTheWholeWindow) {
    const struct {
        int width, height;
        bool anyShown;
    } cases[] = {{1, 20, false}, {20, 1, false}, {1, 1, false}, {20, 20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        QWidget parent;
        parent.resize(40, 40);
        parent.setAutoFillBackground(true);
        parent.setPalette(QPalette(Qt::white));
        Red child(&parent);
        child.setGeometry(5, 5, c.width, c.height);
        const QRegion region = windowing::CreateRoundRectRgn(0, 0, c.width, c.height, 5, 5);
        EXPECT_EQ(region.isEmpty(), !c.anyShown);
        EXPECT_EQ(windowing::SetWindowRgn(&child, region, true), 1);
        const int shown = RedPixels(parent);
        if (c.anyShown) {
            int inRegion = 0;
            for (const QRect& r : region) inRegion += r.width() * r.height();
            EXPECT_EQ(shown, inRegion) << "clipped to the rounded region";
            EXPECT_LT(inRegion, c.width * c.height);
        } else {
            EXPECT_EQ(shown, 0);
            EXPECT_NE(parent.childAt(5, 5), &child) << "a hidden window takes no clicks";
        }
    }
}

}  // namespace
