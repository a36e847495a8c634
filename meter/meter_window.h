// SPDX-License-Identifier: GPL-3.0-or-later
// The listening meter: the note heard, the nearest string of the tuning,
// a needle over +-50 cents with an in-tune zone, the figures in Hz and
// cents, and a strobe band whose stripes drift with the pitch's error, so
// that a fraction of a cent shows as a slow, steady movement.
//
// The capture runs while the window is shown and stops when it is hidden or
// closed; readings and the input's level come from the capture thread and
// are shown on the window's own thread, which never waits on the audio.
// When the sound stops, the pitch the string settled on stays, marked as
// held, until the next note.
#pragma once

#include "listener/audio_sources.h"
#include "listener/listener.h"
#include "listener/notes.h"
#include "listener/strum_detector.h"
#include "preferences/live_settings.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace meter {

class NeedleGauge;
class Readout;
class StringButton;
class StrobeBand;

class MeterWindow : public QWidget {
    Q_OBJECT
public:
    explicit MeterWindow(QWidget* parent = nullptr);
    ~MeterWindow() override;

    // Takes the sound, the tuning, the reference pitch and the input from
    // `live` (which must outlive the window) from now on, as they change;
    // an input chosen in the window is stored there.
    void Follow(preferences::LiveSettings& live);
    // Without live settings to follow: the strings to match, first
    // (thinnest) to sixth, and what to call them; the frequency of A4 the
    // cents are measured against.
    void SetStrings(const QString& instrument, const QString& tuning, const std::array<int, 6>& notes);
    void SetReferencePitch(double hz);
    double ReferencePitch() const;
    // The capture source (empty: the default input), for this window only:
    // it takes the place of the live settings' input, and takes effect at
    // once.
    void SetSource(const std::string& source);
    // The source captured from (empty: the default input).
    std::string Source() const;

    bool Listening() const;

    // What the window shows for a reading or a failure (window thread).
    void ShowReading(const listener::PitchReading& reading);
    // Every string at once: the six lanes, shown on their own when a strum
    // is heard and given back to the needle when a single string is.
    void ShowStrum(const listener::StrumReading& reading);
    void ShowFailure(const QString& why);
    // The loudest sample of a capture block, in dB of full scale (minus
    // infinity: every sample zero, as a dead or muted input gives).
    void ShowLevel(double peakDb);
    // The audio server's sources for the input list (window thread).
    void ShowSources(const listener::SourceList& sources);

    // The figures as shown, for tests.
    QString NoteText() const;
    QString StringText() const;
    QString FiguresText() const;
    QString StatusText() const;
    QString LevelText() const;
    double NeedleCents() const;
    // Whether the figures show a held value, and its cents (NAN: none).
    bool Held() const;
    double HeldCents() const;
    bool ShowsLanes() const;
    // Lane `index` (0 the first string) as shown: note, cents or "not heard".
    QString LaneText(int index) const;
    // At least what either view needs, the lanes' too while the needle
    // shows: a strum never widens the window past where it was placed.
    QSize minimumSizeHint() const override;

signals:
    // The user asked to hear string `index` (0 the first string): a click
    // on its lane or on its name under the needle, or Ctrl+1..6.
    void SoundString(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void StartListening();
    void StopListening();
    void StartCapture();
    void RestartCapture();
    void ListSources();
    void ChooseSource(int index);
    void ShowSourceChoice();
    void ShowStatusLine();
    void Show(bool heard);
    void UpdateStrings();
    void ShowAgain();
    std::array<int, 6> Notes() const;
    void Highlight(int string, bool inTune);
    void UpdateNeedle(double cents, bool heard);

    void ShowLanes(bool lanes);

    listener::Capture capture_;
    std::string source_;
    preferences::LiveSettings* live_ = nullptr;
    // Used only without live settings.
    double referenceHz_ = listener::kDefaultReferenceHz;
    std::array<int, 6> notes_{};
    QString instrument_, tuning_;
    double lastHz_ = 0;
    // The readings of the note heard, for the value held when it stops.
    std::vector<double> noteReadings_;
    bool held_ = false;
    int silentReadings_ = 0;
    bool listening_ = false;
    unsigned run_ = 0;  // counts starts and stops of the capture
    int highlighted_ = -1;
    QElapsedTimer textClock_;  // since the figures last changed
    bool highlightedInTune_ = false;

    Readout* note_ = nullptr;
    Readout* figures_ = nullptr;
    Readout* string_ = nullptr;
    QLabel* tuningLine_ = nullptr;
    std::array<StringButton*, 6> strings_{};
    QLabel* status_ = nullptr;
    QProgressBar* level_ = nullptr;
    int levelShown_ = 1;  // whole dB; 1: nothing shown yet
    QComboBox* input_ = nullptr;
    listener::SourceList sources_;
    bool sourceChosenHere_ = false;
    unsigned sourceQueries_ = 0;
    QWidget* lanes_ = nullptr;
    std::array<QPushButton*, 6> lane_{};
    bool showsLanes_ = false;
    int singleReadings_ = 0;  // in a row, while the lanes show
    NeedleGauge* gauge_ = nullptr;
    StrobeBand* strobe_ = nullptr;
};

}  // namespace meter
