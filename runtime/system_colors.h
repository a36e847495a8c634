// SPDX-License-Identifier: GPL-3.0-or-later
// Colours as the program stores them: 0x00BBGGRR, red in the low byte. A value
// with the top bit set names a system colour by the index in its low byte;
// those resolve through the one table in system_colors.cpp, which follows the
// application palette where a palette role exists.
#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>

namespace runtime {

constexpr std::uint32_t kSystemColorFlag = 0x80000000u;

// Classic system colour indices used by the program.
constexpr int COLOR_DESKTOP = 1;     // desktop background
constexpr int COLOR_WINDOW = 5;      // window background
constexpr int COLOR_WINDOWTEXT = 8;  // window text
constexpr int COLOR_BTNFACE = 15;    // button face
constexpr int COLOR_BTNTEXT = 18;    // button text

// Fixed value of the desktop background, which no palette role describes: a
// dark navy, so that captions in that colour read dark on a light face.
constexpr std::uint32_t kDesktopColor = 0x00402000u;

inline bool IsSystemColor(std::uint32_t colour) { return (colour & kSystemColorFlag) != 0; }

// The current value (0x00BBGGRR) of system colour `index` in `palette`; 0 for
// an index the table does not know.
std::uint32_t SystemColor(int index, const QPalette& palette);
std::uint32_t SystemColor(int index);  // against the application palette

// A plain colour with bits 24-31 cleared; system colours resolved.
std::uint32_t ResolveColor(std::uint32_t colour, const QPalette& palette);
std::uint32_t ResolveColor(std::uint32_t colour);

// Conversions between 0x00BBGGRR and Qt's 0xAARRGGBB (alpha ignored/opaque).
constexpr std::uint32_t BgrFromRgb(std::uint32_t qrgb) {
    return ((qrgb & 0xFFu) << 16) | (qrgb & 0xFF00u) | ((qrgb >> 16) & 0xFFu);
}
constexpr std::uint32_t RgbFromBgr(std::uint32_t bgr) {
    return 0xFF000000u | ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}
QColor ToQColor(std::uint32_t colour);  // resolves system colours first

}  // namespace runtime
