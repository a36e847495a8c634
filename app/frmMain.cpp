#include "app/frmMain.h"

#include "app/Dispatch.h"
#include "app/Instruments.h"
#include "app/ModMain.h"
#include "app/preferences_hook.h"
#include "controls/xpbutton/XPButton.h"
#include "runtime/list_text.h"
#include "windowing/message_box.h"
#include "runtime/numeric_text.h"
#include "runtime/program_files.h"
#include "runtime/screen.h"
#include "windowing/shell.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr const char* kApp = "Strumlight";
constexpr const char* kSection = "Main";

// The two promotional pages, one for the banner picture and one for its text.
constexpr const char* kBannerPictureAddress = "https://strumlight.example/more_info.htm";
constexpr const char* kBannerTextAddress = "https://strumlight.example/more_info3.htm";

// The user's decimal separator, for writing positions as text.
char DecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    return point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode()) : '.';
}

// Text value to single precision, with the overflow a too-large value raises.
float ToSingle(double value) {
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX)
        throw vb::OverflowError();
    return static_cast<float>(value);
}

// Runs each step, passing over one that fails.
template <class Step>
void Skipping(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

frmMain::frmMain(platform::SettingsStore& settings, platform::Clock& clock, platform::EventPump& pump)
    : QWidget(nullptr), settings_(settings), clock_(clock), pump_(pump) {
    // Fixed single border: minimise and close, no maximise, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    BuildControls();
}

frmMain::~frmMain() = default;

void frmMain::BuildControls() {
    layout_ = FormLayout::Load(QStringLiteral(":/layout/frmMain.json"));
    layout_.Build(*this);

    cmbInst = layout_.Get<QComboBox>("cmbInst");
    cmbTune = layout_.Get<QComboBox>("cmbTune");
    txtDur = layout_.Get<QLineEdit>("txtDur");
    cmdDefaults = layout_.Get<XPButton>("cmdDefaults");
    cmdHelp = layout_.Get<XPButton>("cmdHelp");
    picNeck = layout_.Get<QLabel>("picNeck");
    Image1 = layout_.Get<QLabel>("Image1");
    Label2 = layout_.Get<QLabel>("Label2");
    for (int i = 0; i < 6; ++i) {
        cmdNote[i] = layout_.Get<XPButton>("cmdNote", i);
        picString[i] = layout_.Get<QLabel>("picString", i);
    }
    for (int i = 0; i < 3; ++i) {
        lblDisplay[i] = layout_.Get<QLabel>("lblDisplay", i);
        imgDisplay[i] = layout_.Get<QLabel>("imgDisplay", i);
    }

    txtDur->installEventFilter(this);
    Image1->installEventFilter(this);
    Label2->installEventFilter(this);
    // A string click goes through the preferences, which repeat it when asked.
    preferences_ = new PreferencesHook(*this, settings_);
    for (int i = 0; i < 6; ++i)
        connect(cmdNote[i], &XPButton::Click, this, [this, i] { preferences_->StringClick(i); });
    connect(cmdDefaults, &XPButton::Click, this, [this] { dispatch::Guarded([&] { cmdDefaults_Click(); }); });
    connect(cmdHelp, &XPButton::Click, this, [this] { dispatch::Guarded([&] { cmdHelp_Click(); }); });
    connect(cmbInst, qOverload<int>(&QComboBox::activated), this,
            [this] { dispatch::Guarded([&] { cmbInst_Click(); }); });
    connect(cmbTune, qOverload<int>(&QComboBox::activated), this,
            [this] { dispatch::Guarded([&] { cmbTune_Click(); }); });
}

void frmMain::paintEvent(QPaintEvent*) {
    layout_.PaintDecorations(*this);
}

// --- Window geometry, in twips -------------------------------------------

float frmMain::Left() const { return static_cast<float>(frameGeometry().x() * platform::TwipsPerPixel()); }
float frmMain::Top() const { return static_cast<float>(frameGeometry().y() * platform::TwipsPerPixel()); }
float frmMain::Width() const { return static_cast<float>(frameGeometry().width() * platform::TwipsPerPixel()); }
float frmMain::Height() const { return static_cast<float>(frameGeometry().height() * platform::TwipsPerPixel()); }

namespace {
int TwipsToPixels(float twips) {
    const double pixels = std::nearbyint(twips / platform::TwipsPerPixel());
    if (!(pixels >= -1e9 && pixels <= 1e9))
        throw vb::OverflowError();
    return static_cast<int>(pixels);
}
}  // namespace

void frmMain::Left(float twips) { move(TwipsToPixels(twips), frameGeometry().y()); }
void frmMain::Top(float twips) { move(frameGeometry().x(), TwipsToPixels(twips)); }

vb::Integer frmMain::WindowState() const {
    if (windowState() & Qt::WindowMinimized) return 1;
    if (windowState() & Qt::WindowMaximized) return 2;
    return 0;
}

void frmMain::WindowState(vb::Integer state) {
    switch (state) {
    case 0: setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)); break;
    case 1: setWindowState((windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized); break;
    case 2: setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized); break;
    default: throw std::invalid_argument("Invalid property value");
    }
}

MIDILib& frmMain::MidiOut() {
    if (!midiOut_)
        midiOut_ = std::make_unique<MIDILib>(clock_, pump_);
    return *midiOut_;
}

// --- Start-up and close ----------------------------------------------------

void frmMain::Show() {
    if (!loaded_) {
        loaded_ = true;
        // Load lets its errors pass; shown here, the window still opens.
        dispatch::Guarded([this] { Load(); });
    }
    if (WindowState() == 1)
        showMinimized();
    else
        show();
}

void frmMain::Load() {
    const ModMain::Screen screen;
    ModMain::CenterHorizontally(*this, screen);
    ModMain::CenterVertically(*this, screen);
    Tunings.BuildTunings();
    FillTunings();
    FillInstruments();
    LoadSettings();

    vb::Long result = 0;
    if (MidiOut().ConnectMIDI(-1, result) == vb::True) {
        cmbInst_Click();
        cmbTune_Click();
        MidiOut().BaseNote(0);
    } else {
        platform::MsgBox("Error connecting to MIDI Mapper device", platform::vbOKOnly | platform::vbCritical,
                         "Critical Error");
    }
}

void frmMain::QueryUnload() {
    // The device is closed even when the settings cannot be written; the
    // save error is reported once the close has gone through.
    std::exception_ptr saveError;
    try {
        SaveSettings();
    } catch (...) {
        saveError = std::current_exception();
    }
    vb::Long result = 0;
    MidiOut().CloseMIDI(-1, result);
    if (saveError)
        std::rethrow_exception(saveError);
}

void frmMain::closeEvent(QCloseEvent* event) {
    dispatch::Guarded([this] { QueryUnload(); });
    event->accept();  // a close is never cancelled
}

// --- Catalogues ------------------------------------------------------------

void frmMain::FillTunings() {
    cmbTune->clear();
    for (int entry = 1; entry <= TuningTable::Count; ++entry)
        cmbTune->addItem(QString::fromStdString(Tunings(entry).Name));
    Skipping([this] { platform::SetListText(*cmbTune, platform::ListItem(*cmbTune, 0)); });
}

void frmMain::FillInstruments() {
    cmbInst->clear();
    for (const char* name : instruments::DisplayNames)
        cmbInst->addItem(QString::fromUtf8(name));
    Skipping([this] { platform::SetListText(*cmbInst, platform::ListItem(*cmbInst, instruments::DefaultPosition)); });
}

void frmMain::cmbTune_Click() {
    const vb::Integer position = platform::ListIndex(*cmbTune);
    if (!(vb::Add(position, vb::Integer{1}) > 0))
        return;
    const TuningRecord& tuning = Tunings(position + 1);
    for (int i = 0; i < 6; ++i)
        CurrentNotes[i] = tuning.Notes[i];
}

void frmMain::cmbInst_Click() {
    const vb::Integer program = vb::ToInteger(instruments::GetInstrumentNumber(platform::ListText(*cmbInst)));
    MidiOut().Instrument(program);
}

// --- String buttons and the note duration ---------------------------------

void frmMain::cmdNote_Click(vb::Integer index) {
    const std::string text = txtDur->text().toStdString();
    if (text.empty()) {
        platform::MsgBox("Enter a note duration in seconds", platform::vbOKOnly | platform::vbCritical,
                         "Note Duration Required");
        txtDur->setFocus();
        return;
    }
    if (!platform::IsNumeric(text)) {
        platform::MsgBox("Enter a numeric value for the note duration", platform::vbOKOnly | platform::vbCritical,
                         "Invalid Note Duration");
        txtDur->setFocus();
        txtDur->setSelection(0, static_cast<int>(txtDur->text().size()));
        return;
    }
    MIDILib& midi = MidiOut();
    const vb::Integer seconds = vb::CInt(platform::Val(text));
    if (index < 0 || index > 5)
        throw std::out_of_range("Subscript out of range");
    midi.PlayNote(CurrentNotes[index], seconds);
}

void frmMain::txtDur_KeyPress(vb::Integer& KeyAscii) {
    if (KeyAscii == 8)
        return;
    const std::string typed(1, static_cast<char>(KeyAscii));
    if (KeyAscii < 0 || KeyAscii > 127 || !platform::IsNumeric(typed))
        KeyAscii = 0;
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtDur && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (text.isEmpty() || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return false;  // not typed into the box: arrows, Delete, focus moves...
        // Backspace types 8; a character outside 16 bits can never be a digit.
        vb::Integer code = key->key() == Qt::Key_Backspace ? 8
                           : text.size() == 1          ? static_cast<vb::Integer>(text[0].unicode())
                                                       : vb::Integer{-1};
        dispatch::Guarded([&] { txtDur_KeyPress(code); });
        return code == 0;
    }
    if ((watched == Image1 || watched == Label2) && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
            if (watched == Image1)
                Image1_Click();
            else
                Label2_Click();
        }
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

// --- Settings and Load Defaults -------------------------------------------

void frmMain::SaveSettings() {
    const char separator = DecimalSeparator();
    settings_.SaveSetting(kApp, kSection, "Left", platform::SingleToText(Left(), separator));
    settings_.SaveSetting(kApp, kSection, "Top", platform::SingleToText(Top(), separator));
    settings_.SaveSetting(kApp, kSection, "WS", std::to_string(WindowState()));
    settings_.SaveSetting(kApp, kSection, "Instrument", platform::ListText(*cmbInst));
    settings_.SaveSetting(kApp, kSection, "Tuning", platform::ListText(*cmbTune));
    settings_.SaveSetting(kApp, kSection, "Dur", txtDur->text().toStdString());
    settings_.Flush();
}

void frmMain::LoadSettings() {
    // Each value is applied only if it passes its own check; a failing step
    // is passed over and the next one runs.
    std::string left, top, ws, instrument, tuning, duration;
    Skipping([&] { left = settings_.GetSetting(kApp, kSection, "Left", ""); });
    Skipping([&] { top = settings_.GetSetting(kApp, kSection, "Top", ""); });
    Skipping([&] { ws = settings_.GetSetting(kApp, kSection, "WS", ""); });
    Skipping([&] { instrument = settings_.GetSetting(kApp, kSection, "Instrument", ""); });
    Skipping([&] { tuning = settings_.GetSetting(kApp, kSection, "Tuning", ""); });
    Skipping([&] { duration = settings_.GetSetting(kApp, kSection, "Dur", ""); });

    Skipping([&] {
        if (!left.empty() && platform::IsNumeric(left))
            Left(ToSingle(platform::Val(left)));
    });
    Skipping([&] {
        if (!top.empty() && platform::IsNumeric(top))
            Top(ToSingle(platform::Val(top)));
    });
    Skipping([&] {
        if (!ws.empty() && platform::IsNumeric(ws)) {
            const double value = platform::Val(ws);
            if (value == 0 || value == 1)
                WindowState(vb::CInt(value));
        }
    });
    Skipping([&] {
        if (!instrument.empty())
            platform::SetListText(*cmbInst, instrument);
    });
    Skipping([&] {
        if (!tuning.empty())
            platform::SetListText(*cmbTune, tuning);
    });
    Skipping([&] {
        if (!duration.empty() && platform::IsNumeric(duration) && platform::Val(duration) > 0 &&
            QString::fromStdString(duration).size() < 2)
            txtDur->setText(QString::fromStdString(duration));
    });
}

void frmMain::cmdDefaults_Click() {
    const int answer = platform::MsgBox("Are you sure you want to load the default settings?",
                                        platform::vbYesNo | platform::vbQuestion, "Load Defaults");
    if (answer != platform::vbYes)
        return;
    Skipping([this] { platform::SetListText(*cmbInst, platform::ListItem(*cmbInst, 1)); });
    Skipping([this] { platform::SetListText(*cmbTune, platform::ListItem(*cmbTune, 0)); });
    Skipping([this] { txtDur->setText(QStringLiteral("2")); });
    Skipping([this] { cmbInst_Click(); });
    Skipping([this] { cmbTune_Click(); });
}

// --- Banner links ------------------------------------------------------------

void frmMain::Image1_Click() {
    Skipping([] { platform::ShellOpen(kBannerPictureAddress); });
}

void frmMain::Label2_Click() {
    Skipping([] { platform::ShellOpen(kBannerTextAddress); });
}

// --- Help ----------------------------------------------------------------------

void frmMain::cmdHelp_Click() {
    ShowHelp();
}

void frmMain::ShowHelp() {
    // Every failing step is passed over; the page is opened in any case.
    static const struct {
        const char* resource;
        const char* file;
    } kFiles[] = {{"HELP.HTML", "/Help.html"}, {"FIG10", "/Fig1.0.gif"}, {"FIG11", "/Fig1.1.gif"}};
    for (const auto& entry : kFiles) {
        std::string path;
        Skipping([&] { path = platform::ProgramFolder() + entry.file; });
        Skipping([&] { platform::Kill(path); });
        // Each file gets its own resource or nothing: a resource that cannot
        // be read never leaves the previous file's bytes to be written here.
        std::optional<std::vector<char>> bytes;
        Skipping([&] { bytes = platform::LoadResData(entry.resource, "CUSTOM"); });
        if (bytes)
            Skipping([&] { platform::WriteFileBytes(path, *bytes); });
    }
    Skipping([this] { pump_.DoEvents(); });
    Skipping([] { platform::ShellOpen(platform::ProgramFolder() + "/Help.html"); });
}
