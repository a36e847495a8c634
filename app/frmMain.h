// The tuner's one window: the instrument and tuning lists, the note
// duration, the six string buttons, Load Defaults and the banner.
#pragma once

#include "app/Tunings.h"
#include "midi/MIDILib.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/settings_store.h"
#include "platform/vb.h"

#include <QWidget>

#include <array>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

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

    TuningTable Tunings;
    std::array<NoteNumber, 6> CurrentNotes{};

    QComboBox* cmbInst = nullptr;
    QComboBox* cmbTune = nullptr;
    QLineEdit* txtDur = nullptr;
    std::array<QPushButton*, 6> cmdNote{};
    QPushButton* cmdDefaults = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label2 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    QRect Twips(int left, int top, int width, int height) const;

    platform::SettingsStore& settings_;
    platform::Clock& clock_;
    platform::EventPump& pump_;
    std::unique_ptr<MIDILib> midiOut_;
    bool loaded_ = false;
};
