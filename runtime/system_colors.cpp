// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/system_colors.h"

#include <QGuiApplication>
#include <array>

namespace runtime {

namespace {

struct Entry {
    bool fromPalette;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    std::uint32_t fixed;  // 0x00BBGGRR when !fromPalette
};

constexpr Entry Role(QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active) {
    return Entry{true, group, role, 0};
}
constexpr Entry Fixed(std::uint32_t bgr) { return Entry{false, QPalette::Active, QPalette::NoRole, bgr}; }

// Index -> source, for the 31 classic system colours.
const std::array<Entry, 31> kTable = {{
    Role(QPalette::Mid),                                  // 0 scroll bar
    Fixed(kDesktopColor),                                 // 1 desktop
    Role(QPalette::Highlight),                            // 2 active caption
    Role(QPalette::Highlight, QPalette::Inactive),        // 3 inactive caption
    Role(QPalette::Window),                               // 4 menu
    Role(QPalette::Base),                                 // 5 window background
    Role(QPalette::Shadow),                               // 6 window frame
    Role(QPalette::WindowText),                           // 7 menu text
    Role(QPalette::Text),                                 // 8 window text
    Role(QPalette::HighlightedText),                      // 9 caption text
    Role(QPalette::Window),                               // 10 active border
    Role(QPalette::Window),                               // 11 inactive border
    Role(QPalette::Dark),                                 // 12 application workspace
    Role(QPalette::Highlight),                            // 13 highlight
    Role(QPalette::HighlightedText),                      // 14 highlighted text
    Role(QPalette::Button),                               // 15 button face
    Role(QPalette::Dark),                                 // 16 button shadow
    Role(QPalette::Text, QPalette::Disabled),             // 17 grey text
    Role(QPalette::ButtonText),                           // 18 button text
    Role(QPalette::HighlightedText, QPalette::Inactive),  // 19 inactive caption text
    Role(QPalette::Light),                                // 20 button highlight
    Role(QPalette::Shadow),                               // 21 3-D dark shadow
    Role(QPalette::Midlight),                             // 22 3-D light
    Role(QPalette::ToolTipText),                          // 23 tooltip text
    Role(QPalette::ToolTipBase),                          // 24 tooltip background
    Fixed(0x00C0C0C0u),                                   // 25 (unused index)
    Role(QPalette::Link),                                 // 26 hot-tracked item
    Role(QPalette::Highlight),                            // 27 active caption gradient
    Role(QPalette::Highlight, QPalette::Inactive),        // 28 inactive caption gradient
    Role(QPalette::Highlight),                            // 29 menu highlight
    Role(QPalette::Window),                               // 30 menu bar
}};

}  // namespace

std::uint32_t SystemColor(int index, const QPalette& palette) {
    if (index < 0 || index >= static_cast<int>(kTable.size()))
        return 0;
    const Entry& e = kTable[static_cast<std::size_t>(index)];
    if (!e.fromPalette)
        return e.fixed;
    return BgrFromRgb(palette.color(e.group, e.role).rgb());
}

std::uint32_t SystemColor(int index) { return SystemColor(index, QGuiApplication::palette()); }

std::uint32_t ResolveColor(std::uint32_t colour, const QPalette& palette) {
    if (IsSystemColor(colour))
        return SystemColor(static_cast<int>(colour & 0xFFu), palette);
    return colour & 0x00FFFFFFu;
}

std::uint32_t ResolveColor(std::uint32_t colour) {
    if (IsSystemColor(colour))
        return SystemColor(static_cast<int>(colour & 0xFFu));
    return colour & 0x00FFFFFFu;
}

QColor ToQColor(std::uint32_t colour) { return QColor::fromRgb(RgbFromBgr(ResolveColor(colour))); }

}  // namespace runtime
