#include "meter/meter_widgets.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace meter {

namespace {
constexpr double kPi = 3.14159265358979323846;
// The scale spans this angle either side of straight up.
constexpr double kHalfSweep = 50.0 * kPi / 180.0;
double AngleOf(double cents) { return std::clamp(cents, -50.0, 50.0) / 50.0 * kHalfSweep; }
}  // namespace

NeedleGauge::NeedleGauge(QWidget* parent) : QWidget(parent) {
    setMinimumSize(300, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void NeedleGauge::SetCents(double cents, bool heard, bool repaint) {
    if (cents == cents_ && heard == heard_)
        return;
    cents_ = cents;
    heard_ = heard;
    if (repaint)
        update();
}

namespace {
struct Geometry {
    double radius;
    QPointF pivot;
    QPointF At(double cents, double r) const {
        const double a = AngleOf(cents);
        return QPointF(pivot.x() + r * std::sin(a), pivot.y() - r * std::cos(a));
    }
};
Geometry GeometryOf(const QRect& rect) {
    const QRectF area = QRectF(rect).adjusted(10, 10, -10, -6);
    // The pivot below the middle; the scale an arc above it.
    return {std::min(area.width() / 2 / std::sin(kHalfSweep), area.height() - 12),
            QPointF(area.center().x(), area.bottom())};
}
}  // namespace

void NeedleGauge::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scale_[0] = scale_[1] = QPixmap();
}

void NeedleGauge::PaintScale(QPainter& p, bool zoneLit) const {
    const Geometry g = GeometryOf(rect());
    p.fillRect(rect(), palette().base());
    // In-tune zone.
    QPainterPath zone;
    const QRectF outer(g.pivot.x() - g.radius, g.pivot.y() - g.radius, 2 * g.radius, 2 * g.radius);
    const double zoneDegrees = kInTuneCents / 50.0 * 50.0;
    zone.moveTo(g.pivot);
    zone.arcTo(outer, 90 - zoneDegrees, 2 * zoneDegrees);
    zone.closeSubpath();
    p.fillPath(zone, QColor(120, 200, 120, zoneLit ? 160 : 70));
    // Ticks every 5 cents, labels every 10.
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    p.setFont(small);
    for (int c = -50; c <= 50; c += 5) {
        const bool major = c % 10 == 0;
        p.setPen(QPen(palette().color(QPalette::Text), major ? 2 : 1));
        p.drawLine(g.At(c, g.radius), g.At(c, g.radius - (major ? 14 : 8)));
        if (major) {
            const QString label = c > 0 ? QStringLiteral("+%1").arg(c) : QString::number(c);
            const QPointF centre = g.At(c, g.radius - 26);
            p.drawText(QRectF(centre.x() - 20, centre.y() - 9, 40, 18), Qt::AlignCenter, label);
        }
    }
}

void NeedleGauge::paintEvent(QPaintEvent*) {
    const bool inTune = heard_ && std::fabs(cents_) <= kInTuneCents;
    QPixmap& scale = scale_[inTune ? 1 : 0];
    const qreal ratio = devicePixelRatioF();
    if (scale.isNull() || scale.size() != size() * ratio) {
        scale = QPixmap(size() * ratio);
        scale.setDevicePixelRatio(ratio);
        QPainter painter(&scale);
        painter.setRenderHint(QPainter::Antialiasing);
        PaintScale(painter, inTune);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, scale);
    if (!heard_)
        return;
    const Geometry g = GeometryOf(rect());
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = inTune ? QColor(20, 140, 40) : QColor(200, 40, 30);
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(g.pivot, g.At(cents_, g.radius - 4));
    p.setBrush(colour);
    p.drawEllipse(g.pivot, 5, 5);
}

StrobeBand::StrobeBand(QWidget* parent) : QWidget(parent) {
    setMinimumSize(300, 28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    timer_.setInterval(50);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &StrobeBand::Advance);
}

void StrobeBand::SetCents(double cents, bool heard) {
    if (heard && !heard_) {
        clock_.start();
        timer_.start();
    } else if (!heard && heard_) {
        timer_.stop();
    }
    cents_ = cents;
    heard_ = heard;
    update();
}

void StrobeBand::Advance() {
    const double seconds = clock_.restart() / 1000.0;
    phase_ += std::clamp(cents_, -60.0, 60.0) * kPixelsPerSecondPerCent * std::min(seconds, 0.2);
    phase_ = std::fmod(phase_, 1000000.0);
    update();
    emit Ticked();
}

void StrobeBand::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(30, 30, 30));
    if (!heard_)
        return;
    // Three rows, each twice as fine as the one above and moving twice as
    // fast, as the rings of a strobe disc.
    const int rows = 3;
    const double rowHeight = height() / static_cast<double>(rows);
    const QColor colour = std::fabs(cents_) <= 3.0 ? QColor(90, 220, 110) : QColor(240, 170, 60);
    for (int row = 0; row < rows; ++row) {
        const double period = 48.0 / (1 << row);
        const double offset = std::fmod(phase_ * (1 << row) / 2.0, period);
        const double y = row * rowHeight + 1;
        for (double x = offset - period; x < width(); x += period)
            p.fillRect(QRectF(x, y, period / 2, rowHeight - 2), colour);
    }
}

}  // namespace meter
