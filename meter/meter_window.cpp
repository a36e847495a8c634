// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/meter_window.h"

#include "listener/input_level.h"
#include "listener/notes.h"
#include "meter/meter_widgets.h"
#include "meter/settled_pitch.h"
#include "meter/string_match.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace meter {

namespace {

// After this many readings without a pitch (about half a second) the last
// note is cleared.
constexpr int kReadingsKept = 12;
constexpr qint64 kTextIntervalMs = 120;
// A held value shows after this many readings without a pitch (a single
// one missing in a ringing string is not its end).
constexpr int kSilentToHold = 2;
// The readings of a note kept for the value held when it stops: the last
// twenty seconds or so.
constexpr std::size_t kNoteReadingsKept = 480;
// The level bar's scale, dB of full scale.
constexpr int kLevelFloorDb = -80;
// The sources' list is asked for at most this long.
constexpr int kSourcesTimeoutMs = 3000;

QString Signed(double value, int decimals) {
    double rounded = std::round(value * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
    if (rounded == 0)
        rounded = 0;
    return (rounded >= 0 ? QStringLiteral("+") : QString()) + QString::number(rounded, 'f', decimals);
}

// A single string heard this many readings in a row (about 0.3 s) gives the
// window back to the needle.
constexpr int kSingleReadingsToNeedle = 3;
// Within this many cents a lane shows in tune.
constexpr double kLaneInTuneCents = 3.0;

QString Ordinal(int string) {
    static const char* const kNames[] = {"", "1st", "2nd", "3rd", "4th", "5th", "6th"};
    return QString::fromLatin1(kNames[string]);
}

// A screen reader finds the meter as a window of its own (a plain widget
// with a parent would be read as a part of the main window).
QAccessibleInterface* MeterAccessible(const QString&, QObject* object) {
    if (auto* meter = qobject_cast<MeterWindow*>(object))
        return new QAccessibleWidget(meter, QAccessible::Window);
    return nullptr;
}

}  // namespace

MeterWindow::MeterWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    static const bool presented = (QAccessible::installFactory(MeterAccessible), true);
    (void)presented;
    setWindowTitle(tr("Strumlight - Listen"));
    setAttribute(Qt::WA_QuitOnClose, false);

    // The figures change several times a second: lines of a fixed size,
    // so that a change repaints the line and nothing else.
    note_ = new Readout(QStringLiteral("G#8"), Qt::AlignCenter, this);
    QFont big = note_->font();
    big.setPointSizeF(big.pointSizeF() * 3.2);
    big.setBold(true);
    note_->setFont(big);
    note_->setMinimumWidth(130);
    note_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    note_->SetText(QStringLiteral("-"));

    figures_ = new Readout(QStringLiteral("0000.000 Hz   +00.00 cents   held"), Qt::AlignLeft, this);
    QFont mid = figures_->font();
    mid.setPointSizeF(mid.pointSizeF() * 1.4);
    figures_->setFont(mid);
    string_ = new Readout(QStringLiteral("6th string (G#8): -0000.0 cents"), Qt::AlignLeft, this);
    tuningLine_ = new QLabel(this);
    tuningLine_->setTextFormat(Qt::PlainText);
    tuningLine_->setWordWrap(true);  // a narrow meter beside a wide main window
    auto* side = new QVBoxLayout;
    side->addWidget(figures_);
    side->addWidget(string_);
    side->addWidget(tuningLine_);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(note_);
    top->addLayout(side, 1);

    // The six strings' names, thickest first; a click sounds the string's
    // reference, as a click on its lane does.
    auto* row = new QHBoxLayout;
    for (int i = 5; i >= 0; --i) {
        strings_[i] = new StringButton(this);
        strings_[i]->setMinimumWidth(48);
        strings_[i]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(strings_[i], &StringButton::clicked, this, [this, i] { emit SoundString(i); });
        row->addWidget(strings_[i]);
    }

    gauge_ = new NeedleGauge(this);
    strobe_ = new StrobeBand(this);
    // While a pitch is heard, whatever a reading changed is drawn with the
    // strobe's next frame: one drawing of the window a frame.
    connect(strobe_, &StrobeBand::Ticked, this, [this] {
        gauge_->Flush();
        note_->Flush();
        figures_->Flush();
        string_->Flush();
    });
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);

    // The six lanes, thickest string first; a click sounds the string's
    // reference, as Ctrl+1..6 (the first string to the sixth) do.
    lanes_ = new QWidget(this);
    auto* laneRow = new QHBoxLayout(lanes_);
    laneRow->setContentsMargins(0, 0, 0, 0);
    laneRow->setSpacing(4);
    // A lane is as wide as its widest line needs, so that six fit where the
    // needle's view does.
    QFont laneFont = font();
    laneFont.setPointSizeF(laneFont.pointSizeF() * 1.2);
    const QFontMetrics laneMetrics(laneFont);
    int widest = 0;
    for (const QString& line : {tr("heard"), tr("cents"), QStringLiteral("-99.9"), QStringLiteral("C#4")})
        widest = std::max(widest, laneMetrics.horizontalAdvance(line));
    const int laneWidth = widest + 2 * style()->pixelMetric(QStyle::PM_ButtonMargin) + 2;
    for (int i = 5; i >= 0; --i) {
        lane_[i] = new QPushButton(lanes_);
        lane_[i]->setFont(laneFont);
        lane_[i]->setMinimumSize(laneWidth, 150);
        lane_[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        lane_[i]->setFocusPolicy(Qt::NoFocus);
        connect(lane_[i], &QPushButton::clicked, this, [this, i] { emit SoundString(i); });
        laneRow->addWidget(lane_[i]);
        auto* key = new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)), this);
        connect(key, &QShortcut::activated, this, [this, i] { emit SoundString(i); });
    }
    lanes_->hide();
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    // How loud the input is: a dead or muted input (nothing but zeros) is
    // told from a quiet room.
    level_ = new QProgressBar(this);
    level_->setRange(kLevelFloorDb, 0);
    level_->setValue(kLevelFloorDb);
    level_->setTextVisible(true);
    level_->setFormat(tr("Input: not listening"));
    level_->setAccessibleName(tr("Input level"));
    level_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Where to listen: the audio server's sources, the default input first.
    input_ = new QComboBox(this);
    input_->setAccessibleName(tr("Input"));
    input_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    input_->setMinimumContentsLength(16);
    input_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(input_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { ChooseSource(index); });
    auto* inputLabel = new QLabel(tr("&Input:"), this);
    inputLabel->setBuddy(input_);
    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(inputLabel);
    inputRow->addWidget(input_, 2);
    inputRow->addWidget(level_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(gauge_, 1);
    layout->addWidget(strobe_);
    layout->addLayout(row);
    layout->addWidget(lanes_, 1);
    layout->addLayout(inputRow);
    layout->addWidget(status_);
    resize(460, 430);
    ShowReading(listener::PitchReading());
    ShowStrum(listener::StrumReading());
    UpdateStrings();
    ShowSourceChoice();
}

MeterWindow::~MeterWindow() { StopListening(); }

void MeterWindow::SetStrings(const QString& instrument, const QString& tuning, const std::array<int, 6>& notes) {
    instrument_ = instrument;
    tuning_ = tuning;
    notes_ = notes;
    UpdateStrings();
    ShowAgain();
}

void MeterWindow::SetReferencePitch(double hz) {
    if (hz > 0)
        referenceHz_ = hz;
    ShowAgain();
}

void MeterWindow::Follow(preferences::LiveSettings& live) {
    live_ = &live;
    connect(&live, &preferences::LiveSettings::Changed, this, [this](preferences::LiveSettings::What what) {
        if (what == preferences::LiveSettings::What::Input) {
            // Another input: listened to at once (unless this window was
            // given one of its own).
            ShowSourceChoice();
            if (isVisible() && !sourceChosenHere_)
                RestartCapture();
            return;
        }
        UpdateStrings();
        ShowAgain();
        // The strum detector listens for the strings of one tuning at one
        // reference pitch: it starts again with the new ones. What is shown
        // stays, measured again against the new ones above.
        if (listening_ && what != preferences::LiveSettings::What::Sound)
            RestartCapture();
    });
    ShowSourceChoice();
    UpdateStrings();
    ShowAgain();
}

double MeterWindow::ReferencePitch() const { return live_ ? live_->ReferencePitchHz() : referenceHz_; }

std::array<int, 6> MeterWindow::Notes() const { return live_ ? live_->Strings() : notes_; }

void MeterWindow::ShowAgain() {
    // The last pitch heard, measured against what changed.
    if (lastHz_ > 0) {
        textClock_.invalidate();
        Show(!held_ && silentReadings_ == 0);
    }
}

void MeterWindow::SetSource(const std::string& source) {
    if (source == source_)
        return;
    source_ = source;
    sourceChosenHere_ = !source.empty();
    ShowSourceChoice();
    if (isVisible())
        RestartCapture();
}

std::string MeterWindow::Source() const {
    if (sourceChosenHere_ || !live_)
        return source_;
    return live_->Input();
}

bool MeterWindow::Listening() const { return listening_; }

void MeterWindow::UpdateStrings() {
    const QString tuning = live_ ? QString::fromStdString(live_->TuningName()) : tuning_;
    const QString instrument = live_ ? QString::fromStdString(live_->SoundName()) : instrument_;
    tuningLine_->setText(tuning.isEmpty() ? QString() : tuning + QStringLiteral(", ") + instrument);
    const std::array<int, 6> notes = Notes();
    for (int i = 0; i < 6; ++i) {
        const QString note = notes[i] > 0 ? QString::fromStdString(listener::NoteName(notes[i])) : QString();
        strings_[i]->setText(note);
        strings_[i]->setAccessibleName(tr("%1 string %2").arg(Ordinal(i + 1), note));
        strings_[i]->setToolTip(tr("Sound the %1 string's reference (Ctrl+%2)").arg(Ordinal(i + 1)).arg(i + 1));
        strings_[i]->setAccessibleDescription(strings_[i]->toolTip());
    }
    ShowStrum(listener::StrumReading());
}

void MeterWindow::ShowStrum(const listener::StrumReading& reading) {
    const std::array<int, 6> notes = Notes();
    for (int i = 0; i < 6; ++i) {
        const listener::StringPitch& string = reading.strings[i];
        const QString note = notes[i] > 0 ? QString::fromStdString(listener::NoteName(notes[i])) : QStringLiteral("-");
        QString text = QStringLiteral("%1\n%2\n").arg(i + 1).arg(note);
        QString style;
        if (string.heard) {
            text += tr("%1\ncents").arg(Signed(string.cents, 1));
            style = std::fabs(string.cents) <= kLaneInTuneCents ? QStringLiteral("background: #8fd48f;")
                                                                 : QStringLiteral("background: #f3c47a;");
        } else {
            text += tr("not\nheard");
            style = QStringLiteral("color: #808080;");
        }
        if (lane_[i]->text() != text)
            lane_[i]->setText(text);
        if (lane_[i]->styleSheet() != style)
            lane_[i]->setStyleSheet(style);
    }
    // A strum takes the window to the lanes; a single string, heard a few
    // readings in a row, gives it back to the needle; silence changes nothing.
    switch (listener::Classify(reading)) {
    case listener::Texture::Strum:
        singleReadings_ = 0;
        ShowLanes(true);
        break;
    case listener::Texture::Single:
        if (++singleReadings_ >= kSingleReadingsToNeedle)
            ShowLanes(false);
        break;
    case listener::Texture::Silence:
        break;
    }
}

void MeterWindow::ShowLanes(bool lanes) {
    if (lanes == showsLanes_)
        return;
    showsLanes_ = lanes;
    // The single string's note and figures say nothing of a strum.
    note_->setVisible(!lanes);
    figures_->setVisible(!lanes);
    string_->setVisible(!lanes);
    gauge_->setVisible(!lanes);
    strobe_->setVisible(!lanes);
    for (StringButton* string : strings_)
        string->setVisible(!lanes);
    lanes_->setVisible(lanes);
}

bool MeterWindow::ShowsLanes() const { return showsLanes_; }

QSize MeterWindow::minimumSizeHint() const {
    QSize least = QWidget::minimumSizeHint();
    if (!showsLanes_ && layout() != nullptr) {
        const QMargins margins = layout()->contentsMargins();
        least.setWidth(std::max(least.width(), lanes_->minimumSizeHint().width() + margins.left() + margins.right()));
    }
    return least;
}

QString MeterWindow::LaneText(int index) const {
    return index >= 0 && index < 6 ? lane_[index]->text().replace('\n', ' ') : QString();
}

void MeterWindow::ShowReading(const listener::PitchReading& reading) {
    const bool heard = reading.hz > 0;
    if (heard) {
        // After a silence: a new note (a dropout of a reading or a few
        // goes on with the same one).
        if (silentReadings_ > kReadingsKept)
            noteReadings_.clear();
        held_ = false;
        silentReadings_ = 0;
        lastHz_ = reading.hz;
        if (noteReadings_.size() >= kNoteReadingsKept)
            noteReadings_.erase(noteReadings_.begin(), noteReadings_.begin() + kNoteReadingsKept / 4);
        noteReadings_.push_back(reading.hz);
    } else {
        ++silentReadings_;
        if (!held_ && silentReadings_ >= kSilentToHold && !noteReadings_.empty()) {
            // The sound stopped: the pitch it settled on stays, held, until
            // the next note; without a steady stretch (a pluck too short to
            // measure) the last reading stays a moment, greyed.
            const SettledPitch settled = Settle(noteReadings_);
            if (settled.settled) {
                held_ = true;
                lastHz_ = settled.hz;
                textClock_.invalidate();
            }
        }
        if (!held_ && silentReadings_ > kReadingsKept) {
            lastHz_ = 0;
            noteReadings_.clear();
        }
    }
    Show(heard);
}

void MeterWindow::Show(bool heard) {
    const bool shown = lastHz_ > 0;
    if (!shown) {
        note_->SetText(QStringLiteral("-"));
        figures_->SetText(tr("No pitch heard"));
        string_->SetText(QString());
        gauge_->SetCents(0, false);
        strobe_->SetCents(0, false);
        Highlight(0, false);
        return;
    }
    const listener::NearestNote note = listener::Nearest(lastHz_, ReferencePitch());
    const QString name = QString::fromStdString(listener::NoteName(note.midiNote));
    // While the strobe runs, what changes is drawn with its frames.
    const bool deferred = heard && strobe_->Animating();
    // The needle and the strobe take every reading; the figures change at
    // most eight times a second (faster is unreadable, and costs drawing).
    const bool newNote = name != note_->Text();
    if (!newNote && textClock_.isValid() && textClock_.elapsed() < kTextIntervalMs && heard)
        return UpdateNeedle(note.cents, heard);
    textClock_.start();
    note_->SetText(name, !deferred);
    figures_->SetText(QStringLiteral("%1 Hz   %2 cents").arg(lastHz_, 0, 'f', 3).arg(Signed(note.cents, 2)) +
                          (held_ ? tr("   held") : QString()),
                      !deferred);
    // The last reading stays on the needle, greyed, while the string rings
    // out; the strobe stops at once.
    note_->SetColour(heard ? QColor() : QColor(150, 150, 150), !deferred);
    const StringMatch match = NearestString(lastHz_, Notes(), ReferencePitch());
    Highlight(match.string, InTune(match.cents, match.string == highlighted_ && highlightedInTune_));
    if (match.string == 0) {
        string_->SetText(QString(), !deferred);
    } else {
        string_->SetText(tr("%1 string (%2): %3 cents")
                             .arg(Ordinal(match.string))
                             .arg(QString::fromStdString(listener::NoteName(match.midiNote)))
                             .arg(Signed(match.cents, 1)),
                         !deferred);
    }
    // Last: the frame it may make draws all of the above.
    UpdateNeedle(note.cents, heard);
}

void MeterWindow::ShowFailure(const QString& why) {
    listening_ = false;
    levelShown_ = 1;
    level_->setValue(kLevelFloorDb);
    level_->setFormat(tr("Input: not listening"));
    status_->setText(why.isEmpty() ? tr("Capture failed.") : why.left(1).toUpper() + why.mid(1) + QStringLiteral("."));
    status_->setStyleSheet(QStringLiteral("color: #b00000;"));
    ShowReading(listener::PitchReading());
}

void MeterWindow::UpdateNeedle(double cents, bool heard) {
    // While the strobe runs, the needle moves with its frames (this
    // reading's frame, when it makes one).
    const bool animated = heard && strobe_->Animating();
    gauge_->SetCents(cents, heard, !animated);
    strobe_->SetCents(cents, heard);
}

void MeterWindow::Highlight(int string, bool inTune) {
    // Style sheets are costly to apply: only when the highlight changes.
    if (string == highlighted_ && inTune == highlightedInTune_)
        return;
    highlighted_ = string;
    highlightedInTune_ = inTune;
    for (int i = 0; i < 6; ++i)
        strings_[i]->setStyleSheet(string == i + 1 ? (inTune ? QStringLiteral("background: #8fd48f; font-weight: bold;")
                                                             : QStringLiteral("background: #f3c47a; font-weight: bold;"))
                                                   : QString());
}

QString MeterWindow::NoteText() const { return note_->Text(); }
QString MeterWindow::StringText() const { return string_->Text(); }
QString MeterWindow::FiguresText() const { return figures_->Text(); }
QString MeterWindow::StatusText() const { return status_->text(); }
QString MeterWindow::LevelText() const { return level_->text(); }
bool MeterWindow::Held() const { return held_ && lastHz_ > 0; }
double MeterWindow::HeldCents() const {
    return Held() ? listener::Nearest(lastHz_, ReferencePitch()).cents : NAN;
}
double MeterWindow::NeedleCents() const { return gauge_->Heard() ? gauge_->Cents() : NAN; }

void MeterWindow::StartListening() {
    if (listening_)
        return;
    listening_ = true;
    StartCapture();
    ListSources();
}

void MeterWindow::ShowStatusLine() {
    const std::string source = Source();
    status_->setStyleSheet(QString());
    status_->setText(source.empty() ? tr("Listening to the default input.")
                                    : tr("Listening to %1.").arg(QString::fromStdString(source)));
}

void MeterWindow::RestartCapture() {
    capture_.Stop();
    listening_ = true;
    StartCapture();
}

void MeterWindow::StartCapture() {
    ShowStatusLine();
    levelShown_ = 1;
    level_->setValue(kLevelFloorDb);
    level_->setFormat(tr("Input: waiting"));
    listener::CaptureOptions capture;
    capture.source = Source();
    // Handed over to this window's thread; a window already gone drops them.
    // What was sent before the capture stopped, and arrives after, is
    // dropped: a closed meter shows no note.
    const unsigned run = ++run_;
    // One capture, two listeners: the single string's pitch and every
    // string of the tuning, both on the capture thread.
    auto pitch = std::make_shared<listener::PitchDetector>(capture.sampleRate, listener::DetectorOptions());
    auto strum = std::make_shared<listener::StrumDetector>(capture.sampleRate, Notes(), ReferencePitch());
    capture_.Start(
        capture,
        [this, run, pitch, strum](const float* samples, std::size_t count) {
            const double peak = listener::PeakDb(samples, count);
            QMetaObject::invokeMethod(
                this,
                [this, run, peak] {
                    if (run == run_)
                        ShowLevel(peak);
                },
                Qt::QueuedConnection);
            pitch->Push(samples, count, [this, run](const listener::PitchReading& reading) {
                QMetaObject::invokeMethod(
                    this,
                    [this, run, reading] {
                        if (run == run_)
                            ShowReading(reading);
                    },
                    Qt::QueuedConnection);
            });
            strum->Push(samples, count, [this, run](const listener::StrumReading& reading) {
                QMetaObject::invokeMethod(
                    this,
                    [this, run, reading] {
                        if (run == run_)
                            ShowStrum(reading);
                    },
                    Qt::QueuedConnection);
            });
        },
        [this, run](const std::string& why) {
            const QString text = QString::fromStdString(why);
            QMetaObject::invokeMethod(
                this,
                [this, run, text] {
                    if (run == run_)
                        ShowFailure(text);
                },
                Qt::QueuedConnection);
        });
}

void MeterWindow::StopListening() {
    capture_.Stop();
    ++run_;
    listening_ = false;
    silentReadings_ = kReadingsKept;
    held_ = false;
    noteReadings_.clear();
    ShowReading(listener::PitchReading());
    levelShown_ = 1;
    level_->setValue(kLevelFloorDb);
    level_->setFormat(tr("Input: not listening"));
}

void MeterWindow::ShowLevel(double peakDb) {
    // Whole decibels: the bar and its text change only when that does.
    const int db = std::isfinite(peakDb) ? std::clamp(static_cast<int>(std::lround(peakDb)), kLevelFloorDb - 1, 0)
                                         : kLevelFloorDb - 2;
    if (db == levelShown_)
        return;
    levelShown_ = db;
    level_->setValue(std::max(db, kLevelFloorDb));
    if (db == kLevelFloorDb - 2)
        level_->setFormat(tr("Input: no signal"));
    else if (db == kLevelFloorDb - 1)
        level_->setFormat(tr("Input: below %1 dBFS").arg(kLevelFloorDb));
    else
        level_->setFormat(tr("Input: %1 dBFS").arg(db));
    level_->setAccessibleDescription(level_->text());
}

void MeterWindow::ListSources() {
    // Asking the server may take a while: on a pooled thread (which the
    // application waits for as it ends, so the answer never meets an
    // application half gone), handed to this window's thread, and dropped
    // if the window has gone or a later question was asked.
    const unsigned query = ++sourceQueries_;
    QPointer<MeterWindow> window(this);
    QThreadPool::globalInstance()->start([window, query] {
        listener::SourceList list = listener::ListAudioSources(std::string(), kSourcesTimeoutMs);
        QMetaObject::invokeMethod(
            qApp,
            [window, query, list] {
                if (window && query == window->sourceQueries_)
                    window->ShowSources(list);
            },
            Qt::QueuedConnection);
    });
}

void MeterWindow::ShowSources(const listener::SourceList& sources) {
    sources_ = sources;
    ShowSourceChoice();
}

void MeterWindow::ShowSourceChoice() {
    const QSignalBlocker quiet(input_);
    input_->clear();
    input_->addItem(tr("Default input"), QString());
    for (const listener::AudioSource& source : sources_.sources) {
        QString text = QString::fromStdString(source.description.empty() ? source.name : source.description);
        if (source.monitor)
            text = tr("%1 (what it plays)").arg(text);
        input_->addItem(text, QString::fromStdString(source.name));
        input_->setItemData(input_->count() - 1, QString::fromStdString(source.name), Qt::ToolTipRole);
    }
    const QString chosen = QString::fromStdString(Source());
    int index = input_->findData(chosen);
    if (index < 0) {
        // Not (or not yet) among the server's sources: still the choice.
        input_->addItem(sources_.ok ? tr("%1 (not found)").arg(chosen) : chosen, chosen);
        index = input_->count() - 1;
    }
    input_->setCurrentIndex(index);
    input_->setToolTip(sources_.ok || sources_.why.empty() ? QString() : QString::fromStdString(sources_.why));
}

void MeterWindow::ChooseSource(int index) {
    const std::string chosen = input_->itemData(index).toString().toStdString();
    if (live_) {
        // Remembered in the settings (in place of a source the window was
        // opened with); the change comes back through Changed, which
        // starts the capture again.
        const bool same = chosen == live_->Input();
        source_.clear();
        sourceChosenHere_ = false;
        try {
            live_->SetInput(chosen);
        } catch (const std::exception& e) {
            status_->setText(tr("The input could not be remembered: %1").arg(QString::fromLocal8Bit(e.what())));
            status_->setStyleSheet(QStringLiteral("color: #b00000;"));
            return;
        } catch (...) {
            status_->setText(tr("The input could not be remembered."));
            status_->setStyleSheet(QStringLiteral("color: #b00000;"));
            return;
        }
        if (same) {
            ShowSourceChoice();
            if (isVisible())
                RestartCapture();
        }
        return;
    }
    source_ = chosen;
    ShowSourceChoice();
    if (isVisible())
        RestartCapture();
}

void MeterWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    StartListening();
}

void MeterWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())  // minimising keeps listening
        StopListening();
}

void MeterWindow::closeEvent(QCloseEvent* event) {
    StopListening();
    event->accept();
}

}  // namespace meter
