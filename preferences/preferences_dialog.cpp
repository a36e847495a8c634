// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/preferences_dialog.h"

#include "controls/xpbutton/XPButton.h"
#include "preferences/soundfont_file.h"
#include "runtime/font.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace preferences {

namespace {
// The main window's system colour 1 for captions, as its buttons have it.
constexpr vb::Long kButtonForeColor = -2147483647;
// The size of the main window's Load Defaults button (1455 x 375 twips).
constexpr int kButtonWidth = 97;
// At 15 twips to the pixel, 1455 / 15 = 97 and 375 / 15 = 25.
constexpr int kButtonHeight = 25;
}  // namespace

// Builds the controls, fills them from `current`, and only then connects the signals, so filling
// them sets off no handlers. `current` is not kept: from here on the controls hold the state, and
// Result reads it back from them.
PreferencesDialog::PreferencesDialog(const Preferences& current, Services services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("frmPreferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    // CustomizeWindowHint drops the default title bar buttons, so only the title and the close
    // button named here remain.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The main window's face: Verdana 8.25 pt.
    QFont face(QStringLiteral("Verdana"));
    face.setPointSizeF(8.25);
    setFont(face);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);

    auto* lblReference = new QLabel(QStringLiteral("Reference pitch (A4):"), this);
    QString shown = QString::fromStdString(FormatReferencePitch(current.referenceTenths));
    const QString separator = locale().decimalPoint();
    if (separator == QStringLiteral(","))
        shown.replace(u'.', separator);  // as the user types it; the file keeps its full stop
    txtReference = new QLineEdit(shown, this);
    txtReference->setObjectName(QStringLiteral("txtReference"));
    // The longest accepted number, such as "415.3", has five characters; the rest leaves room for
    // blanks.
    txtReference->setMaxLength(8);
    txtReference->setFixedWidth(64);
    txtReference->setAlignment(Qt::AlignCenter);
    lblReference->setBuddy(txtReference);
    auto* referenceRow = new QHBoxLayout;
    referenceRow->addWidget(txtReference);
    referenceRow->addWidget(
        new QLabel(QStringLiteral("Hz (415 to 466, e.g. 440, 432, 415") + locale().decimalPoint() + QStringLiteral("3)"),
                   this));
    referenceRow->addStretch();
    grid->addWidget(lblReference, 0, 0);
    grid->addLayout(referenceRow, 0, 1);

    auto* lblSoundFont = new QLabel(QStringLiteral("Soundfont:"), this);
    cmbSoundFont = new QComboBox(this);
    cmbSoundFont->setObjectName(QStringLiteral("cmbSoundFont"));
    cmbSoundFont->setMinimumWidth(260);
    const std::string ownName =
        services_.defaultSoundFontName.empty() ? std::string("program's choice") : services_.defaultSoundFontName;
    // Each item keeps its path as bytes: a name that is not UTF-8 (Latin-1,
    // say) goes back into the settings as it came.
    cmbSoundFont->addItem(QString::fromStdString("Default (" + ownName + ")"), QByteArray());
    // These follow the Default item, whose empty path stands for the program's own choice.
    for (const SystemSoundFont& font : SystemSoundFonts())
        cmbSoundFont->addItem(QString::fromStdString(font.label), QByteArray::fromStdString(font.path));
    lblSoundFont->setBuddy(cmbSoundFont);
    cmdBrowse = MakeButton("cmdBrowse", QStringLiteral("Browse..."));
    auto* soundFontRow = new QHBoxLayout;
    soundFontRow->addWidget(cmbSoundFont, 1);
    soundFontRow->addWidget(cmdBrowse);
    grid->addWidget(lblSoundFont, 1, 0);
    grid->addLayout(soundFontRow, 1, 1);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    grid->addWidget(lblStatus, 2, 1);

    chkRepeat = new QCheckBox(QStringLiteral("Repeat the note until the string is clicked again or Esc is pressed"),
                              this);
    chkRepeat->setObjectName(QStringLiteral("chkRepeat"));
    chkRepeat->setChecked(current.repeat);
    grid->addWidget(chkRepeat, 3, 0, 1, 2);

    auto* keys = new QLabel(QStringLiteral("Ctrl+1 to Ctrl+6 sound the first to the sixth string."), this);
    grid->addWidget(keys, 4, 0, 1, 2);

    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setWordWrap(true);
    QPalette red = lblProblem->palette();
    red.setColor(QPalette::WindowText, QColor(0xC0, 0, 0));
    lblProblem->setPalette(red);
    lblProblem->hide();
    // The refusal's room is kept whether or not it shows: the buttons below
    // never move under the pointer (three lines hold the longest reason, a
    // path included).
    auto* problemRoom = new QWidget(this);
    auto* problemLayout = new QVBoxLayout(problemRoom);
    problemLayout->setContentsMargins(0, 0, 0, 0);
    problemLayout->addWidget(lblProblem, 0, Qt::AlignTop);
    problemRoom->setFixedHeight(3 * lblProblem->fontMetrics().lineSpacing() + 2);

    cmdDefaults = MakeButton("cmdDefaults", QStringLiteral("Restore Defaults"));
    // MakeButton has already fixed the common width; this longer caption needs 16 pixels more.
    cmdDefaults->setFixedWidth(kButtonWidth + 16);
    cmdOK = MakeButton("cmdOK", QStringLiteral("OK"));
    cmdCancel = MakeButton("cmdCancel", QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdDefaults);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    // Without an apply service there is no Apply button, which is why the connection below tests
    // the pointer first.
    if (services_.apply) {
        cmdApply = MakeButton("cmdApply", QStringLiteral("Apply"));
        buttons->addWidget(cmdApply);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->addLayout(grid);
    column->addWidget(problemRoom);
    column->addSpacing(6);
    column->addLayout(buttons);
    // Holds the dialog at its layout's size hint, so it adapts when the status text appears or
    // goes, and the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    // Needs the list filled already, because it looks for the path among the items and adds a new
    // one if none matches.
    SelectSoundFont(current.soundFont);

    // Goes to Accept, which checks first, and not straight to QDialog::accept.
    connect(cmdOK, &XPButton::Click, this, &PreferencesDialog::Accept);
    if (cmdApply != nullptr)
        connect(cmdApply, &XPButton::Click, this, [this] {
            // Check must come first: Result would quietly put the default pitch in place of text
            // it cannot read. The dialog stays open either way.
            if (Check())
                services_.apply(Result());
        });
    connect(cmdCancel, &XPButton::Click, this, &QDialog::reject);
    connect(cmdDefaults, &XPButton::Click, this, &PreferencesDialog::RestoreDefaults);
    connect(cmdBrowse, &XPButton::Click, this, &PreferencesDialog::Browse);
    // textEdited reports the user's typing but not setText, so RestoreDefaults has to hide the
    // message itself.
    connect(txtReference, &QLineEdit::textEdited, this, [this] { lblProblem->hide(); });
    // Unlike textEdited, this signal also follows changes made in code, so SelectSoundFont
    // refreshes the status whenever it moves to another item.
    connect(cmbSoundFont, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        lblProblem->hide();
        RefreshStatus();
    });

    statusTimer_ = new QTimer(this);
    // The status comes from a callback that announces no changes, so it is asked again twice a
    // second while the dialog exists.
    statusTimer_->setInterval(500);
    connect(statusTimer_, &QTimer::timeout, this, &PreferencesDialog::RefreshStatus);
    statusTimer_->start();
    RefreshStatus();
}

// Passes on the dialog's own font, so setFont must have run before the first call. The parent is
// the dialog, which deletes the button with itself.
XPButton* PreferencesDialog::MakeButton(const char* name, const QString& caption) {
    auto* button = new XPButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->SetAmbient({runtime::FromQFont(font()), QString::fromLatin1(name), true});
    button->InitProperties();
    button->FontType(runtime::FromQFont(font()));
    button->ForeColor(kButtonForeColor);
    button->Caption(caption);
    button->setFixedSize(kButtonWidth, kButtonHeight);
    return button;
}

// A failed check leaves the dialog open with the reason showing.
void PreferencesDialog::Accept() {
    if (Check())
        accept();
}

// Plain Enter acts as OK, checks included. The keypad's Enter arrives with KeypadModifier, so that
// modifier is let through as well. Other keys, Esc among them, keep QDialog's handling.
void PreferencesDialog::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            Accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

// Turns the locale's decimal sign into the full stop the parser expects: with a comma locale
// "415,3" becomes "415.3". A full stop typed there passes unchanged, so both forms work.
std::string PreferencesDialog::TypedPitch() const {
    QString text = txtReference->text();
    const QString separator = locale().decimalPoint();
    if (separator != QStringLiteral("."))
        text.replace(separator, QStringLiteral("."));
    return text.toStdString();
}

// Picks the folder where browsing starts: that of the selected file, then the first system folder
// that exists, then the home folder.
QString PreferencesDialog::BrowseFolder() const {
    const QString chosen = QFile::decodeName(cmbSoundFont->currentData().toByteArray());
    if (!chosen.isEmpty()) {
        const QFileInfo file(chosen);
        // Only the folder has to exist; the selected file itself may be gone.
        if (file.absoluteDir().exists())
            return file.absolutePath();
    }
    for (const char* folder : {"/usr/share/sounds/sf2", "/usr/share/sounds/sf3"})
        if (QFileInfo(QString::fromLatin1(folder)).isDir())
            return QString::fromLatin1(folder);
    return QDir::homePath();
}

// Does not validate. A pitch that cannot be read leaves the default in its place, so call this
// only after Check has passed.
Preferences PreferencesDialog::Result() const {
    Preferences result;
    if (const auto tenths = ParseReferencePitch(TypedPitch()))
        result.referenceTenths = *tenths;
    result.soundFont = cmbSoundFont->currentData().toByteArray().toStdString();
    result.repeat = chkRepeat->isChecked();
    return result;
}

// Stops at the first problem, pitch before soundfont, so one message shows at a time. Success
// hides any earlier message.
bool PreferencesDialog::Check() {
    const std::string problem = ReferencePitchProblem(TypedPitch());
    if (!problem.empty()) {
        QString text = QString::fromStdString(problem);
        // Depends on the exact wording in ReferencePitchProblem: if that sentence changes, nothing
        // is replaced and the full stop advice shows in every locale. With a comma the text reads:
        // 415,3, with a "," or a full stop.
        if (locale().decimalPoint() != QStringLiteral("."))
            text.replace(QStringLiteral("415.3, with a full stop"),
                         QStringLiteral("415") + locale().decimalPoint() + QStringLiteral("3, with a \"") +
                             locale().decimalPoint() + QStringLiteral("\" or a full stop"));
        ShowProblem(text.toStdString());
        // With the text selected, the next key typed replaces the refused value.
        txtReference->setFocus();
        txtReference->selectAll();
        return false;
    }
    const std::string path = cmbSoundFont->currentData().toByteArray().toStdString();
    // An empty path is the Default item, which names no file to check.
    if (!path.empty()) {
        const SoundFontCheck check = CheckSoundFont(path);
        if (!check.Usable()) {
            ShowProblem(check.reason);
            return false;
        }
    }
    lblProblem->hide();
    return true;
}

// Resets the controls only. Nothing is applied or stored until OK or Apply is used.
void PreferencesDialog::RestoreDefaults() {
    const Preferences defaults;
    txtReference->setText(QString::fromStdString(FormatReferencePitch(defaults.referenceTenths)));
    SelectSoundFont(defaults.soundFont);
    chkRepeat->setChecked(defaults.repeat);
    lblProblem->hide();
}

// Checks the file before touching the list, so a refused file leaves the previous selection in
// place.
bool PreferencesDialog::ChooseFile(const std::string& path) {
    const SoundFontCheck check = CheckSoundFont(path);
    if (!check.Usable()) {
        ShowProblem(check.reason);
        return false;
    }
    SelectSoundFont(path);
    // Still needed after SelectSoundFont: if the file was already the selected item, the index
    // does not change and no signal hides the message.
    lblProblem->hide();
    return true;
}

// Selects the item for `path`, adding one at the end if the list has none. The empty path equals
// the Default item's data, so it is found in the loop and never adds an item.
void PreferencesDialog::SelectSoundFont(const std::string& path) {
    for (int i = 0; i < cmbSoundFont->count(); ++i) {
        const std::string item = cmbSoundFont->itemData(i).toByteArray().toStdString();
        // SameFile catches two spellings of one file, so it is not listed twice. It is asked only
        // when both paths are non-empty, which keeps Default out of the comparison.
        if (item == path || (!path.empty() && !item.empty() && SameFile(item, path))) {
            cmbSoundFont->setCurrentIndex(i);
            return;
        }
    }
    // A file of the user's own, outside the system's folders.
    const QString file = QString::fromStdString(path);
    // "/music/a.sf2" is shown as "a.sf2 (/music/a.sf2)", while the item's data keeps the path's
    // bytes for Result.
    cmbSoundFont->addItem(QFileInfo(file).fileName() + QStringLiteral(" (") + file + u')',
                          QByteArray::fromStdString(path));
    cmbSoundFont->setCurrentIndex(cmbSoundFont->count() - 1);
}

// The message stays until an edit, another selection or a passed check hides it.
void PreferencesDialog::ShowProblem(const std::string& text) {
    lblProblem->setText(QString::fromStdString(text));
    lblProblem->show();
}

// Called by the timer and on each change of selection. An exception from the service must not
// escape into Qt's event loop, so it is dropped; the status is then empty and its label hidden.
void PreferencesDialog::RefreshStatus() {
    std::string status;
    if (services_.soundFontStatus) {
        try {
            status = services_.soundFontStatus(cmbSoundFont->currentData().toByteArray().toStdString());
        } catch (...) {
        }
    }
    lblStatus->setText(QString::fromStdString(status));
    lblStatus->setVisible(!status.empty());
}

void PreferencesDialog::Browse() {
    // The second filter lets any file be picked, so the extension proves nothing and ChooseFile
    // still checks the file.
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Choose a soundfont"), BrowseFolder(),
                                                      QStringLiteral("Soundfonts (*.sf2 *.sf3);;All files (*)"));
    // Cancelling gives an empty name and changes nothing.
    if (!file.isEmpty())
        ChooseFile(file.toStdString());
}

}  // namespace preferences
