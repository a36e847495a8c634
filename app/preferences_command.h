// SPDX-License-Identifier: GPL-3.0-or-later
// The "Preferences..." command of the main window (Ctrl+, and the window's
// context menu): the dialog, and what it chooses handed to the live
// settings, which store it and tell everyone who follows them.
#pragma once

#include "preferences/live_settings.h"

#include <QObject>

class QAction;
class QWidget;

class PreferencesCommand : public QObject {
    Q_OBJECT
public:
    PreferencesCommand(QWidget& window, preferences::LiveSettings& live);

    // Opens the dialog; on OK stores and applies what it holds.
    void ShowDialog();
    // Takes these preferences: stores them and applies them at once.
    void Apply(const preferences::Preferences& chosen);

    QAction* PreferencesAction() const { return action_; }

private:
    QWidget& window_;
    preferences::LiveSettings& live_;
    QAction* action_ = nullptr;
};
