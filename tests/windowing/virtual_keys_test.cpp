// SPDX-License-Identifier: GPL-3.0-or-later
// Key numbers, shift bits and character codes from the toolkit's key events.
#include "windowing/virtual_keys.h"

#include <QString>
#include <gtest/gtest.h>

using namespace windowing;

TEST(Keys, ClassicKeyNumbersShiftBitsAndCharacters) {
    struct Case {
        int key;
        bool keypad;
        // The keypad flag tells apart keys that share a Qt code: 7 on the keypad is 96 + 7 = 103,
        // while a plain digit is counted from 48. Return and Enter both give 13, the exclamation
        // mark gives 49 like the digit 1, and an unknown key gives 0.
        std::int16_t vk;
    } keys[] = {
        {Qt::Key_Space, false, 32}, {Qt::Key_Return, false, 13}, {Qt::Key_Enter, true, 13}, {Qt::Key_A, false, 65},
        {Qt::Key_Z, false, 90},     {Qt::Key_0, false, 48},      {Qt::Key_7, true, 103},    {Qt::Key_F1, false, 112},
        {Qt::Key_Escape, false, 27}, {Qt::Key_Left, false, 37},  {Qt::Key_Exclam, false, 49}, {Qt::Key_Comma, false, 188},
        {Qt::Key_Shift, false, 16}, {Qt::Key_unknown, false, 0},
    };
    for (const Case& c : keys)
        EXPECT_EQ(VirtualKeyFromQt(c.key, c.keypad), c.vk) << c.key;

    // Shift is 1, Control 2 and Alt 4, so Shift with Alt is 5; the keypad modifier adds no bit.
    EXPECT_EQ(ShiftStateFromQt(Qt::ShiftModifier | Qt::AltModifier), 5);
    EXPECT_EQ(ShiftStateFromQt(Qt::ControlModifier | Qt::KeypadModifier), 2);
    // Left is 1, right 2 and middle 4; the back button adds nothing.
    EXPECT_EQ(MouseButtonsFromQt(Qt::LeftButton | Qt::MiddleButton), 5);
    EXPECT_EQ(MouseButtonsFromQt(Qt::RightButton | Qt::BackButton), 2);

    // The accented e keeps its code 233, the euro sign at U+20AC becomes 63, a question mark, and
    // the delete character counts as no character, -1.
    const std::pair<QString, int> chars[] = {{"\r", 13}, {" ", 32}, {"a", 97}, {"\x01", 1}, {"\u00e9", 233},
                                             {"\u20ac", 63}, {"", -1}, {"\x7f", -1}};
    for (const auto& [text, code] : chars)
        EXPECT_EQ(CharacterCodeFromText(text), code);
}
