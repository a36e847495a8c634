// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/drawing_surface.h"

#include "runtime/system_colors.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace runtime {

// Keeps a drawing in a QImage and translates between three grids: scale units, pixels and device
// pixels. PSet and Line round their coordinates with RoundToPixel, resolve the colour and leave
// out whatever Contains rejects before SetPixelAt paints the device block. Resize and SetImage
// replace the image, so both also drop the cached text widths and reapply the resolution that text
// measuring depends on. PictureHolder builds on this to take its size from a picture.
double ScreenTwipsPerPixel() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 0;
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

DrawingSurface::DrawingSurface(int width, int height, std::uint32_t backColor)
    : twipsPerPixel_(ScreenTwipsPerPixel()), backColor_(backColor) {
    Resize(width, height);
}

void DrawingSurface::Resize(int width, int height) { Resize(width, height, ratio_); }

void DrawingSurface::Resize(int width, int height, double deviceRatio) {
    // A ratio of 1 or less, a NaN or an infinity becomes 1, so FromDevice can divide by it.
    ratio_ = deviceRatio > 1 && std::isfinite(deviceRatio) ? deviceRatio : 1;
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    image_ = QImage(ToDevice(width_), ToDevice(height_), QImage::Format_RGB32);
    advances_.clear();
    image_.setDevicePixelRatio(ratio_);
    ApplyDpi();
    image_.fill(QColor::fromRgb(RgbFromBgr(ResolveColor(backColor_))));
}

int DrawingSurface::ToDevice(int v) const {
    if (ratio_ == 1)
        return v;
    // Floor after adding 0.5 rounds halves upward on both sides of zero, unlike a plain cast,
    // which truncates towards zero.
    return static_cast<int>(std::floor(v * ratio_ + 0.5));
}

int DrawingSurface::FromDevice(int d) const {
    if (ratio_ == 1)
        return d;
    // The division is only a first guess because ToDevice rounds; the loops then move v to the
    // pixel whose block holds d. At ratio 1.25, d = 1 guesses 0, but pixel 1 already starts at
    // device pixel 1, so the answer is 1.
    int v = static_cast<int>(std::floor(d / ratio_));
    while (ToDevice(v + 1) <= d)
        ++v;
    while (ToDevice(v) > d)
        --v;
    return v;
}

void DrawingSurface::SetTwipsPerPixel(double tpp) {
    if (tpp > 0) {
        twipsPerPixel_ = tpp;
        ApplyDpi();
    }
}

// An inch is 1440 twips and 0.0254 metres, so 15 twips per pixel means 96 dots per inch, stored as
// 3780 dots per metre.
void DrawingSurface::ApplyDpi() {
    // Point sizes turn into pixels at the screen's logical resolution.
    const int dotsPerMeter = static_cast<int>(std::lround(1440.0 / twipsPerPixel_ / 0.0254));
    if (!image_.isNull()) {
        image_.setDotsPerMeterX(dotsPerMeter);
        image_.setDotsPerMeterY(dotsPerMeter);
    }
}

void DrawingSurface::SetImage(const QImage& image) {
    image_ = image.convertToFormat(QImage::Format_RGB32);
    advances_.clear();
    // The converted image keeps the ratio of its source; resetting it makes painter coordinates
    // agree with the raw pixel counts stored below.
    image_.setDevicePixelRatio(1);
    ratio_ = 1;
    width_ = image_.width();
    height_ = image_.height();
    ApplyDpi();
}

void DrawingSurface::Cls() {
    image_.fill(QColor::fromRgb(RgbFromBgr(ResolveColor(backColor_))));
    CurrentX = 0;
    CurrentY = 0;
}

int DrawingSurface::RoundToPixel(double v) const {
    const double px = std::floor(ToPixels(v) + 0.5);
    if (!(px > -1e9 && px < 1e9))
        return -1000000000;  // far outside; never drawn
    return static_cast<int>(px);
}

std::uint32_t DrawingSurface::PixelAt(int x, int y) const {
    return BgrFromRgb(image_.pixel(ToDevice(x), ToDevice(y)));
}

void DrawingSurface::SetPixelAt(int x, int y, std::uint32_t bgr) {
    if (ratio_ == 1) {
        image_.setPixel(x, y, RgbFromBgr(bgr));
        return;
    }
    const QRgb rgb = RgbFromBgr(bgr);
    // Each block ends where the next pixel starts, so blocks neither overlap nor leave gaps. At
    // ratio 1.5, pixel 0 covers device columns 0 and 1, and pixel 1 covers column 2 alone.
    for (int dy = ToDevice(y); dy < ToDevice(y + 1); ++dy)
        for (int dx = ToDevice(x); dx < ToDevice(x + 1); ++dx)
            image_.setPixel(dx, dy, rgb);
}

std::uint32_t DrawingSurface::DevicePixelAt(int x, int y) const { return BgrFromRgb(image_.pixel(x, y)); }

void DrawingSurface::SetDevicePixelAt(int x, int y, std::uint32_t bgr) { image_.setPixel(x, y, RgbFromBgr(bgr)); }

void DrawingSurface::FillDeviceSpan(int y, int x0, int x1, std::uint32_t bgr) {
    x0 = std::max(x0, 0);
    x1 = std::min(x1, image_.width());
    if (y < 0 || y >= image_.height() || x0 >= x1)
        return;
    // What setPixel stores in an RGB32 image, a row at a time.
    auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
    // qRgb(0, 0, 0) supplies the opaque 0xFF in the top byte.
    std::fill(row + x0, row + x1, qRgb(0, 0, 0) | RgbFromBgr(bgr));
}

void DrawingSurface::PSet(double x, double y, std::uint32_t colour) {
    const int px = RoundToPixel(x);
    const int py = RoundToPixel(y);
    if (Contains(px, py))
        SetPixelAt(px, py, ResolveColor(colour));
    // The position moves even when the pixel fell outside, and keeps the unrounded coordinates.
    CurrentX = x;
    CurrentY = y;
}

std::uint32_t DrawingSurface::Point(double x, double y) const {
    const int px = RoundToPixel(x);
    const int py = RoundToPixel(y);
    return Contains(px, py) ? PixelAt(px, py) : 0xFFFFFFFFu;
}

void DrawingSurface::Line(double x1, double y1, double x2, double y2, std::uint32_t colour) {
    const std::uint32_t bgr = ResolveColor(colour);
    int x = RoundToPixel(x1), y = RoundToPixel(y1);
    const int xe = RoundToPixel(x2), ye = RoundToPixel(y2);
    // Bresenham, stopping before the end point.
    const int dx = std::abs(xe - x), sx = x < xe ? 1 : -1;
    const int dy = -std::abs(ye - y), sy = y < ye ? 1 : -1;
    // dy is negative, so err is adjusted by addition on both axes. From (0, 0) to (3, 1), err
    // starts at 2 and the loop paints (0, 0), (1, 0) and (2, 1). Equal end points paint nothing.
    int err = dx + dy;
    while (!(x == xe && y == ye)) {
        if (Contains(x, y))
            SetPixelAt(x, y, bgr);
        // Both tests use this value, taken before err changes, so one pass can step diagonally.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    CurrentX = x2;
    CurrentY = y2;
}

// Advances are cached in pixels and converted on the way out, so changing the scale mode does not
// spoil them. At four entries the oldest is dropped; a hit does not renew an entry.
double DrawingSurface::TextWidth(const QString& text) const {
    for (const auto& [measured, advance] : advances_)
        if (measured == text)
            return FromPixels(advance);
    const QFontMetricsF fm(font_, &image_);
    const qreal advance = fm.horizontalAdvance(text);
    if (advances_.size() >= 4)
        advances_.erase(advances_.begin());
    advances_.emplace_back(text, advance);
    return FromPixels(advance);
}

double DrawingSurface::TextHeight(const QString&) const {
    const QFontMetricsF fm(font_, &image_);
    return FromPixels(fm.height());
}

void DrawingSurface::Print(const QString& text) {
    const int px = RoundToPixel(CurrentX);
    const int py = RoundToPixel(CurrentY);
    if (!image_.isNull() && !text.isEmpty()) {
        QPainter painter(&image_);
        painter.setFont(font_);
        painter.setPen(ToQColor(foreColor_));
        const QFontMetricsF fm(font_, &image_);
        // drawText positions the baseline, so the ascent is added to put the top of the text at
        // py.
        painter.drawText(QPointF(px, py + fm.ascent()), text);
    }
    CurrentX += TextWidth(text);
}

// The base starts empty because the side length needs the twips per pixel that its constructor
// reads from the screen; at 15 the side is 9 pixels.
PictureHolder::PictureHolder(std::uint32_t backColor, std::uint32_t foreColor) : DrawingSurface(0, 0, backColor) {
    // 135 x 135 twips until a picture sizes it.
    const int side = static_cast<int>(std::lround(135.0 / TwipsPerPixel()));
    Resize(side, side);
    SetForeColor(foreColor);
    SetScale(ScaleMode::Pixels);
}

void PictureHolder::SetPicture(PicturePtr picture) {
    picture_ = std::move(picture);
    if (picture_ && picture_->Handle() != 0)
        SetImage(picture_->Image());
    else
        Cls();
}

}  // namespace runtime
