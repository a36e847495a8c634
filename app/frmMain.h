// SPDX-License-Identifier: GPL-3.0-or-later
// The tuner's one window: the instrument and tuning lists, the note
// duration, the six string buttons, Load Defaults and the banner.
#pragma once

#include "app/FormLayout.h"
#include "app/preferences_command.h"
#include "app/string_player.h"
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
#include <optional>

class QComboBox;
class QInputMethodEvent;
class QLabel;
class QLineEdit;
class XPButton;

class frmMain : public QWidget {
    Q_OBJECT
public:
    // The window follows `live`; without one it follows the program's own
    // live settings when `settings` is the user's store, and otherwise
    // live settings of its own, read from `settings`.
    explicit frmMain(runtime::SettingsStore& settings = runtime::UserSettings(),
                     runtime::Clock& clock = runtime::SystemClock(),
                     runtime::EventPump& pump = runtime::QtEventPump(),
                     preferences::LiveSettings* live = nullptr);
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
    // What the click does, telling the whole seconds the note was held for,
    // or nothing when the duration was refused and nothing played.
    std::optional<vb::Integer> PlayString(vb::Integer index);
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

    // The settings the window runs on, shared with the meter and the
    // synthesizer (preferences/live_settings.h).
    preferences::LiveSettings& Live() { return *live_; }
    // Sounding the strings: clicks, Ctrl+1..6, Esc, repeating.
    StringPlayer& Strings() { return *strings_; }
    // The "Preferences..." command.
    PreferencesCommand& Preferences() { return *preferences_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    // Each string button's tip names the note it plays and its key.
    void UpdateStringTips();
    std::string ReadSetting(const app::settings_keys::Setting& setting);
    void WriteSetting(const app::settings_keys::Setting& setting, const std::string& value);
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

    runtime::SettingsStore& settings_;
    runtime::Clock& clock_;
    runtime::EventPump& pump_;
    FormLayout layout_;
    std::unique_ptr<MIDILib> midiOut_;
    preferences::LiveSettings* live_ = nullptr;   // the program's, or a child of the window
    StringPlayer* strings_ = nullptr;             // a child of the window
    PreferencesCommand* preferences_ = nullptr;   // a child of the window
    bool loaded_ = false;
    bool unloaded_ = false;
    PlaceCheck placeCheck_ = PlaceCheck::None;
    QObject* bannerPressed_ = nullptr;  // the banner control the left button went down on
};
