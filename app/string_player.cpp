// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/string_player.h"

#include "app/Dispatch.h"
#include "preferences/live_settings.h"

#include <QEvent>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

// Sounds strings on clicks and shortcuts, with repeat_ deciding whether another sound follows.
// Click enters the repeater, which calls the window's sound_ and reads the seconds it returns; a
// further sound is queued through the event loop. The repeat setting is taken once here and again
// at each preferences change.
StringPlayer::StringPlayer(QWidget& window, preferences::LiveSettings& live, Sound sound)
    : QObject(&window),
      window_(window),
      sound_(std::move(sound)),
      repeat_(
          [this](int index) {
              // Repeats only what waits: a duration that holds the note for
              // at least a second.
              const std::optional<vb::Integer> seconds = sound_(index);
              // An empty result or 0 seconds gives false, 1 or more gives true.
              return seconds && *seconds >= 1;
          },
          [this](std::function<void()> task) {
              // Going through the event loop lets Esc or a click in between sounds; Qt discards
              // the call if this object is gone.
              QTimer::singleShot(0, this, [task = std::move(task)] { app::dispatch::RunOrReport(task); });
          }) {
    repeat_.SetRepeat(live.Current().repeat);
    connect(&live, &preferences::LiveSettings::Changed, this, [this, &live](preferences::LiveSettings::What what) {
        // Other kinds of change leave the repeater alone.
        if (what == preferences::LiveSettings::What::Preferences)
            repeat_.SetRepeat(live.Current().repeat);
    });
    for (int i = 0; i < 6; ++i) {
        auto* key = new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)), &window);
        connect(key, &QShortcut::activated, this, [this, i] { Click(i); });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    connect(escape, &QShortcut::activated, this, [this] { Stop(); });
    window.installEventFilter(this);
}

void StringPlayer::Click(int index) {
    app::dispatch::RunOrReport([&] { repeat_.Click(index); });
}

bool StringPlayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Close)
        repeat_.Stop();  // no new sound once the window is gone
    return QObject::eventFilter(watched, event);
}
