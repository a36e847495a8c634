#include "preferences/preferences_dialog.h"

#include "controls/xpbutton/XPButton.h"
#include "preferences/soundfont_file.h"
#include "runtime/font.h"

#include <QCheckBox>
#include <QComboBox>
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
constexpr int kButtonHeight = 25;
}  // namespace

PreferencesDialog::PreferencesDialog(const Preferences& current, Services services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("frmPreferences"));
    setWindowTitle(QStringLiteral("Preferences"));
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
    txtReference = new QLineEdit(QString::fromStdString(FormatReferencePitch(current.referenceTenths)), this);
    txtReference->setObjectName(QStringLiteral("txtReference"));
    txtReference->setMaxLength(8);
    txtReference->setFixedWidth(64);
    txtReference->setAlignment(Qt::AlignCenter);
    lblReference->setBuddy(txtReference);
    auto* referenceRow = new QHBoxLayout;
    referenceRow->addWidget(txtReference);
    referenceRow->addWidget(new QLabel(QStringLiteral("Hz (415 to 466, e.g. 440, 432, 415.3)"), this));
    referenceRow->addStretch();
    grid->addWidget(lblReference, 0, 0);
    grid->addLayout(referenceRow, 0, 1);

    auto* lblSoundFont = new QLabel(QStringLiteral("Soundfont:"), this);
    cmbSoundFont = new QComboBox(this);
    cmbSoundFont->setObjectName(QStringLiteral("cmbSoundFont"));
    cmbSoundFont->setMinimumWidth(260);
    const std::string ownName =
        services_.defaultSoundFontName.empty() ? std::string("program's choice") : services_.defaultSoundFontName;
    cmbSoundFont->addItem(QString::fromStdString("Default (" + ownName + ")"), QString());
    for (const SystemSoundFont& font : SystemSoundFonts())
        cmbSoundFont->addItem(QString::fromStdString(font.label), QString::fromStdString(font.path));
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

    cmdDefaults = MakeButton("cmdDefaults", QStringLiteral("Restore Defaults"));
    cmdDefaults->setFixedWidth(kButtonWidth + 16);
    cmdOK = MakeButton("cmdOK", QStringLiteral("OK"));
    cmdCancel = MakeButton("cmdCancel", QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdDefaults);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->addLayout(grid);
    column->addWidget(lblProblem);
    column->addSpacing(6);
    column->addLayout(buttons);
    column->setSizeConstraint(QLayout::SetFixedSize);

    SelectSoundFont(current.soundFont);

    connect(cmdOK, &XPButton::Click, this, [this] {
        if (Check())
            accept();
    });
    connect(cmdCancel, &XPButton::Click, this, &QDialog::reject);
    connect(cmdDefaults, &XPButton::Click, this, &PreferencesDialog::RestoreDefaults);
    connect(cmdBrowse, &XPButton::Click, this, &PreferencesDialog::Browse);
    connect(txtReference, &QLineEdit::textEdited, this, [this] { lblProblem->hide(); });
    connect(cmbSoundFont, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        lblProblem->hide();
        RefreshStatus();
    });

    statusTimer_ = new QTimer(this);
    statusTimer_->setInterval(500);
    connect(statusTimer_, &QTimer::timeout, this, &PreferencesDialog::RefreshStatus);
    statusTimer_->start();
    RefreshStatus();
}

XPButton* PreferencesDialog::MakeButton(const char* name, const QString& caption) {
    auto* button = new XPButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->SetAmbient({platform::FromQFont(font()), QString::fromLatin1(name), true});
    button->InitProperties();
    button->FontType(platform::FromQFont(font()));
    button->ForeColor(kButtonForeColor);
    button->Caption(caption);
    button->setFixedSize(kButtonWidth, kButtonHeight);
    return button;
}

Preferences PreferencesDialog::Result() const {
    Preferences result;
    if (const auto tenths = ParseReferencePitch(txtReference->text().toStdString()))
        result.referenceTenths = *tenths;
    result.soundFont = cmbSoundFont->currentData().toString().toStdString();
    result.repeat = chkRepeat->isChecked();
    return result;
}

bool PreferencesDialog::Check() {
    const std::string problem = ReferencePitchProblem(txtReference->text().toStdString());
    if (!problem.empty()) {
        ShowProblem(problem);
        txtReference->setFocus();
        txtReference->selectAll();
        return false;
    }
    const std::string path = cmbSoundFont->currentData().toString().toStdString();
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

void PreferencesDialog::RestoreDefaults() {
    const Preferences defaults;
    txtReference->setText(QString::fromStdString(FormatReferencePitch(defaults.referenceTenths)));
    SelectSoundFont(defaults.soundFont);
    chkRepeat->setChecked(defaults.repeat);
    lblProblem->hide();
}

bool PreferencesDialog::ChooseFile(const std::string& path) {
    const SoundFontCheck check = CheckSoundFont(path);
    if (!check.Usable()) {
        ShowProblem(check.reason);
        return false;
    }
    SelectSoundFont(path);
    lblProblem->hide();
    return true;
}

void PreferencesDialog::SelectSoundFont(const std::string& path) {
    for (int i = 0; i < cmbSoundFont->count(); ++i) {
        const std::string item = cmbSoundFont->itemData(i).toString().toStdString();
        if (item == path || (!path.empty() && !item.empty() && SameFile(item, path))) {
            cmbSoundFont->setCurrentIndex(i);
            return;
        }
    }
    // A file of the user's own, outside the system's folders.
    const QString file = QString::fromStdString(path);
    cmbSoundFont->addItem(QFileInfo(file).fileName() + QStringLiteral(" (") + file + u')', file);
    cmbSoundFont->setCurrentIndex(cmbSoundFont->count() - 1);
}

void PreferencesDialog::ShowProblem(const std::string& text) {
    lblProblem->setText(QString::fromStdString(text));
    lblProblem->show();
}

void PreferencesDialog::RefreshStatus() {
    std::string status;
    if (services_.soundFontStatus) {
        try {
            status = services_.soundFontStatus(cmbSoundFont->currentData().toString().toStdString());
        } catch (...) {
        }
    }
    lblStatus->setText(QString::fromStdString(status));
    lblStatus->setVisible(!status.empty());
}

void PreferencesDialog::Browse() {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Choose a soundfont"), QString(),
                                                      QStringLiteral("Soundfonts (*.sf2 *.sf3);;All files (*)"));
    if (!file.isEmpty())
        ChooseFile(file.toStdString());
}

}  // namespace preferences
