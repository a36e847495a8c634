// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowing/virtual_keys.h"

#include <QList>

namespace windowing {

namespace {

// Turns Qt key codes, modifier flags, button flags and typed text into the classic numbers.
// VirtualKeyFromQt tries the keypad numbers first when asked to, then the ranges it can compute,
// and last searches a table of these pairs. The other functions stand alone, and nothing is kept
// between calls.
struct KeyPair {
    int qt;
    std::int16_t vk;
};

// Two symbols on one physical key share a number, as semicolon and colon share 186. The search
// stops at the first match, so a second entry for the same Qt key would have no effect.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, 8},   {Qt::Key_Tab, 9},         {Qt::Key_Backtab, 9},      {Qt::Key_Clear, 12},
    {Qt::Key_Return, 13},     {Qt::Key_Enter, 13},      {Qt::Key_Shift, 16},       {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},        {Qt::Key_Pause, 19},      {Qt::Key_CapsLock, 20},    {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},      {Qt::Key_PageUp, 33},     {Qt::Key_PageDown, 34},    {Qt::Key_End, 35},
    {Qt::Key_Home, 36},       {Qt::Key_Left, 37},       {Qt::Key_Up, 38},          {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},       {Qt::Key_Print, 44},      {Qt::Key_Insert, 45},      {Qt::Key_Delete, 46},
    {Qt::Key_Help, 47},       {Qt::Key_Meta, 91},       {Qt::Key_Menu, 93},        {Qt::Key_NumLock, 144},
    {Qt::Key_ScrollLock, 145},
    // Symbols, by the key that types them on a US keyboard.
    {Qt::Key_Exclam, 49},     {Qt::Key_At, 50},         {Qt::Key_NumberSign, 51},  {Qt::Key_Dollar, 52},
    {Qt::Key_Percent, 53},    {Qt::Key_AsciiCircum, 54}, {Qt::Key_Ampersand, 55},  {Qt::Key_ParenLeft, 57},
    {Qt::Key_ParenRight, 48}, {Qt::Key_Semicolon, 186}, {Qt::Key_Colon, 186},      {Qt::Key_Equal, 187},
    {Qt::Key_Plus, 187},      {Qt::Key_Comma, 188},     {Qt::Key_Less, 188},       {Qt::Key_Minus, 189},
    {Qt::Key_Underscore, 189}, {Qt::Key_Period, 190},   {Qt::Key_Greater, 190},    {Qt::Key_Slash, 191},
    {Qt::Key_Question, 191},  {Qt::Key_QuoteLeft, 192}, {Qt::Key_AsciiTilde, 192}, {Qt::Key_BracketLeft, 219},
    {Qt::Key_BraceLeft, 219}, {Qt::Key_Backslash, 220}, {Qt::Key_Bar, 220},        {Qt::Key_BracketRight, 221},
    {Qt::Key_BraceRight, 221}, {Qt::Key_Apostrophe, 222}, {Qt::Key_QuoteDbl, 222}, {Qt::Key_Asterisk, 56},
};

}  // namespace

std::int16_t VirtualKeyFromQt(int qtKey, bool keypad) {
    // Keypad 7 gives 96 + 7 = 103, while the 7 of the main row gives 55. Keypad keys without a
    // case here, such as Enter, go on to the common rules below.
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return static_cast<std::int16_t>(96 + (qtKey - Qt::Key_0));
        switch (qtKey) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period: return 110;
        case Qt::Key_Comma: return 110;
        case Qt::Key_Slash: return 111;
        default: break;
        }
    }
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return static_cast<std::int16_t>(qtKey);  // the same numbers
    // Relies on Qt numbering the function keys in a row: F5 gives 112 + 4 = 116.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<std::int16_t>(112 + (qtKey - Qt::Key_F1));
    for (const KeyPair& k : kKeys) {
        if (k.qt == qtKey)
            return k.vk;
    }
    return 0;
}

// The bits add up, so Shift with Alt gives 5.
std::int16_t ShiftStateFromQt(Qt::KeyboardModifiers modifiers) {
    std::int16_t s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= kShiftMask;
    if (modifiers & Qt::ControlModifier)
        s |= kCtrlMask;
    if (modifiers & Qt::AltModifier)
        s |= kAltMask;
    return s;
}

std::int16_t MouseButtonsFromQt(Qt::MouseButtons buttons) {
    std::int16_t b = 0;
    if (buttons & Qt::LeftButton)
        b |= kLeftButton;
    if (buttons & Qt::RightButton)
        b |= kRightButton;
    if (buttons & Qt::MiddleButton)
        b |= kMiddleButton;
    return b;
}

int CharacterCodeFromText(const QString& text) {
    if (text.isEmpty())
        return -1;
    // Only the first character counts. UCS-4 joins a surrogate pair into one code, so such a
    // character is judged whole.
    const char32_t c = text.toUcs4().value(0);
    if (c == 0x7F)
        return -1;  // Delete types no character
    // A line feed is reported as the carriage return that Enter gives.
    if (c == U'\n')
        return 13;
    // Code 233 passes unchanged, while 8364 becomes 63.
    return c > 255 ? 63 : static_cast<int>(c);
}

}  // namespace windowing
