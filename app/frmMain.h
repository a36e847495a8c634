// The tuner's one window: the instrument and tuning lists, the note
// duration, the six string buttons, Load Defaults and the banner.
#pragma once

#include "app/FormLayout.h"
#include "app/settings_keys.h"
#include "app/Tunings.h"
#include "midi/MIDILib.h"
#include "runtime/clock.h"
#include "runtime/event_pump.h"
#include "runtime/settings_store.h"
#include "runtime/vb.h"

#include <QWidget>

#include <array>
#include <memory>

class QComboBox;
class QInputMethodEvent;
class QLabel;
class QLineEdit;
class XPButton;
class PreferencesHook;

class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(platform::SettingsStore& settings = platform::UserSettings(),
                     platform::Clock& clock = platform::SystemClock(),
                     platform::EventPump& pump = platform::QtEventPump());
    ~frmMain() override;

    // Shows the window modeless; the first call runs Load before showing it.
    void Show();

    // Outer position and size in twips, and the window state
    // (0 normal, 1 minimised, 2 maximised).
    float Left() const;
    void Left(float twips);
    float Top() const;
    void Top(float twips);
    float Width() const;
    float Height() const;
    vb::Integer WindowState() const;
    void WindowState(vb::Integer state);

    // The window's MIDI device, created on first use.
    MIDILib& MidiOut();

    // Start-up and close.
    void Load();
    void QueryUnload();
    // Whether QueryUnload has run: the settings are saved, the device closed.
    bool Unloaded() const { return unloaded_; }

    // Catalogues.
    void FillTunings();
    void FillInstruments();
    void cmbTune_Click();
    void cmbInst_Click();

    // String buttons and the note duration.
    void cmdNote_Click(vb::Integer index);
    void txtDur_KeyPress(vb::Integer& KeyAscii);

    // Settings and Load Defaults.
    void SaveSettings();
    void LoadSettings();
    void cmdDefaults_Click();

    // Banner links.
    void Image1_Click();
    void Label2_Click();

    // The hidden Help button: writes the help page and its figures next to
    // the program and opens the page.
    void cmdHelp_Click();
    void ShowHelp();

    TuningTable Tunings;
    std::array<NoteNumber, 6> CurrentNotes{};

    // The controls, as the layout describes them.
    QComboBox* cmbInst = nullptr;
    QComboBox* cmbTune = nullptr;
    QLineEdit* txtDur = nullptr;
    std::array<XPButton*, 6> cmdNote{};
    XPButton* cmdDefaults = nullptr;
    XPButton* cmdHelp = nullptr;
    std::array<QLabel*, 6> picString{};
    QLabel* picNeck = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label2 = nullptr;
    std::array<QLabel*, 3> lblDisplay{};
    std::array<QLabel*, 3> imgDisplay{};

    const FormLayout& Layout() const { return layout_; }

    // The preferences, the string keys and repeating (app/preferences_hook.h).
    PreferencesHook& Preferences() { return *preferences_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    std::string ReadSetting(const settings_keys::Setting& setting);
    void WriteSetting(const settings_keys::Setting& setting, const std::string& value);
    // Lets composed text (dead keys, input methods) into the duration box
    // only as far as the key filter would; true when the event was replaced.
    bool FilterComposedText(QInputMethodEvent& event);

    // The window's place. Centring and a restored place are decided before
    // the window has its frame; once the window system tells the frame's
    // size, a centred window is centred again, frame included, and a
    // restored place is checked again to lie wholly on a screen.
    enum class PlaceCheck { None, Centre, KeepOnScreen };
    void KeepOnScreen();
    void PlaceWithFrame();
    void PlaceOnceFramed();

    platform::SettingsStore& settings_;
    platform::Clock& clock_;
    platform::EventPump& pump_;
    FormLayout layout_;
    std::unique_ptr<MIDILib> midiOut_;
    PreferencesHook* preferences_ = nullptr;  // a child of the window
    bool loaded_ = false;
    bool unloaded_ = false;
    PlaceCheck placeCheck_ = PlaceCheck::None;
    QObject* bannerPressed_ = nullptr;  // the banner control the left button went down on
};
