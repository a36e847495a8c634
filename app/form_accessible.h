// SPDX-License-Identifier: GPL-3.0-or-later
// How a laid-out window presents itself to assistive tools (screen readers
// read it through AT-SPI on Linux): as a window whose children are the
// controls a user can see and use. Hidden controls and decorative pictures
// are left out, and each label names the control that follows it in the
// tab order, as its access key would move there.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace app::forms {

// Makes `form` present itself so. Call once its controls exist.
void PresentToAssistiveTools(QWidget& form);

// Leaves `widget` (a picture that only decorates) out of its form's children.
void MarkDecorative(QWidget& widget);

// Makes `label` name `control`: the label becomes its buddy, and the
// control's accessible name is the label's text up to the first wide gap
// (a label such as "Note duration:          seconds." has the box in its
// gap; the words after it become the description).
void LabelControl(QWidget& label, const QString& labelText, QWidget& control);

// Presents `label` as a link: named by the text it shows (its runs of
// spaces read as one), described by the address it opens, with one action,
// Press, that runs `follow` - the same call a click on it makes.
void PresentAsLink(QWidget& label, const QString& address, std::function<void()> follow);

}  // namespace app::forms
