// The meter's two drawn parts.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace meter {

// A needle over -50..+50 cents, the in-tune zone (+-kInTuneCents) shaded.
class NeedleGauge : public QWidget {
    Q_OBJECT
public:
    static constexpr double kInTuneCents = 3.0;
    explicit NeedleGauge(QWidget* parent = nullptr);
    // `repaint` false: the new value is drawn with the next repaint (the
    // strobe's, which runs anyway while a pitch is heard; one drawing of the
    // window instead of two).
    void SetCents(double cents, bool heard, bool repaint = true);
    double Cents() const { return cents_; }
    bool Heard() const { return heard_; }
    QSize sizeHint() const override { return {420, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PaintScale(QPainter& p, bool zoneLit) const;
    double cents_ = 0;
    bool heard_ = false;
    // The scale is drawn once per size (and zone lighting) and then copied.
    QPixmap scale_[2];
};

// Stripes that drift right when sharp and left when flat, at a speed
// proportional to the error: at a tenth of a cent the finest row still
// creeps by about five pixels a second; fifty cents blur them. They stand still when in
// tune, and are hidden when nothing is heard. The animation runs only while
// a pitch is heard.
class StrobeBand : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPixelsPerSecondPerCent = 24.0;
    explicit StrobeBand(QWidget* parent = nullptr);
    void SetCents(double cents, bool heard);
    double Phase() const { return phase_; }
    bool Animating() const { return timer_.isActive(); }
    QSize sizeHint() const override { return {420, 36}; }

signals:
    void Ticked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Advance();
    double cents_ = 0;
    bool heard_ = false;
    double phase_ = 0;  // pixels
    QTimer timer_;
    QElapsedTimer clock_;
};

}  // namespace meter
