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

    QLineEdit* txtReference = nullptr;
    QComboBox* cmbSoundFont = nullptr;
    QCheckBox* chkRepeat = nullptr;
    QLabel* lblProblem = nullptr;   // a refusal and its reason
    QLabel* lblStatus = nullptr;    // the chosen soundfont's state
    XPButton* cmdBrowse = nullptr;
    XPButton* cmdDefaults = nullptr;
    XPButton* cmdOK = nullptr;
    XPButton* cmdCancel = nullptr;

private:
    XPButton* MakeButton(const char* name, const QString& caption);
    void SelectSoundFont(const std::string& path);
    void ShowProblem(const std::string& text);
    void RefreshStatus();
    void Browse();

    Services services_;
    QTimer* statusTimer_ = nullptr;
};

}  // namespace preferences
