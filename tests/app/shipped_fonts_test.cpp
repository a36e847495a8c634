// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: where the system lacks Verdana, the faces shipped in the
// program's `fonts` folder stand in for the window's Verdana and MS Sans
// Serif. This room's tests build the window as the program does, so on
// Windows they make the same call first.
#include "app/shipped_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

#ifdef _WIN32
namespace {

class ShippedFontsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app::startup::UseShippedFontsWhereMissing(); }
};
[[maybe_unused]] ::testing::Environment* const kShippedFonts =
    ::testing::AddGlobalTestEnvironment(new ShippedFontsEnvironment);

TEST(ShippedFonts, StandInForVerdanaOnlyWhereTheSystemLacksIt) {
    if (QFontDatabase::families().contains(QStringLiteral("Verdana")))
        GTEST_SKIP() << "this system has Verdana: its own faces are used";
    if (QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts")).isEmpty())
        GTEST_SKIP() << "no fonts folder beside the test program (scripts/check-windows copies the zip's)";
    for (const char* face : {"Verdana", "MS Sans Serif"}) {
        SCOPED_TRACE(face);
        EXPECT_EQ(QFontInfo(QFont(QString::fromLatin1(face), 9)).family(), QStringLiteral("DejaVu Sans"));
    }
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Verdana"), 9, QFont::Bold)).bold(), true);
}

}  // namespace
#endif
