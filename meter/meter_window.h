// The listening meter: the note heard, the nearest string of the tuning,
// a needle over +-50 cents with an in-tune zone, the figures in Hz and
// cents, and a strobe band whose stripes drift with the pitch's error, so
// that a fraction of a cent shows as a slow, steady movement.
//
// The capture runs while the window is shown and stops when it is hidden or
// closed; readings come from the capture thread and are shown on the
// window's own thread, which never waits on the audio.
#pragma once

#include "listener/listener.h"
#include "listener/notes.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <string>

class QLabel;

namespace meter {

class NeedleGauge;
class Readout;
class StrobeBand;

class MeterWindow : public QWidget {
    Q_OBJECT
public:
    explicit MeterWindow(QWidget* parent = nullptr);
    ~MeterWindow() override;

    // The strings to match, first (thinnest) to sixth, and what to call them.
    void SetStrings(const QString& instrument, const QString& tuning, const std::array<int, 6>& notes);
    // Frequency of A4 the cents are measured against.
    void SetReferencePitch(double hz);
    // The capture source (empty: the default input); takes effect at the
    // next start.
    void SetSource(const std::string& source);

    bool Listening() const;

    // What the window shows for a reading or a failure (window thread).
    void ShowReading(const listener::PitchReading& reading);
    void ShowFailure(const QString& why);

    // The figures as shown, for tests.
    QString NoteText() const;
    QString StringText() const;
    QString FiguresText() const;
    QString StatusText() const;
    double NeedleCents() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void StartListening();
    void StopListening();
    void UpdateStrings();
    void Highlight(int string, bool inTune);
    void UpdateNeedle(double cents, bool heard);

    listener::Listener listener_;
    std::string source_;
    double referenceHz_ = listener::kDefaultReferenceHz;
    std::array<int, 6> notes_{};
    QString instrument_, tuning_;
    double lastHz_ = 0;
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
    std::array<QLabel*, 6> strings_{};
    QLabel* status_ = nullptr;
    NeedleGauge* gauge_ = nullptr;
    StrobeBand* strobe_ = nullptr;
};

}  // namespace meter
