// SPDX-License-Identifier: GPL-3.0-or-later
// Qt input values in the classic form the controls' events carry: virtual
// key numbers, the shift-state bits and the mouse button bits.
#pragma once

#include <Qt>
#include <QString>
#include <cstdint>

namespace windowing {

constexpr std::int16_t kShiftMask = 1;
constexpr std::int16_t kCtrlMask = 2;
constexpr std::int16_t kAltMask = 4;

constexpr std::int16_t kLeftButton = 1;
constexpr std::int16_t kRightButton = 2;
constexpr std::int16_t kMiddleButton = 4;

// Virtual key number of a Qt key (Space 32, Enter 13, 'A'..'Z' 65..90,
// '0'..'9' 48..57, F1 112, ...); a keypad key counts as such when
// `keypad` is set. Shifted symbols give the key they are typed with on a US
// keyboard ('!' gives 49). 0 for keys without a number.
std::int16_t VirtualKeyFromQt(int qtKey, bool keypad = false);

// Shift-state bits: 1 Shift, 2 Ctrl, 4 Alt.
std::int16_t ShiftStateFromQt(Qt::KeyboardModifiers modifiers);

// Button bits: 1 left, 2 right, 4 middle (others 0).
std::int16_t MouseButtonsFromQt(Qt::MouseButtons buttons);

// The character code a typed text stands for (Enter 13, Space 32), or -1 when
// the text types no character. Codes above 255 become '?' (63).
int CharacterCodeFromText(const QString& text);

}  // namespace windowing
