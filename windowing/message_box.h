// SPDX-License-Identifier: GPL-3.0-or-later
// Modal message boxes with a fixed text, title, icon and buttons.
#pragma once

#include <string>

namespace windowing {

// Style bits and answers.
constexpr int vbOKOnly = 0;
constexpr int vbYesNo = 4;
constexpr int vbCritical = 16;
constexpr int vbQuestion = 32;
constexpr int vbOK = 1;
constexpr int vbYes = 6;
constexpr int vbNo = 7;

// Shows a modal box (texts in UTF-8) and returns the button pressed.
int MsgBox(const std::string& text, int style, const std::string& title);

}  // namespace windowing
