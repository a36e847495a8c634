// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preferences_command.h"

#include "app/Dispatch.h"
#include "app/synth_wiring.h"
#include "preferences/preferences_dialog.h"
#include "preferences/window_note.h"

#include <QAction>
#include <QWidget>

// Puts a Preferences action on the window and runs a modal dialog when it fires. The dialog's
// apply callback and an accepted result both go through Apply, which hands the choice to the live
// settings. WireSynthesizer must have run before construction for a refused soundfont to be
// reported, because the constructor shows the note it leaves.
PreferencesCommand::PreferencesCommand(QWidget& window, preferences::LiveSettings& live)
    : QObject(&window), window_(window), live_(live) {
    action_ = new QAction(QStringLiteral("Preferences..."), &window);
    action_->setObjectName(QStringLiteral("actPreferences"));
    action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    action_->setShortcutContext(Qt::WindowShortcut);
    connect(action_, &QAction::triggered, this, [this] { app::dispatch::RunOrReport([this] { ShowDialog(); }); });
    // Qt builds an ActionsContextMenu from the widget's own action list, so the action must be
    // added to the window.
    window.addAction(action_);
    window.setContextMenuPolicy(Qt::ActionsContextMenu);

    const std::string note = app::startup::SoundFontNote();
    if (!note.empty())
        preferences::ShowWindowNote(window, QString::fromStdString(note));
}

void PreferencesCommand::ShowDialog() {
    preferences::PreferencesDialog::Services services;
    // Captured by value below: status texts keep the pitch in force when the dialog opened, even
    // after an Apply.
    const double reference = live_.ReferencePitchHz();
    services.soundFontStatus = [reference](const std::string& path) {
        return app::startup::SoundFontStatus(path, reference);
    };
    services.defaultSoundFontName = app::startup::DefaultSoundFontName();
    services.apply = [this](const preferences::Preferences& p) { app::dispatch::RunOrReport([&] { Apply(p); }); };
    preferences::PreferencesDialog dialog(live_.Current(), services, &window_);
    if (dialog.exec() == QDialog::Accepted)
        Apply(dialog.Result());
}

void PreferencesCommand::Apply(const preferences::Preferences& chosen) {
    live_.SetPreferences(chosen);
}
