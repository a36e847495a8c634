// SPDX-License-Identifier: GPL-3.0-or-later
// The Preferences dialog: the reference pitch, the soundfont and Repeat, with
// OK, Cancel and Restore Defaults as the program's own XP-style buttons.
// What is typed or chosen is checked here, and a refusal is shown in the
// dialog with its reason; nothing is stored until OK.
#pragma once

#include "preferences/preferences.h"

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QKeyEvent;
class QLineEdit;
class QTimer;
class XPButton;

namespace preferences {

class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    struct Services {
        // One line on the soundfont at `path` (empty: the program's own
        // choice), e.g. whether its calibration is running; asked again
        // every half second while the dialog is open.
        std::function<std::string(const std::string& path)> soundFontStatus;
        // Shown for the program's own choice, e.g. "TimGM6mb".
        std::string defaultSoundFontName;
        // Applies what the dialog holds without closing it (Apply), so that
        // the new reference can be heard before OK; null: no Apply button.
        std::function<void(const Preferences&)> apply;
    };

    PreferencesDialog(const Preferences& current, Services services, QWidget* parent = nullptr);

    // What the dialog holds now; valid only when Check() passes.
    Preferences Result() const;
    // Checks what is typed; shows the reason and returns false when refused.
    bool Check();
    // Puts the defaults into the dialog (nothing is stored).
    void RestoreDefaults();
    // Checks the file and selects it, or shows why it is refused.
    bool ChooseFile(const std::string& path);
    // The folder Browse opens in: the chosen soundfont's, else the system's
    // soundfont folder.
    QString BrowseFolder() const;

    QLineEdit* txtReference = nullptr;
    QComboBox* cmbSoundFont = nullptr;
    QCheckBox* chkRepeat = nullptr;
    QLabel* lblProblem = nullptr;   // a refusal and its reason
    QLabel* lblStatus = nullptr;    // the chosen soundfont's state
    XPButton* cmdBrowse = nullptr;
    XPButton* cmdDefaults = nullptr;
    XPButton* cmdOK = nullptr;
    XPButton* cmdCancel = nullptr;
    XPButton* cmdApply = nullptr;  // only with Services::apply

protected:
    // Enter and Return mean OK wherever the focus is (but on a button,
    // which takes them itself).
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The typed pitch with the locale's decimal separator read as a full stop.
    std::string TypedPitch() const;
    void Accept();
    XPButton* MakeButton(const char* name, const QString& caption);
    void SelectSoundFont(const std::string& path);
    void ShowProblem(const std::string& text);
    void RefreshStatus();
    void Browse();

    Services services_;
    QTimer* statusTimer_ = nullptr;
};

}  // namespace preferences
