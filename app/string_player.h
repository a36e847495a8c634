// SPDX-License-Identifier: GPL-3.0-or-later
// Sounding the six strings: the string buttons' clicks and the keys
// Ctrl+1 to Ctrl+6 come here, and so does Esc; with Repeat on (the live
// settings) a string sounds again each time its duration ends. One string
// is sounded by the `sound` the window hands in, which holds the note and
// returns the whole seconds it held it, or nothing when it played nothing.
#pragma once

#include "preferences/string_repeat.h"
#include "runtime/vb.h"

#include <QObject>

#include <functional>
#include <optional>

class QWidget;

namespace preferences {
class LiveSettings;
}

class StringPlayer : public QObject {
    Q_OBJECT
public:
    using Sound = std::function<std::optional<vb::Integer>(int index)>;

    StringPlayer(QWidget& window, preferences::LiveSettings& live, Sound sound);

    // A click on string `index` (or its key): sounds it once, or starts or
    // stops its repeating when Repeat is on. Errors are reported, never thrown.
    void Click(int index);
    // Esc: no further sound starts.
    void Stop() { repeat_.Stop(); }

    preferences::StringRepeat& Repeat() { return repeat_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    Sound sound_;
    preferences::StringRepeat repeat_;
};
