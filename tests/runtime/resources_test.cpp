// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures and help files compiled into the program: they must be reachable under the
// names the code uses, decode to the sizes the window lays out, follow the icon/mask rule the
// button relies on, and the help page must match the figures it shows.
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runtime/resources_init.h"

namespace {

QByteArray ReadResource(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

class ResourcesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitStrumlightResources(); }
};

struct PictureCase {
    const char* path;
    int width;
    int height;
};

const PictureCase kPictures[] = {
    {":/pictures/window.ico", 16, 16},     {":/pictures/window.png", 16, 16},
    {":/pictures/note-disc.ico", 16, 16},  {":/pictures/note-disc.png", 16, 16},
    {":/pictures/play.ico", 16, 16},       {":/pictures/play.png", 16, 16},
    {":/pictures/note-icon.bmp", 16, 16},  {":/pictures/note-mask.bmp", 16, 16},
    {":/pictures/help-icon.bmp", 16, 16},  {":/pictures/help-mask.bmp", 16, 16},
    {":/pictures/neck.png", 180, 240},     {":/pictures/banner.png", 710, 447},
    {":/pictures/app.ico", 48, 48},        {":/pictures/app-16.png", 16, 16},
    {":/pictures/app-32.png", 32, 32},     {":/pictures/app-48.png", 48, 48},
    {":/pictures/app-64.png", 64, 64},     {":/pictures/app-128.png", 128, 128},
    {":/pictures/app-256.png", 256, 256},  {":/CUSTOM/FIG10", 473, 114},
    {":/CUSTOM/FIG11", 473, 269},
};

TEST_F(ResourcesTest, EveryPictureDecodesAtItsSize) {
    for (const auto& c : kPictures) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(QFile::exists(c.path));
        QImageReader reader(c.path);
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(img.width(), c.width);
        EXPECT_EQ(img.height(), c.height);
    }
}

TEST_F(ResourcesTest, HelpFilesAreThereUnderTheirExportNames) {
    for (const char* path : {":/CUSTOM/HELP.HTML", ":/CUSTOM/FIG10", ":/CUSTOM/FIG11"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(QFile(path).exists());
        EXPECT_FALSE(ReadResource(path).isEmpty());
    }
    // The figures are written out byte for byte and opened by a browser: plain GIF89a.
    EXPECT_TRUE(ReadResource(":/CUSTOM/FIG10").startsWith("GIF89a"));
    EXPECT_TRUE(ReadResource(":/CUSTOM/FIG11").startsWith("GIF89a"));
}

TEST_F(ResourcesTest, IconFilesHoldTheirImages) {
    struct IcoCase {
        const char* path;
        int images;
    };
    for (const IcoCase& c : {IcoCase{":/pictures/window.ico", 2}, IcoCase{":/pictures/note-disc.ico", 2},
                             IcoCase{":/pictures/play.ico", 2}, IcoCase{":/pictures/app.ico", 6}}) {
        SCOPED_TRACE(c.path);
        QImageReader reader(c.path);
        ASSERT_EQ(reader.imageCount(), c.images);
        for (int i = 0; i < c.images; ++i) {
            ASSERT_TRUE(reader.jumpToImage(i));
            const QImage img = reader.read();
            ASSERT_FALSE(img.isNull()) << "image " << i;
            // Each image shows something and leaves its corners see-through or drawn, never garbage:
            // at least one opaque pixel and one fully transparent pixel.
            bool opaque = false, clear = false;
            const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < argb.height(); ++y)
                for (int x = 0; x < argb.width(); ++x) {
                    const int a = qAlpha(argb.pixel(x, y));
                    opaque = opaque || a == 255;
                    clear = clear || a == 0;
                }
            EXPECT_TRUE(opaque) << "image " << i;
            EXPECT_TRUE(clear) << "image " << i;
        }
    }
}

// The window shows the PNG copies of its small icons (read without an image
// plugin); each must be the 32-bit image of its icon file, pixel for pixel.
TEST_F(ResourcesTest, WindowPicturesAreTheirIconFilesImages) {
    for (const char* name : {"window", "note-disc", "play"}) {
        SCOPED_TRACE(name);
        QImageReader ico(QString(":/pictures/%1.ico").arg(name));
        QImage fromIcon;
        for (int i = 0; i < ico.imageCount(); ++i) {
            ASSERT_TRUE(ico.jumpToImage(i));
            const QImage image = ico.read();
            if (image.depth() == 32 && image.hasAlphaChannel())
                fromIcon = image;
        }
        ASSERT_FALSE(fromIcon.isNull());
        const QImage png(QString(":/pictures/%1.png").arg(name));
        EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32), fromIcon.convertToFormat(QImage::Format_ARGB32));
    }
}

// The button draws its icon by ANDing the mask and then ORing the picture, so the picture must
// be black wherever the mask is white, and the mask may hold only black and white.
TEST_F(ResourcesTest, ButtonIconsFollowTheMaskConvention) {
    for (const char* name : {"note", "help"}) {
        SCOPED_TRACE(name);
        const QImage icon = QImage(QString(":/pictures/%1-icon.bmp").arg(name)).convertToFormat(QImage::Format_RGB32);
        const QImage mask = QImage(QString(":/pictures/%1-mask.bmp").arg(name)).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(icon.isNull());
        ASSERT_FALSE(mask.isNull());
        ASSERT_EQ(icon.size(), mask.size());
        int figure = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x) {
                const QRgb m = mask.pixel(x, y) & 0xFFFFFF;
                ASSERT_TRUE(m == 0x000000 || m == 0xFFFFFF) << "grey mask pixel at " << x << "," << y;
                if (m == 0xFFFFFF)
                    EXPECT_EQ(icon.pixel(x, y) & 0xFFFFFF, 0x000000u) << "icon shows at " << x << "," << y;
                else
                    ++figure;
            }
        EXPECT_GT(figure, 0);
        EXPECT_LT(figure, mask.width() * mask.height());
    }
}

TEST_F(ResourcesTest, HelpPageShowsTheFiguresAtTheirOwnSize) {
    const QByteArray page = ReadResource(":/CUSTOM/HELP.HTML");
    ASSERT_FALSE(page.isEmpty());
    const QString text = QString::fromLatin1(page);
    EXPECT_TRUE(text.contains("charset=windows-1252"));
    EXPECT_TRUE(text.contains("<title>Strumlight - Help</title>"));

    const std::map<QString, QString> exported = {{"Fig1.0.gif", ":/CUSTOM/FIG10"},
                                                 {"Fig1.1.gif", ":/CUSTOM/FIG11"}};
    QRegularExpression img(R"re(<img\b[^>]*\bsrc="([^"]+)"[^>]*\bwidth="(\d+)"[^>]*\bheight="(\d+)")re",
                           QRegularExpression::CaseInsensitiveOption);
    int seen = 0;
    for (auto it = img.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        SCOPED_TRACE(m.captured(1).toStdString());
        const auto found = exported.find(m.captured(1));
        ASSERT_NE(found, exported.end()) << "page refers to a file the Help command does not write";
        const QImage fig(found->second);
        ASSERT_FALSE(fig.isNull());
        EXPECT_EQ(fig.width(), m.captured(2).toInt());
        EXPECT_EQ(fig.height(), m.captured(3).toInt());
        ++seen;
    }
    EXPECT_EQ(seen, 2);
}

}  // namespace
