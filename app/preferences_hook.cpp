/*
 * Ties the main window to the preferences: it loads them from the store, offers the dialog, and
 * feeds string clicks and shortcuts to the repeater. A click or Ctrl+digit goes to StringClick,
 * then to repeat_, which calls back into PlayOnce to sound the string through the window's own
 * click handler. Apply keeps the store, current_, the repeater and the synthesizer in step.
 */
#include "app/preferences_hook.h"

#include "app/Dispatch.h"
#include "app/frmMain.h"
#include "app/synth_wiring.h"
#include "controls/xpbutton/XPButton.h"
#include "preferences/preferences_dialog.h"
#include "preferences/window_note.h"
#include "runtime/numeric_text.h"
#include "runtime/vb.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>

namespace {
const char* const kStringNames[6] = {"first", "second", "third", "fourth", "fifth", "sixth"};
}

PreferencesHook::PreferencesHook(frmMain& window, platform::SettingsStore& store)
    : QObject(&window),
      window_(window),
      store_(store),
      current_(preferences::LoadPreferences(store).preferences),
      repeat_([this](int index) { return PlayOnce(index); },
              [this](std::function<void()> task) {
                  // The zero timer returns to the event loop before the task runs, so an Esc or
                  // another click can be handled between two sounds. With this as context, Qt
                  // drops the pending call if the hook is destroyed first.
                  QTimer::singleShot(0, this, [task = std::move(task)] { dispatch::RunOrReport(task); });
              }) {
    repeat_.SetRepeat(current_.repeat);

    action_ = new QAction(QStringLiteral("Preferences..."), &window);
    action_->setObjectName(QStringLiteral("actPreferences"));
    action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    action_->setShortcutContext(Qt::WindowShortcut);
    connect(action_, &QAction::triggered, this, [this] { dispatch::RunOrReport([this] { ShowDialog(); }); });
    window.addAction(action_);
    window.setContextMenuPolicy(Qt::ActionsContextMenu);

    for (int i = 0; i < 6; ++i) {
        // Qt's digit key codes are consecutive: i = 0 gives Ctrl+1 and i = 5 gives Ctrl+6, while
        // StringClick receives the zero-based i.
        auto* key = new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)), &window);
        connect(key, &QShortcut::activated, this, [this, i] { StringClick(i); });
        if (window.cmdNote[i])
            window.cmdNote[i]->setToolTip(QStringLiteral("Sounds the %1 string (Ctrl+%2)")
                                              .arg(QLatin1String(kStringNames[i]))
                                              .arg(i + 1));
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    connect(escape, &QShortcut::activated, this, [this] { repeat_.Stop(); });
    window.installEventFilter(this);

    const std::string note = startup::SoundFontNote();
    if (!note.empty())
        preferences::ShowWindowNote(window, QString::fromStdString(note));
}

void PreferencesHook::StringClick(int index) {
    dispatch::RunOrReport([&] { repeat_.Click(index); });
}

// The result tells the repeater whether the string may sound again. The duration is read before
// the click, so an edit made while the note sounds doesn't change this answer.
bool PreferencesHook::PlayOnce(int index) {
    // Repeats only what waits: a duration the click accepts and that holds
    // the note for at least a second.
    bool waits = false;
    // A duration of "2" gives true; an empty or non-numeric text gives false without reaching
    // CInt. If a conversion throws, waits stays false and the click below still goes ahead,
    // leaving the window's handler to deal with the text.
    try {
        const std::string text = window_.txtDur->text().toStdString();
        waits = !text.empty() && platform::IsNumeric(text) && vb::CInt(platform::Val(text)) >= 1;
    } catch (...) {
    }
    window_.cmdNote_Click(static_cast<vb::Integer>(index));
    return waits;
}

void PreferencesHook::ShowDialog() {
    preferences::PreferencesDialog::Services services;
    services.soundFontStatus = [](const std::string& path) { return startup::SoundFontStatus(path); };
    services.defaultSoundFontName = startup::DefaultSoundFontName();
    services.apply = [this](const preferences::Preferences& p) { dispatch::RunOrReport([&] { Apply(p); }); };
    preferences::PreferencesDialog dialog(current_, services, &window_);
    if (dialog.exec() == QDialog::Accepted)
        Apply(dialog.Result());
}

// Saving comes first: if it throws, current_, the repeater and the synthesizer keep their former
// values.
void PreferencesHook::Apply(const preferences::Preferences& chosen) {
    preferences::SavePreferences(store_, chosen);
    current_ = chosen;
    repeat_.SetRepeat(chosen.repeat);
    startup::ApplySynthesizerPreferences(chosen);
}

bool PreferencesHook::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Close)
        repeat_.Stop();  // no new sound once the window is gone
    // The close event is passed on rather than consumed, so stopping the repeat doesn't hold up
    // the closing window.
    return QObject::eventFilter(watched, event);
}
