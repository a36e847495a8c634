// Where the main window meets the preferences: the "Preferences..." command
// (Ctrl+, and the window's context menu), the string keys Ctrl+1 to Ctrl+6,
// Esc, and repeating a string. frmMain routes its string clicks through
// StringClick; everything else is wired up here.
#pragma once

#include "preferences/preferences.h"
#include "preferences/string_repeat.h"

#include <QObject>

#include <memory>

class frmMain;
class QAction;

namespace platform {
class SettingsStore;
}

class PreferencesHook : public QObject {
    Q_OBJECT
public:
    PreferencesHook(frmMain& window, platform::SettingsStore& store);

    // A click on string button `index` (or its key): sounds it once, or
    // starts or stops its repeating when Repeat is on.
    void StringClick(int index);
    // Opens the dialog; on OK stores and applies what it holds.
    void ShowDialog();
    // Takes these preferences: stores them and applies them at once.
    void Apply(const preferences::Preferences& chosen);

    const preferences::Preferences& Current() const { return current_; }
    preferences::StringRepeat& Repeat() { return repeat_; }
    QAction* PreferencesAction() const { return action_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool PlayOnce(int index);

    frmMain& window_;
    platform::SettingsStore& store_;
    preferences::Preferences current_;
    preferences::StringRepeat repeat_;
    QAction* action_ = nullptr;
};
