// SPDX-License-Identifier: GPL-3.0-or-later
// The meter's drawn parts. Each repaints only what a change makes look
// different: the window is open for minutes while a string rings, and
// every drawing is processor time taken from the player's machine.
#pragma once

#include "meter/string_match.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <array>

namespace meter {

// A needle over -50..+50 cents, the in-tune zone (+-kInTuneCents) shaded
// and lit while the pitch is in tune.
class NeedleGauge : public QWidget {
    Q_OBJECT
public:
    static constexpr double kInTuneCents = meter::kInTuneCents;
    // A needle whose tip would move less than this (device pixels) is left
    // where it is drawn; the strobe shows what is finer.
    static constexpr double kMinTipMove = 0.25;
    explicit NeedleGauge(QWidget* parent = nullptr);
    // `repaint` false: the new value is drawn at the next Flush() (the
    // strobe's frame, which runs anyway while a pitch is heard; one drawing
    // of the window instead of two).
    void SetCents(double cents, bool heard, bool repaint = true);
    // Repaints the needle's old and new places when it moved visibly, the
    // whole scale when the zone's lighting changed.
    void Flush();
    double Cents() const { return cents_; }
    bool Heard() const { return heard_; }
    QSize sizeHint() const override { return {420, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Drawn {
        bool heard = false;
        bool lit = false;
        double cents = 0;
    };
    Drawn Current() const;
    QRect NeedleRect(double cents) const;
    double TipDistance(double a, double b) const;  // device pixels
    void PaintScale(QPainter& p, bool zoneLit) const;
    double cents_ = 0;
    bool heard_ = false;
    bool lit_ = false;
    Drawn drawn_;  // what the last paint showed
    // The scale is drawn once per size (and zone lighting) and then copied.
    QPixmap scale_[2];
};

// Stripes that drift right when sharp and left when flat, at a speed
// proportional to the error: at a tenth of a cent the finest row still
// creeps by about five pixels a second; fifty cents blur them. They stand still when in
// tune, and are hidden when nothing is heard. The animation runs only while
// a pitch is heard, a frame with each reading (about 23 a second) or every
// kFrameMs when readings pause, and a frame is drawn only when a row moved
// by a whole device pixel.
class StrobeBand : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPixelsPerSecondPerCent = 24.0;
    static constexpr int kFrameMs = 50;
    static constexpr int kMinFrameMs = 30;
    explicit StrobeBand(QWidget* parent = nullptr);
    void SetCents(double cents, bool heard);
    double Phase() const { return phase_; }
    bool Animating() const { return timer_.isActive(); }
    QSize sizeHint() const override { return {420, 36}; }

signals:
    // Every frame, drawn or not.
    void Ticked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kRows = 3;
    struct Drawn {
        bool heard = false;
        bool inTune = false;
        std::array<int, kRows> offsets{};  // device pixels
        bool operator==(const Drawn& o) const {
            return heard == o.heard && inTune == o.inTune && offsets == o.offsets;
        }
    };
    Drawn Current() const;
    void Advance();
    double cents_ = 0;
    bool heard_ = false;
    bool inTune_ = false;
    double phase_ = 0;  // pixels
    Drawn drawn_;
    QTimer timer_;
    QElapsedTimer clock_;
};

// One line of text whose size does not follow the text, so that a new
// figure repaints this line only (a QLabel asks the whole window to lay
// itself out again at every change of text).
class Readout : public QWidget {
    Q_OBJECT
public:
    // `widest`: the longest text expected, for the size hint.
    Readout(const QString& widest, Qt::Alignment alignment, QWidget* parent = nullptr);
    // `repaint` false: shown at the next Flush() (as the gauge's).
    void SetText(const QString& text, bool repaint = true);
    QString Text() const { return text_; }
    // An invalid colour: the palette's.
    void SetColour(const QColor& colour, bool repaint = true);
    void Flush();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_, widest_;
    Qt::Alignment alignment_;
    QColor colour_;
    QString drawnText_;
    QColor drawnColour_;
};

// A string's name under the needle, drawn as a label (its background from
// the style sheet shows the string heard) and clicked as a button: a click
// asks for the string's reference, and a screen reader finds it as a
// button with its press action.
class StringButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit StringButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace meter
