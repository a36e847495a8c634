// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/meter_widgets.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>

namespace meter {

namespace {
// Draws a tuning display: a needle gauge, a band of moving stripes, text readouts and string
// buttons. The gauge, the band and the readouts each remember what they last painted, compare new
// values with it, and ask Qt for a repaint only when the picture would differ. Setters store the
// state, paintEvent records it as drawn, and the next comparison starts from there. The gauge and
// the readouts can also take values without repainting and catch up in Flush, while the band moves
// with readings and a timer.
constexpr double kPi = 3.14159265358979323846;
// The scale spans this angle either side of straight up.
constexpr double kHalfSweep = 50.0 * kPi / 180.0;
// Radians from straight up, positive to the right. One cent is one degree, so 25 cents give about
// 0.436; beyond 50 the needle rests at the end of the scale.
double AngleOf(double cents) { return std::clamp(cents, -50.0, 50.0) / 50.0 * kHalfSweep; }
}  // namespace

NeedleGauge::NeedleGauge(QWidget* parent) : QWidget(parent) {
    setMinimumSize(300, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Every pixel is drawn here: nothing of the window below needs drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// InTune also gets the previous lit_, so readings must come in order. With `repaint` false the
// values wait for Flush or for the next paint.
void NeedleGauge::SetCents(double cents, bool heard, bool repaint) {
    cents_ = cents;
    heard_ = heard;
    lit_ = heard && InTune(cents, lit_);
    if (repaint)
        Flush();
}

namespace {
struct Geometry {
    double radius;
    QPointF pivot;
    QPointF At(double cents, double r) const {
        const double a = AngleOf(cents);
        // The angle starts at the vertical, so sine goes with x; y is subtracted because it grows
        // downwards.
        return QPointF(pivot.x() + r * std::sin(a), pivot.y() - r * std::cos(a));
    }
};
// The smaller limit wins, width or height. At 300 by 120 the area is 280 by 104: the width would
// allow about 183, the height 92, so the radius is 92.
Geometry GeometryOf(const QRect& rect) {
    const QRectF area = QRectF(rect).adjusted(10, 10, -10, -6);
    // The pivot below the middle; the scale an arc above it.
    return {std::min(area.width() / 2 / std::sin(kHalfSweep), area.height() - 12),
            QPointF(area.center().x(), area.bottom())};
}
constexpr double kNeedleWidth = 3;
constexpr double kPivotRadius = 5;
}  // namespace

NeedleGauge::Drawn NeedleGauge::Current() const {
    // Without a note the cents are set to 0, so a stale reading does not look like a change.
    return {heard_, lit_, heard_ ? cents_ : 0.0};
}

// The box around the needle from pivot to tip. It must use the same tip radius as paintEvent, or a
// moved needle would leave traces.
QRect NeedleGauge::NeedleRect(double cents) const {
    const Geometry g = GeometryOf(rect());
    const double margin = kPivotRadius + 2;  // the pivot, the pen's round cap, antialiasing
    return QRectF(g.pivot, g.At(cents, g.radius - 4))
        .normalized()
        .adjusted(-margin, -margin, margin, margin)
        .toAlignedRect();
}

// Arc length at the scale in device pixels: with a radius of 92 and a ratio of 1, one cent moves
// the tip about 1.6.
double NeedleGauge::TipDistance(double a, double b) const {
    return GeometryOf(rect()).radius * std::fabs(AngleOf(a) - AngleOf(b)) * devicePixelRatioF();
}

// Compares with what was painted, not with the previous reading, so a slow drift adds up until it
// reaches kMinTipMove.
void NeedleGauge::Flush() {
    const Drawn now = Current();
    if (now.lit != drawn_.lit) {
        update();  // the zone's shade changes
    } else if (now.heard != drawn_.heard ||
               (now.heard && TipDistance(now.cents, drawn_.cents) >= kMinTipMove)) {
        // The old place is included so that the needle there is wiped, the new one so that it gets
        // drawn.
        QRegion dirty;
        if (drawn_.heard)
            dirty += NeedleRect(drawn_.cents);
        if (now.heard)
            dirty += NeedleRect(now.cents);
        update(dirty);
    }
}

void NeedleGauge::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Both pictures are for the old size. Each is made again when paintEvent first needs it.
    scale_[0] = scale_[1] = QPixmap();
}

void NeedleGauge::PaintScale(QPainter& p, bool zoneLit) const {
    const Geometry g = GeometryOf(rect());
    p.fillRect(rect(), palette().base());
    // In-tune zone.
    QPainterPath zone;
    const QRectF outer(g.pivot.x() - g.radius, g.pivot.y() - g.radius, 2 * g.radius, 2 * g.radius);
    // The scale spans 50 degrees for 50 cents, so the number stays the same.
    const double zoneDegrees = kInTuneCents / 50.0 * 50.0;
    zone.moveTo(g.pivot);
    // Qt counts degrees anticlockwise from three o'clock: 90 is straight up, and the arc runs from
    // the right edge of the zone to the left.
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

void NeedleGauge::paintEvent(QPaintEvent* event) {
    const Drawn now = Current();
    // A paint of part of the gauge (an exposure) that misses where the
    // needle was or goes: the rest follows.
    if (now.lit != drawn_.lit) {
        // The zone's shade fills a large part of the gauge, so anything less than a full paint
        // asks for another.
        if (event->region() != QRegion(rect()))
            update();
    } else if (now.heard != drawn_.heard || now.cents != drawn_.cents) {
        QRegion needed;
        if (drawn_.heard)
            needed += NeedleRect(drawn_.cents);
        if (now.heard)
            needed += NeedleRect(now.cents);
        if (!(needed - event->region()).isEmpty())
            update(needed);
    }
    // Recorded even when only part was exposed; the update requested above covers the rest.
    drawn_ = now;

    // One picture for each shade of the zone, so a change of lit only swaps them.
    QPixmap& scale = scale_[now.lit ? 1 : 0];
    const qreal ratio = devicePixelRatioF();
    // The size is compared in device pixels, so a move to a screen with another scale factor also
    // renews it.
    if (scale.isNull() || scale.size() != size() * ratio) {
        scale = QPixmap(size() * ratio);
        scale.setDevicePixelRatio(ratio);
        QPainter painter(&scale);
        painter.setRenderHint(QPainter::Antialiasing);
        PaintScale(painter, now.lit);
    }
    QPainter p(this);
    // The needle stays inside the exposed region; drawn outside it, it would go over pixels whose
    // background was not renewed.
    p.setClipRegion(event->region());
    p.drawPixmap(0, 0, scale);
    if (!now.heard)
        return;
    const Geometry g = GeometryOf(rect());
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = now.lit ? QColor(20, 140, 40) : QColor(200, 40, 30);
    p.setPen(QPen(colour, kNeedleWidth, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(g.pivot, g.At(now.cents, g.radius - 4));
    p.setBrush(colour);
    p.drawEllipse(g.pivot, kPivotRadius, kPivotRadius);
}

StrobeBand::StrobeBand(QWidget* parent) : QWidget(parent) {
    setMinimumSize(300, 28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Each reading with a note restarts this interval, so the timer fires only when none has come
    // for kFrameMs.
    timer_.setInterval(kFrameMs);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &StrobeBand::Advance);
}

void StrobeBand::SetCents(double cents, bool heard) {
    if (heard && heard_) {
        // A reading while the stripes run is also their next frame: one
        // wake-up of the window a reading, not one more for a timer. The
        // stripes move at the speed they had since the last frame.
        if (clock_.elapsed() >= kMinFrameMs)
            Advance();
    } else if (heard) {
        // The first reading after silence starts the clock afresh; otherwise the pause would count
        // as movement.
        clock_.start();
    }
    cents_ = cents;
    heard_ = heard;
    inTune_ = heard && InTune(cents, inTune_);
    // The timer keeps the stripes moving only when readings pause.
    if (heard)
        timer_.start();
    else
        timer_.stop();
    // The stripes move with the frames; a reading repaints only when it
    // shows or hides them, or changes their colour.
    if (!(Current() == drawn_))
        update();
}

namespace {
// Three rows, each twice as fine as the one above and moving twice as
// fast, as the rings of a strobe disc.
double PeriodOf(int row) { return 48.0 / (1 << row); }
}  // namespace

// Offsets are rounded to device pixels, so two equal results mean the same picture and no repaint
// is needed.
StrobeBand::Drawn StrobeBand::Current() const {
    Drawn d;
    d.heard = heard_;
    if (!heard_)
        return d;
    d.inTune = inTune_;
    const double ratio = devicePixelRatioF();
    for (int row = 0; row < kRows; ++row) {
        const double period = PeriodOf(row);
        // The rows move by half, once and twice the phase: a phase of 30 gives 15, then 30 mod 24
        // = 6, then 60 mod 12 = 0.
        double offset = std::fmod(phase_ * (1 << row) / 2.0, period);
        // fmod keeps the sign, so a flat note can give -5, which becomes 43 in the top row.
        if (offset < 0)
            offset += period;
        const long device = std::lround(offset * ratio);
        // Rounding can reach the full period, as 47.8 does at a ratio of 1; that is the same
        // picture as 0.
        d.offsets[static_cast<std::size_t>(row)] =
            static_cast<int>(device >= std::lround(period * ratio) ? 0 : device);
    }
    return d;
}

void StrobeBand::Advance() {
    const double seconds = clock_.restart() / 1000.0;
    // After a stall the stripes move by at most 0.2 seconds' worth, so they do not leap.
    phase_ += std::clamp(cents_, -60.0, 60.0) * kPixelsPerSecondPerCent * std::min(seconds, 0.2);
    phase_ = std::fmod(phase_, 1000000.0);
    if (!(Current() == drawn_))
        update();
    // Sent on every step, even when the stripes moved by less than a pixel and nothing is
    // repainted.
    emit Ticked();
}

void StrobeBand::paintEvent(QPaintEvent*) {
    drawn_ = Current();
    QPainter p(this);
    p.fillRect(rect(), QColor(30, 30, 30));
    if (!drawn_.heard)
        return;
    const double ratio = devicePixelRatioF();
    const double rowHeight = height() / static_cast<double>(kRows);
    const QColor colour = drawn_.inTune ? QColor(90, 220, 110) : QColor(240, 170, 60);
    for (int row = 0; row < kRows; ++row) {
        const double period = PeriodOf(row);
        const double offset = drawn_.offsets[static_cast<std::size_t>(row)] / ratio;
        const double y = row * rowHeight + 1;
        // Starts one period to the left, so a stripe coming in at the edge is drawn in part. Half
        // of each period is filled.
        for (double x = offset - period; x < width(); x += period)
            p.fillRect(QRectF(x, y, period / 2, rowHeight - 2), colour);
    }
}

// The size comes from `widest`, not from the current text, so changing values do not shift the
// layout.
Readout::Readout(const QString& widest, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), widest_(widest), alignment_(alignment) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Readout::SetText(const QString& text, bool repaint) {
    if (text != text_)
        setAccessibleName(text);  // what a screen reader reads, as a label's
    text_ = text;
    if (repaint)
        Flush();
}

void Readout::SetColour(const QColor& colour, bool repaint) {
    colour_ = colour;
    if (repaint)
        Flush();
}

// A text that changed and changed back before a paint costs nothing.
void Readout::Flush() {
    if (text_ != drawnText_ || colour_ != drawnColour_)
        update();
}

QSize Readout::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(widest_) + 4, metrics.height() + 2};
}

// Half the width is enough because paintEvent shrinks text that does not fit.
QSize Readout::minimumSizeHint() const { return {fontMetrics().horizontalAdvance(widest_) / 2, sizeHint().height()}; }

void Readout::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The hints are measured with the font, so the layout has to ask again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void Readout::paintEvent(QPaintEvent*) {
    // Recorded before the early return, so that an emptied readout counts as drawn too.
    drawnText_ = text_;
    drawnColour_ = colour_;
    if (text_.isEmpty())
        return;
    QPainter p(this);
    p.setPen(colour_.isValid() ? colour_ : palette().color(QPalette::WindowText));
    // In a window narrower than the widest text: smaller, not cut off.
    const int advance = fontMetrics().horizontalAdvance(text_);
    if (advance > width() && advance > 0) {
        QFont smaller = font();
        // At a width of 100 and a text of 200 the factor is 0.485, so 20 points become 9.7. The 3
        // percent spare allows for widths that do not scale exactly with the size.
        const double factor = 0.97 * width() / advance;
        // A font set in pixels reports a point size of -1 and has to be scaled in pixels.
        if (smaller.pointSizeF() > 0)
            smaller.setPointSizeF(std::max(1.0, smaller.pointSizeF() * factor));
        else
            smaller.setPixelSize(std::max(1, static_cast<int>(smaller.pixelSize() * factor)));
        p.setFont(smaller);
    }
    p.drawText(rect(), static_cast<int>(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine,
               text_);
}

StringButton::StringButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);  // Ctrl+1..6 are the keys
    setAttribute(Qt::WA_StyledBackground);
}

QSize StringButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int margin = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 8;
    // An empty button is measured with a sample note name, so it does not collapse.
    return QSize(metrics.horizontalAdvance(text().isEmpty() ? QStringLiteral("G#8") : text()) + margin,
                 metrics.height() + margin);
}

// Same as the hint, so a layout does not squeeze the name.
QSize StringButton::minimumSizeHint() const { return sizeHint(); }

void StringButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
    frame.frameShape = QFrame::StyledPanel;
    // The style sheet's background, then the panel's frame, as a label has.
    style()->drawPrimitive(QStyle::PE_Widget, &frame, &p, this);
    style()->drawControl(QStyle::CE_ShapedFrame, &frame, &p, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace meter
