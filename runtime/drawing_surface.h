// A drawing surface that keeps what is drawn on it: a persistent RGB image
// with a scale unit (twips or pixels), a current drawing colour, a font, and
// the classic surface operations (clear, pixel, line, text measure and print).
// Coordinates given in the current unit are converted to pixels by rounding
// to the nearest pixel.
#pragma once

#include "runtime/picture.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <cstdint>

namespace platform {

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
    int PixelWidth() const { return image_.width(); }
    int PixelHeight() const { return image_.height(); }

    ScaleMode Scale() const { return scale_; }
    void SetScale(ScaleMode mode) { scale_ = mode; }
    double TwipsPerPixel() const { return twipsPerPixel_; }
    void SetTwipsPerPixel(double tpp);
    // Size in the current unit.
    double ScaleWidth() const { return FromPixels(image_.width()); }
    double ScaleHeight() const { return FromPixels(image_.height()); }
    double ToPixels(double v) const { return scale_ == ScaleMode::Twips ? v / twipsPerPixel_ : v; }
    double FromPixels(double px) const { return scale_ == ScaleMode::Twips ? px * twipsPerPixel_ : px; }

    // Colours as 0x00BBGGRR or system colour references.
    std::uint32_t ForeColor() const { return foreColor_; }
    void SetForeColor(std::uint32_t colour) { foreColor_ = colour; }
    std::uint32_t BackColor() const { return backColor_; }
    void SetBackColor(std::uint32_t colour) { backColor_ = colour; }

    const QFont& Font() const { return font_; }
    void SetFont(const QFont& font) { font_ = font; }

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
    // Replaces the image (converted to RGB) and so the size.
    void SetImage(const QImage& image);

    // Pixel access in pixels, plain colours 0x00BBGGRR.
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < image_.width() && y < image_.height(); }
    std::uint32_t PixelAt(int x, int y) const;
    void SetPixelAt(int x, int y, std::uint32_t bgr);

private:
    int RoundToPixel(double v) const;
    void ApplyDpi();

    QImage image_;
    ScaleMode scale_ = ScaleMode::Twips;
    double twipsPerPixel_ = 15;
    std::uint32_t foreColor_ = 0x80000000u | 18;
    std::uint32_t backColor_;
    QFont font_;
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

}  // namespace platform
