// SPDX-License-Identifier: GPL-3.0-or-later
// Builds a window's controls from its layout description (a JSON file
// compiled into the program): kind, name, place and size in twips, texts,
// fonts, colours, pictures, tab order and each button's stored settings.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <vector>

class FormLayout {
public:
    struct Control {
        QString kind;    // XPButton, ComboBox, TextBox, PictureBox, Image, Label, Shape, Line
        QString name;
        int index = -1;  // place in a control array; -1 for a single control
        QJsonObject data;
        QWidget* widget = nullptr;  // none for shapes and lines, drawn by the form
    };

    // Reads a layout from the program's resources; throws std::runtime_error
    // when it is missing or malformed.
    static FormLayout Load(const QString& resourcePath);

    // Sizes `form` and creates every control on it, in the stored order.
    void Build(QWidget& form);

    // The control of that name (and index), or nullptr.
    QWidget* Find(const QString& name, int index = -1) const;
    template <class T>
    T* Get(const QString& name, int index = -1) const {
        return qobject_cast<T*>(Find(name, index));
    }

    // Draws the shapes and lines on the form's own surface.
    void PaintDecorations(QWidget& form) const;

    const QJsonObject& Form() const { return form_; }
    const std::vector<Control>& Controls() const { return controls_; }

    // Twips to pixels of the screen, rounded.
    static int Pixels(double twips);

private:
    QJsonObject form_;
    std::vector<Control> controls_;
};
