// SPDX-License-Identifier: GPL-3.0-or-later
// The region, drawing and cursor calls the XP-style button makes, written on
// the drawing surface and Qt widgets with the classic names and arguments.
// Pixels throughout. Rectangles exclude their right and bottom edges. On a
// surface with several device pixels per pixel, the drawing calls draw at
// the device's resolution (see DrawingSurface).
#pragma once

#include "runtime/drawing_surface.h"

#include <QRegion>
#include <cstdint>
#include <functional>

class QWidget;

namespace windowing {

using HWND = QWidget*;
using HDC = runtime::DrawingSurface*;

struct RECT {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};

struct POINTAPI {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct TRIVERTEX {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int16_t Red = 0;  // 16-bit channels; 0xFF00 is full intensity
    std::int16_t Green = 0;
    std::int16_t Blue = 0;
    std::int16_t Alpha = 0;
};
static_assert(sizeof(TRIVERTEX) == 16, "vertex record is 16 bytes");

struct GRADIENT_RECT {
    std::uint32_t UpperLeft = 0;
    std::uint32_t LowerRight = 0;
};

constexpr std::uint32_t GRADIENT_FILL_RECT_H = 0;
constexpr std::uint32_t GRADIENT_FILL_RECT_V = 1;

constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCAND = 0x008800C6;
constexpr std::uint32_t SRCPAINT = 0x00EE0086;

// The pixels of a rounded rectangle whose bounding box runs from (left, top)
// to (right, bottom) as continuous coordinates: a pixel belongs to it when its
// centre lies inside the box with its corners cut by quarter ellipses of
// `ellipseWidth` x `ellipseHeight` (clamped to the box; 0 or less gives
// square corners). Returned as one rectangle per covered row span.
QRegion RoundedShape(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);

// A rounded-rectangle region. Like the classic call it covers one pixel less
// than the rectangle on the right and at the bottom: the region of
// (0, 0, W, H) covers columns 0..W-2 and rows 0..H-2, exactly the pixels
// inside and on the outline that RoundRect(0, 0, W-1, H-1) draws with the
// same ellipse.
QRegion CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);

// The region of CreateRoundRectRgn in the device pixels of `surface` (see
// DrawingSurface): exactly the pixels inside and on the outline that
// RoundRect(surface, left, top, right - 1, bottom - 1, ...) draws there.
// Equals CreateRoundRectRgn at ratio 1.
QRegion DeviceRoundRectRgn(const runtime::DrawingSurface& surface, int left, int top, int right, int bottom,
                           int ellipseWidth, int ellipseHeight);
// The pixels of `surface` of which at least one device pixel lies in
// `deviceRegion`: a window's mask, which Qt keeps in whole pixels, that lets
// through everything drawn in a finer region.
QRegion PixelsCovering(const runtime::DrawingSurface& surface, const QRegion& deviceRegion);

// Clips the widget to `region` (its mask); an empty region hides all of it.
// The widget is repainted when `redraw` is set. Returns 1, or 0 without a
// widget.
int SetWindowRgn(HWND window, const QRegion& region, bool redraw);

// Outlines a rounded rectangle with the surface's drawing colour; the fill is
// hollow. The outline is the set of boundary pixels of
// RoundedShape(left, top, right, bottom, ...): pixels of the shape with a
// horizontal or vertical neighbour outside it, so RoundRect(0, 0, W-1, H-1)
// draws its straight edges on columns 0 and W-2 and rows 0 and H-2.
int RoundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);

// Copies a block with SRCCOPY, SRCAND (bitwise AND of the RGB values) or
// SRCPAINT (bitwise OR); clipped to both surfaces. 0 for other operations.
int BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
           std::uint32_t rop);

// Fills the rectangles of `meshes` (pairs of vertex indices: upper-left and
// lower-right, right and bottom excluded) with a two-colour gradient:
// GRADIENT_FILL_RECT_V from the upper-left vertex's colour on the first row
// to the lower-right vertex's colour on the last row, GRADIENT_FILL_RECT_H
// likewise from the first to the last column. Each 16-bit channel is
// interpolated linearly (truncating) and its high byte is the colour drawn.
// Returns 1, or 0 for a bad argument.
int GradientFill(HDC dc, const TRIVERTEX* vertices, std::uint32_t vertexCount, const GRADIENT_RECT* meshes,
                 std::uint32_t meshCount, std::uint32_t mode);

int SetRect(RECT* rect, int left, int top, int right, int bottom);

// The cursor position in screen pixels.
int GetCursorPos(POINTAPI* point);
// The deepest visible widget at a screen point, or nullptr. Hidden widgets
// and the parts of a widget outside its mask are never found. Where the
// window system gives no global pointer position (Wayland), the widget the
// pointer is in by the window system's enter and leave events, whatever
// the point.
HWND WindowFromPoint(POINTAPI point);

// Replacements for the two cursor calls (empty function: the real one), so
// tests and hosts can drive hovering.
using CursorPosSource = std::function<POINTAPI()>;
using WindowAtSource = std::function<HWND(POINTAPI)>;
void SetCursorPosSource(CursorPosSource source);
void SetWindowAtSource(WindowAtSource source);
// Goes up with every call of the two above, so a caller that keeps a look at
// the cursor knows it came from another source.
unsigned CursorSourceGeneration();
// Neither source is replaced: the answers come from the display server.
bool CursorSourcesAreReal();

}  // namespace windowing
