// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/frmMain.h"

#include "app/Dispatch.h"
#include "app/Instruments.h"
#include "app/ModMain.h"
#include "app/context_menu.h"
#include "app/form_accessible.h"
#include "app/listen_action.h"
#include "app/settings_keys.h"
#include "app/window_place.h"
#include "app/note_duration.h"
#include "app/synth_wiring.h"
#include "controls/xpbutton/XPButton.h"
#include "runtime/list_text.h"
#include "windowing/message_box.h"
#include "runtime/numeric_text.h"
#include "runtime/program_files.h"
#include "runtime/run_or_skip.h"
#include "runtime/screen.h"
#include "windowing/shell.h"
#include "windowing/window_system.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMoveEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <stdexcept>

using runtime::RunOrSkip;

namespace {

// The two promotional pages, one for the banner picture and one for its text.
constexpr const char* kBannerPictureAddress = "https://strumlight.example/more_info.htm";
constexpr const char* kBannerTextAddress = "https://strumlight.example/more_info3.htm";

// The user's decimal separator, for writing positions as text and reading
// them back (the program's default locale, which is the system's).
char DecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode()) : '.';
}

// Text value to single precision, with the overflow a too-large value raises.
float ToSingle(double value) {
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX)
        throw vb::OverflowError();
    return static_cast<float>(value);
}

}  // namespace

frmMain::frmMain(runtime::SettingsStore& settings, runtime::Clock& clock, runtime::EventPump& pump,
                 preferences::LiveSettings* live)
    : QWidget(nullptr), settings_(settings), clock_(clock), pump_(pump), live_(live) {
    if (!live_ && &settings == &runtime::UserSettings())
        live_ = preferences::LiveSettings::OfProgram();
    if (!live_)
        live_ = new preferences::LiveSettings(settings, this);
    // Fixed single border: minimise and close, no maximise, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    BuildControls();
    app::listening::AddListenAction(*this, *live_, strings_);  // "Listen..." in the context menu and on Ctrl+L
    app::window_menu::AddWindowMenu(*this, picNeck, txtDur);  // the menu on a right click anywhere, Shift+F10, Menu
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

    txtDur->setText(QString::fromUtf8(app::settings_keys::kDuration.defaultText));
    txtDur->installEventFilter(this);
    Image1->installEventFilter(this);
    Label2->installEventFilter(this);
    // Screen readers read the banner's text as a link to its page, and
    // follow it as a click does. The picture beside it stays a picture.
    app::forms::PresentAsLink(*Label2, QString::fromLatin1(kBannerTextAddress), [this] { Label2_Click(); });
    // The live settings follow the lists as they show, and the synthesizer
    // follows the preferences.
    connect(cmbInst, &QComboBox::currentIndexChanged, this, [this](int position) { live_->SetSound(position); });
    connect(cmbTune, &QComboBox::currentIndexChanged, this, [this](int position) { live_->SetTuning(position); });
    connect(live_, &preferences::LiveSettings::Changed, this, [this](preferences::LiveSettings::What what) {
        if (what == preferences::LiveSettings::What::Preferences)
            app::startup::ApplySynthesizerPreferences(live_->Current());
        else if (what == preferences::LiveSettings::What::Tuning)
            UpdateStringTips();
    });
    preferences_ = new PreferencesCommand(*this, *live_);
    // A string click goes to the string player, which repeats it when asked.
    strings_ = new StringPlayer(*this, *live_, [this](int index) { return PlayString(static_cast<vb::Integer>(index)); });
    for (int i = 0; i < 6; ++i)
        connect(cmdNote[i], &XPButton::Click, this, [this, i] { strings_->Click(i); });
    UpdateStringTips();
    connect(cmdDefaults, &XPButton::Click, this, [this] { app::dispatch::RunOrReport([&] { cmdDefaults_Click(); }); });
    connect(cmdHelp, &XPButton::Click, this, [this] { app::dispatch::RunOrReport([&] { cmdHelp_Click(); }); });
    connect(cmbInst, qOverload<int>(&QComboBox::activated), this,
            [this] { app::dispatch::RunOrReport([&] { cmbInst_Click(); }); });
    connect(cmbTune, qOverload<int>(&QComboBox::activated), this,
            [this] { app::dispatch::RunOrReport([&] { cmbTune_Click(); }); });
}

void frmMain::UpdateStringTips() {
    // The notes the buttons play; before a tuning is applied (no MIDI
    // device, say), those of the tuning the list shows.
    std::array<int, 6> notes{};
    for (int i = 0; i < 6; ++i)
        notes[i] = CurrentNotes[i];
    if (std::all_of(notes.begin(), notes.end(), [](int n) { return n == 0; }))
        notes = live_->Strings();
    for (int i = 0; i < 6; ++i) {
        if (!cmdNote[i])
            continue;
        const QString key = QStringLiteral("Ctrl+%1").arg(i + 1);
        cmdNote[i]->setToolTip(notes[i] > 0 ? QString::fromStdString(tuning::NoteName(notes[i])) + " - " + key : key);
    }
}

void frmMain::paintEvent(QPaintEvent*) {
    layout_.PaintDecorations(*this);
}

// --- Window geometry, in twips -------------------------------------------

float frmMain::Left() const { return static_cast<float>(frameGeometry().x() * runtime::TwipsPerPixel()); }
float frmMain::Top() const { return static_cast<float>(frameGeometry().y() * runtime::TwipsPerPixel()); }
float frmMain::Width() const { return static_cast<float>(frameGeometry().width() * runtime::TwipsPerPixel()); }
float frmMain::Height() const { return static_cast<float>(frameGeometry().height() * runtime::TwipsPerPixel()); }

namespace {
int TwipsToPixels(float twips) {
    const double pixels = std::nearbyint(twips / runtime::TwipsPerPixel());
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
        app::dispatch::RunOrReport([this] { Load(); });
        if (unloaded_)
            return;  // the session ended while the window loaded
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
    placeCheck_ = PlaceCheck::Centre;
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
        windowing::MsgBox("Error connecting to MIDI Mapper device", windowing::vbOKOnly | windowing::vbCritical,
                         "Critical Error");
    }
}

void frmMain::QueryUnload() {
    unloaded_ = true;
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

// --- The window's place ----------------------------------------------------

namespace {
app::window_place::Rect ToRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
}  // namespace

void frmMain::KeepOnScreen() {
    std::vector<app::window_place::Rect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.push_back(ToRect(screen->availableGeometry()));
    // Once shown, the frame as the window system last told it (the widget's
    // own frame rectangle can lag behind it just after showing).
    const QRect frame = isVisible() && windowHandle() ? geometry().marginsAdded(windowHandle()->frameMargins())
                                                      : frameGeometry();
    const app::window_place::Rect now = ToRect(frame);
    const app::window_place::Rect placed = app::window_place::KeepOnScreen(now, areas);
    if (!(placed == now))
        move(placed.left, placed.top);
}

void frmMain::PlaceWithFrame() {
    const PlaceCheck check = placeCheck_;
    placeCheck_ = PlaceCheck::None;
    if (check == PlaceCheck::Centre) {
        const ModMain::Screen screen;
        ModMain::CenterHorizontally(*this, screen);
        ModMain::CenterVertically(*this, screen);
    } else if (check == PlaceCheck::KeepOnScreen) {
        RunOrSkip([this] { KeepOnScreen(); });
    }
}

void frmMain::PlaceOnceFramed() {
    // The window system frames the window when it is first shown, at once or
    // a moment later; the place chosen at loading is checked again as soon
    // as the frame's size is known.
    if (placeCheck_ != PlaceCheck::None && loaded_ && isVisible() && windowHandle() &&
        !windowHandle()->frameMargins().isNull())
        PlaceWithFrame();
}

void frmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    PlaceOnceFramed();
}

void frmMain::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    PlaceOnceFramed();
}

bool frmMain::FilterComposedText(QInputMethodEvent& event) {
    // Only what the key filter lets through as typed characters may enter the
    // box; text composed by dead keys or an input method gets the same rule.
    auto passes = [this](QChar c) {
        vb::Integer code = static_cast<vb::Integer>(c.unicode() <= 0x7FFF ? c.unicode() : -1);
        if (code == 8 || c.isSurrogate())
            return false;  // a Backspace as composed text would be a character in the box
        app::dispatch::RunOrReport([&] { txtDur_KeyPress(code); });
        return code != 0;
    };
    QString commit;
    for (const QChar c : event.commitString())
        if (passes(c))
            commit += c;
    const QString& preedit = event.preeditString();
    const bool preeditPasses = std::all_of(preedit.begin(), preedit.end(), passes);
    if (commit == event.commitString() && preeditPasses)
        return false;
    QInputMethodEvent filtered(preeditPasses ? preedit : QString(),
                               preeditPasses ? event.attributes() : QList<QInputMethodEvent::Attribute>());
    filtered.setCommitString(commit, event.replacementStart(), event.replacementLength());
    QCoreApplication::sendEvent(txtDur, &filtered);
    return true;
}

void frmMain::closeEvent(QCloseEvent* event) {
    app::dispatch::RunOrReport([this] { QueryUnload(); });
    event->accept();  // a close is never cancelled
}

// --- Catalogues ------------------------------------------------------------

void frmMain::FillTunings() {
    cmbTune->clear();
    for (int entry = 1; entry <= TuningTable::Count; ++entry)
        cmbTune->addItem(QString::fromStdString(Tunings(entry).Name));
    RunOrSkip([this] {
        runtime::SetListText(*cmbTune, runtime::ListItem(*cmbTune, app::settings_keys::kTuning.defaultItem));
    });
}

void frmMain::FillInstruments() {
    cmbInst->clear();
    for (const char* name : app::instruments::DisplayNames)
        cmbInst->addItem(QString::fromUtf8(name));
    RunOrSkip([this] {
        runtime::SetListText(*cmbInst, runtime::ListItem(*cmbInst, app::settings_keys::kInstrument.defaultItem));
    });
}

void frmMain::cmbTune_Click() {
    const vb::Integer position = runtime::ListIndex(*cmbTune);
    if (!(vb::Add(position, vb::Integer{1}) > 0))
        return;
    const TuningRecord& tuning = Tunings(position + 1);
    for (int i = 0; i < 6; ++i)
        CurrentNotes[i] = tuning.Notes[i];
    UpdateStringTips();
}

void frmMain::cmbInst_Click() {
    const vb::Integer program = vb::ToInteger(app::instruments::GetInstrumentNumber(runtime::ListText(*cmbInst)));
    MidiOut().Instrument(program);
}

// --- String buttons and the note duration ---------------------------------

void frmMain::cmdNote_Click(vb::Integer index) {
    PlayString(index);
}

std::optional<vb::Integer> frmMain::PlayString(vb::Integer index) {
    const app::note_duration::Duration duration = app::note_duration::Read(txtDur->text().toStdString());
    if (duration.kind == app::note_duration::Duration::Kind::Empty) {
        windowing::MsgBox("Enter a note duration in seconds", windowing::vbOKOnly | windowing::vbCritical,
                         "Note Duration Required");
        txtDur->setFocus();
        return std::nullopt;
    }
    if (duration.kind == app::note_duration::Duration::Kind::NotNumeric) {
        windowing::MsgBox("Enter a numeric value for the note duration", windowing::vbOKOnly | windowing::vbCritical,
                         "Invalid Note Duration");
        txtDur->setFocus();
        txtDur->setSelection(0, static_cast<int>(txtDur->text().size()));
        return std::nullopt;
    }
    MIDILib& midi = MidiOut();
    if (index < 0 || index > 5)
        throw std::out_of_range("Subscript out of range");
    midi.PlayNote(CurrentNotes[index], duration.seconds);
    return duration.seconds;
}

void frmMain::txtDur_KeyPress(vb::Integer& KeyAscii) {
    if (KeyAscii == 8)
        return;
    const std::string typed(1, static_cast<char>(KeyAscii));
    if (KeyAscii < 0 || KeyAscii > 127 || !runtime::IsNumeric(typed))
        KeyAscii = 0;
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtDur && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Not typed into the box: arrows, focus moves, and Delete with any
        // modifier (which the toolkit gives the text DEL on X11 and Wayland,
        // yet which edits the box as in any text box).
        if (text.isEmpty() || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
            key->key() == Qt::Key_Delete)
            return false;
        // Backspace types 8; a character outside 16 bits can never be a digit.
        vb::Integer code = key->key() == Qt::Key_Backspace ? 8
                           : text.size() == 1          ? static_cast<vb::Integer>(text[0].unicode())
                                                       : vb::Integer{-1};
        app::dispatch::RunOrReport([&] { txtDur_KeyPress(code); });
        return code == 0;
    }
    if (watched == txtDur && event->type() == QEvent::InputMethod)
        return FilterComposedText(*static_cast<QInputMethodEvent*>(event));
    const bool mouseButton = event->type() == QEvent::MouseButtonPress ||
                             event->type() == QEvent::MouseButtonDblClick ||
                             event->type() == QEvent::MouseButtonRelease;
    if ((watched == Image1 || watched == Label2) && mouseButton) {
        // Click: the left button pressed and released on the same control.
        // A double click's second press arrives as a double-click event and
        // arms nothing, so one click opens one page.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton)
                bannerPressed_ = watched;
            break;
        case QEvent::MouseButtonDblClick:
            bannerPressed_ = nullptr;
            break;
        case QEvent::MouseButtonRelease:
            if (mouse->button() == Qt::LeftButton) {
                const bool click = bannerPressed_ == watched &&
                                   static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
                bannerPressed_ = nullptr;
                if (click && watched == Image1)
                    Image1_Click();
                else if (click)
                    Label2_Click();
            }
            break;
        default:
            break;
        }
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

// --- Settings and Load Defaults -------------------------------------------

void frmMain::SaveSettings() {
    using namespace app::settings_keys;
    const char separator = DecimalSeparator();
    // Where the window system neither tells nor takes a window's place
    // (Wayland), the window's Left and Top are made up: the stored place is
    // kept for a run where it counts.
    if (windowing::GlobalPositionsKnown()) {
        WriteSetting(kLeft, runtime::SingleToText(Left(), separator));
        WriteSetting(kTop, runtime::SingleToText(Top(), separator));
    }
    WriteSetting(kWindowState, std::to_string(WindowState()));
    WriteSetting(kInstrument, runtime::ListText(*cmbInst));
    WriteSetting(kTuning, runtime::ListText(*cmbTune));
    WriteSetting(kDuration, txtDur->text().toStdString());
    settings_.Flush();
}

void frmMain::LoadSettings() {
    // Each value is applied only if it passes its own check; a failing step
    // is passed over and the next one runs.
    using namespace app::settings_keys;
    std::string left, top, ws, instrument, tuning, duration;
    RunOrSkip([&] { left = ReadSetting(kLeft); });
    RunOrSkip([&] { top = ReadSetting(kTop); });
    RunOrSkip([&] { ws = ReadSetting(kWindowState); });
    RunOrSkip([&] { instrument = ReadSetting(kInstrument); });
    RunOrSkip([&] { tuning = ReadSetting(kTuning); });
    RunOrSkip([&] { duration = ReadSetting(kDuration); });

    // Positions are read with the separator they were written with.
    const char separator = DecimalSeparator();
    RunOrSkip([&] {
        if (!left.empty() && runtime::IsNumeric(left, separator)) {
            Left(ToSingle(runtime::Val(left, separator)));
            placeCheck_ = PlaceCheck::KeepOnScreen;
        }
    });
    RunOrSkip([&] {
        if (!top.empty() && runtime::IsNumeric(top, separator)) {
            Top(ToSingle(runtime::Val(top, separator)));
            placeCheck_ = PlaceCheck::KeepOnScreen;
        }
    });
    RunOrSkip([&] {
        if (placeCheck_ == PlaceCheck::KeepOnScreen)
            KeepOnScreen();
    });
    RunOrSkip([&] {
        if (!ws.empty() && runtime::IsNumeric(ws)) {
            const double value = runtime::Val(ws);
            if (value == 0 || value == 1)
                WindowState(vb::CInt(value));
        }
    });
    RunOrSkip([&] {
        if (!instrument.empty())
            runtime::SetListText(*cmbInst, instrument);
    });
    RunOrSkip([&] {
        if (!tuning.empty())
            runtime::SetListText(*cmbTune, tuning);
    });
    RunOrSkip([&] {
        const app::note_duration::Duration read = app::note_duration::Read(duration);
        if (read.kind == app::note_duration::Duration::Kind::Seconds && read.seconds > 0 &&
            QString::fromStdString(duration).size() < 2)
            txtDur->setText(QString::fromStdString(duration));
    });
}

std::string frmMain::ReadSetting(const app::settings_keys::Setting& setting) {
    return settings_.GetSetting(app::settings_keys::kApplication, setting.section, setting.key, "");
}

void frmMain::WriteSetting(const app::settings_keys::Setting& setting, const std::string& value) {
    settings_.SaveSetting(app::settings_keys::kApplication, setting.section, setting.key, value);
}

void frmMain::cmdDefaults_Click() {
    const int answer = windowing::MsgBox("Are you sure you want to load the default settings?",
                                        windowing::vbYesNo | windowing::vbQuestion, "Load Defaults");
    if (answer != windowing::vbYes)
        return;
    using namespace app::settings_keys;
    RunOrSkip([this] { runtime::SetListText(*cmbInst, runtime::ListItem(*cmbInst, kInstrument.defaultItem)); });
    RunOrSkip([this] { runtime::SetListText(*cmbTune, runtime::ListItem(*cmbTune, kTuning.defaultItem)); });
    RunOrSkip([this] { txtDur->setText(QString::fromUtf8(kDuration.defaultText)); });
    RunOrSkip([this] { cmbInst_Click(); });
    RunOrSkip([this] { cmbTune_Click(); });
}

// --- Banner links ------------------------------------------------------------

void frmMain::Image1_Click() {
    RunOrSkip([] { windowing::ShellOpen(kBannerPictureAddress); });
}

void frmMain::Label2_Click() {
    RunOrSkip([] { windowing::ShellOpen(kBannerTextAddress); });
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
        RunOrSkip([&] { path = runtime::ProgramFolder() + entry.file; });
        RunOrSkip([&] { runtime::Kill(path); });
        // Each file gets its own resource or nothing: a resource that cannot
        // be read never leaves the previous file's bytes to be written here.
        std::optional<std::vector<char>> bytes;
        RunOrSkip([&] { bytes = runtime::LoadResData(entry.resource, "CUSTOM"); });
        if (bytes)
            RunOrSkip([&] { runtime::WriteFileBytes(path, *bytes); });
    }
    RunOrSkip([this] { pump_.DoEvents(); });
    RunOrSkip([] { windowing::ShellOpen(runtime::ProgramFolder() + "/Help.html"); });
}
