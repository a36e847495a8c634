// SPDX-License-Identifier: GPL-3.0-or-later
// A drawing surface that keeps what is drawn on it: a persistent RGB image
// with a scale unit (twips or pixels), a current drawing colour, a font, and
// the classic surface operations (clear, pixel, line, text measure and print).
// Coordinates given in the current unit are converted to pixels by rounding
// to the nearest pixel.
//
// On a high-density screen the image holds device pixels: a surface of
// W x H pixels at device ratio r keeps an image of about rW x rH, and pixel
// (x, y) is the block of device pixels from (D(x), D(y)) up to, not
// including, (D(x + 1), D(y + 1)), where D(v) is v * r rounded. Everything
// is still given in pixels (sizes, places, measures); what is drawn from
// finer geometry (text, gradients, rounded outlines) uses every device
// pixel. At ratio 1 a pixel is one device pixel.
#pragma once

#include "runtime/picture.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace runtime {

enum class ScaleMode { Twips = 1, Pixels = 3 };

// Twips per screen pixel from the primary screen's logical dots per inch
// (15 at 96 dpi); 15 when there is no screen.
double ScreenTwipsPerPixel();

class DrawingSurface {
public:
    // A surface of `width` x `height` pixels cleared to `backColor`.
    explicit DrawingSurface(int width = 0, int height = 0, std::uint32_t backColor = 0x80000000u | 15);
    virtual ~DrawingSurface() = default;

    // New size in pixels; the image is cleared to the background colour.
    void Resize(int width, int height);
    // New size in pixels and device pixels per pixel (1 or more).
    void Resize(int width, int height, double deviceRatio);
    int PixelWidth() const { return width_; }
    int PixelHeight() const { return height_; }

    // Device pixels per pixel, and the image's size in device pixels.
    double DeviceRatio() const { return ratio_; }
    int DeviceWidth() const { return image_.width(); }
    int DeviceHeight() const { return image_.height(); }
    // The first device pixel of pixel `v` (the device pixel of v at ratio 1).
    int ToDevice(int v) const;
    // The pixel that device pixel `d` belongs to.
    int FromDevice(int d) const;
    // Device pixel access, plain colours 0x00BBGGRR.
    std::uint32_t DevicePixelAt(int x, int y) const;
    void SetDevicePixelAt(int x, int y, std::uint32_t bgr);
    // Device pixels x0..x1-1 of row y in one colour (clipped to the image).
    void FillDeviceSpan(int y, int x0, int x1, std::uint32_t bgr);

    ScaleMode Scale() const { return scale_; }
    void SetScale(ScaleMode mode) { scale_ = mode; }
    double TwipsPerPixel() const { return twipsPerPixel_; }
    void SetTwipsPerPixel(double tpp);
    // Size in the current unit.
    double ScaleWidth() const { return FromPixels(width_); }
    double ScaleHeight() const { return FromPixels(height_); }
    double ToPixels(double v) const { return scale_ == ScaleMode::Twips ? v / twipsPerPixel_ : v; }
    double FromPixels(double px) const { return scale_ == ScaleMode::Twips ? px * twipsPerPixel_ : px; }

    // Colours as 0x00BBGGRR or system colour references.
    std::uint32_t ForeColor() const { return foreColor_; }
    void SetForeColor(std::uint32_t colour) { foreColor_ = colour; }
    std::uint32_t BackColor() const { return backColor_; }
    void SetBackColor(std::uint32_t colour) { backColor_ = colour; }

    const QFont& Font() const { return font_; }
    void SetFont(const QFont& font) {
        if (font != font_)
            advances_.clear();
        font_ = font;
    }

    double CurrentX = 0;
    double CurrentY = 0;

    // Fills the image with the background colour; the drawing position goes
    // back to the top-left corner.
    void Cls();
    // One pixel; `colour` may be a system colour.
    void PSet(double x, double y, std::uint32_t colour);
    // The pixel's colour 0x00BBGGRR, or 0xFFFFFFFF outside the surface.
    std::uint32_t Point(double x, double y) const;
    // A 1-pixel line from the first point towards the second; the end point
    // itself is not painted (as the classic line primitive does).
    void Line(double x1, double y1, double x2, double y2, std::uint32_t colour);

    // Width and height of `text` in the current font, in the current unit.
    double TextWidth(const QString& text) const;
    double TextHeight(const QString& text) const;
    // Prints `text` with its top-left corner at (CurrentX, CurrentY) in the
    // current font and drawing colour, transparent background; CurrentX moves
    // past the text.
    void Print(const QString& text);

    const QImage& Image() const { return image_; }
    QImage& Image() { return image_; }
    // Replaces the image (converted to RGB) and so the size; one device
    // pixel per pixel.
    void SetImage(const QImage& image);

    // Pixel access in pixels, plain colours 0x00BBGGRR. Reading gives the
    // pixel's first device pixel; writing paints all of its device pixels.
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    std::uint32_t PixelAt(int x, int y) const;
    void SetPixelAt(int x, int y, std::uint32_t bgr);

private:
    int RoundToPixel(double v) const;
    void ApplyDpi();

    QImage image_;
    int width_ = 0;
    int height_ = 0;
    double ratio_ = 1;
    ScaleMode scale_ = ScaleMode::Twips;
    double twipsPerPixel_ = 15;
    std::uint32_t foreColor_ = 0x80000000u | 18;
    std::uint32_t backColor_;
    QFont font_;
    // Widths of the texts last measured in font_ on this image, in device-
    // independent pixels: a button measures its caption at every drawing.
    mutable std::vector<std::pair<QString, qreal>> advances_;
};

// A hidden picture box that keeps what is drawn on it, works in pixels and
// sizes itself to the picture it is given.
class PictureHolder : public DrawingSurface {
public:
    PictureHolder(std::uint32_t backColor, std::uint32_t foreColor);

    // Loads `picture` (sizing the holder to it); an empty or null picture
    // empties the holder and clears its image.
    void SetPicture(PicturePtr picture);
    const PicturePtr& GetPicture() const { return picture_; }
    // Non-zero while the holder holds a picture.
    std::uintptr_t PictureHandle() const { return picture_ ? picture_->Handle() : 0; }

private:
    PicturePtr picture_;
};

}  // namespace runtime
