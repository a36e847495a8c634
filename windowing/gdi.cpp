// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowing/gdi.h"

#include "runtime/system_colors.h"
#include "windowing/window_system.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace windowing {

namespace {

struct Span {
    bool present = false;
    int x0 = 0;
    int x1 = -1;  // inclusive
};

// One span per pixel row top..bottom-1 (index 0 is row `top`). The ellipse
// may be given in fractions of a pixel (device pixels of a scaled shape).
std::vector<Span> ShapeSpans(int left, int top, int right, int bottom, double ellipseWidth, double ellipseHeight) {
    std::vector<Span> rows;
    if (right <= left || bottom <= top)
        return rows;
    const double width = static_cast<double>(right) - left;
    const double height = static_cast<double>(bottom) - top;
    const double rx = ellipseWidth > 0 && ellipseHeight > 0 ? std::min<double>(ellipseWidth, width) / 2 : 0;
    const double ry = ellipseWidth > 0 && ellipseHeight > 0 ? std::min<double>(ellipseHeight, height) / 2 : 0;
    constexpr double eps = 1e-9;
    rows.resize(static_cast<std::size_t>(bottom - top));
    for (int y = top; y < bottom; ++y) {
        const double cy = y + 0.5;
        double xl = left;
        double xr = right;
        if (rx > 0 && ry > 0) {
            double dy = 0;
            if (cy < top + ry)
                dy = (top + ry - cy) / ry;
            else if (cy > bottom - ry)
                dy = (cy - (bottom - ry)) / ry;
            if (dy > 1 + eps)
                continue;
            const double hw = rx * std::sqrt(std::max(0.0, 1 - dy * dy));
            xl = left + rx - hw;
            xr = right - rx + hw;
        }
        const int x0 = static_cast<int>(std::ceil(xl - 0.5 - eps));
        const int x1 = static_cast<int>(std::floor(xr - 0.5 + eps));
        if (x1 >= x0)
            rows[static_cast<std::size_t>(y - top)] = Span{true, x0, x1};
    }
    return rows;
}

bool Covers(const std::vector<Span>& rows, int index, int x) {
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return false;
    const Span& s = rows[static_cast<std::size_t>(index)];
    return s.present && x >= s.x0 && x <= s.x1;
}

// The rounded shape of RoundedShape in the device pixels of a surface at
// `ratio` device pixels per pixel: the box's edges on the device pixels
// where the edge pixels begin and end, the corners cut by the ellipse scaled
// by the ratio. One span per device row from ToDevice(top).
std::vector<Span> DeviceShapeSpans(const runtime::DrawingSurface& surface, int left, int top, int right, int bottom,
                                   int ellipseWidth, int ellipseHeight) {
    const double r = surface.DeviceRatio();
    return ShapeSpans(surface.ToDevice(left), surface.ToDevice(top), surface.ToDevice(right),
                      surface.ToDevice(bottom), ellipseWidth * r, ellipseHeight * r);
}

// RoundRect on a surface with more than one device pixel per pixel: the
// device pixels of the scaled shape that are not in the shape inset by one
// pixel on every side (the inner corners on the concentric ellipse), so the
// outline is one pixel wide on the straight edges and follows the curve at
// the device's resolution in the corners.
int DeviceRoundRect(runtime::DrawingSurface& dc, int left, int top, int right, int bottom, int ellipseWidth,
                    int ellipseHeight) {
    const double r = dc.DeviceRatio();
    const std::vector<Span> outer = DeviceShapeSpans(dc, left, top, right, bottom, ellipseWidth, ellipseHeight);
    const int insetLeft = dc.ToDevice(left + 1) - dc.ToDevice(left);
    const int insetRight = dc.ToDevice(right) - dc.ToDevice(right - 1);
    const int insetTop = dc.ToDevice(top + 1) - dc.ToDevice(top);
    const int insetBottom = dc.ToDevice(bottom) - dc.ToDevice(bottom - 1);
    const int outerWidth = dc.ToDevice(right) - dc.ToDevice(left);
    const int outerHeight = dc.ToDevice(bottom) - dc.ToDevice(top);
    const bool rounded = ellipseWidth > 0 && ellipseHeight > 0;
    const double ew = rounded ? std::min<double>(ellipseWidth * r, outerWidth) - insetLeft - insetRight : 0;
    const double eh = rounded ? std::min<double>(ellipseHeight * r, outerHeight) - insetTop - insetBottom : 0;
    const int innerTop = dc.ToDevice(top + 1);
    const std::vector<Span> inner =
        right - left > 2 && bottom - top > 2
            ? ShapeSpans(dc.ToDevice(left + 1), innerTop, dc.ToDevice(right - 1), dc.ToDevice(bottom - 1),
                         ew > 0 && eh > 0 ? ew : 0, ew > 0 && eh > 0 ? eh : 0)
            : std::vector<Span>();
    const std::uint32_t pen = runtime::ResolveColor(dc.ForeColor());
    const int outerTop = dc.ToDevice(top);
    for (int i = 0; i < static_cast<int>(outer.size()); ++i) {
        const Span& s = outer[static_cast<std::size_t>(i)];
        const int y = outerTop + i;
        if (!s.present || y < 0 || y >= dc.DeviceHeight())
            continue;
        for (int x = std::max(s.x0, 0); x <= std::min(s.x1, dc.DeviceWidth() - 1); ++x) {
            if (!Covers(inner, y - innerTop, x))
                dc.SetDevicePixelAt(x, y, pen);
        }
    }
    return 1;
}

// BitBlt onto a surface with more than one device pixel per pixel: each
// device pixel of the block is combined with the source pixel it lies in
// (a picture of its own size is enlarged without blending, so the masks
// keep their exact meaning).
int DeviceBitBlt(runtime::DrawingSurface& dest, int x, int y, int width, int height, const runtime::DrawingSurface& source,
                 int sourceX, int sourceY, std::uint32_t rop) {
    if (width <= 0 || height <= 0)
        return 1;
    std::vector<std::uint32_t> block(static_cast<std::size_t>(width) * height);
    std::vector<bool> valid(block.size());
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const std::size_t k = static_cast<std::size_t>(j) * width + i;
            if (source.Contains(sourceX + i, sourceY + j)) {
                block[k] = source.PixelAt(sourceX + i, sourceY + j);
                valid[k] = true;
            }
        }
    }
    const int dy0 = std::max(dest.ToDevice(std::max(y, 0)), 0);
    const int dy1 = std::min(dest.ToDevice(std::min(y + height, dest.PixelHeight())), dest.DeviceHeight());
    const int dx0 = std::max(dest.ToDevice(std::max(x, 0)), 0);
    const int dx1 = std::min(dest.ToDevice(std::min(x + width, dest.PixelWidth())), dest.DeviceWidth());
    for (int dy = dy0; dy < dy1; ++dy) {
        const int j = dest.FromDevice(dy) - y;
        for (int dx = dx0; dx < dx1; ++dx) {
            const int i = dest.FromDevice(dx) - x;
            const std::size_t k = static_cast<std::size_t>(j) * width + i;
            if (!valid[k])
                continue;
            const std::uint32_t d = dest.DevicePixelAt(dx, dy);
            const std::uint32_t s = block[k];
            dest.SetDevicePixelAt(dx, dy, rop == SRCAND ? (d & s) : rop == SRCPAINT ? (d | s) : s);
        }
    }
    return 1;
}

QRegion RegionOf(const std::vector<Span>& rows, int top) {
    std::vector<QRect> rects;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].present)
            rects.emplace_back(rows[i].x0, top + static_cast<int>(i), rows[i].x1 - rows[i].x0 + 1, 1);
    }
    QRegion region;
    if (!rects.empty())
        region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

CursorPosSource& CursorHook() {
    static CursorPosSource hook;
    return hook;
}

WindowAtSource& WindowHook() {
    static WindowAtSource hook;
    return hook;
}

}  // namespace

QRegion RoundedShape(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
    return RegionOf(ShapeSpans(left, top, right, bottom, ellipseWidth, ellipseHeight), top);
}

QRegion DeviceRoundRectRgn(const runtime::DrawingSurface& surface, int left, int top, int right, int bottom,
                           int ellipseWidth, int ellipseHeight) {
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    return RegionOf(DeviceShapeSpans(surface, left, top, right - 1, bottom - 1, ellipseWidth, ellipseHeight),
                    surface.ToDevice(top));
}

QRegion PixelsCovering(const runtime::DrawingSurface& surface, const QRegion& deviceRegion) {
    std::vector<QRect> rects;
    for (const QRect& r : deviceRegion) {
        const int x0 = surface.FromDevice(r.left());
        const int x1 = surface.FromDevice(r.right());
        const int y0 = surface.FromDevice(r.top());
        const int y1 = surface.FromDevice(r.bottom());
        rects.emplace_back(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    }
    QRegion region;
    for (const QRect& r : rects)
        region += r;
    return region;
}

QRegion CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    return RoundedShape(left, top, right - 1, bottom - 1, ellipseWidth, ellipseHeight);
}

int SetWindowRgn(HWND window, const QRegion& region, bool redraw) {
    if (!window)
        return 0;
    if (region.isEmpty()) {
        // An empty region shows nothing of the window. The toolkit reads an
        // empty mask as no mask at all, so the mask is one pixel outside it.
        const QRegion nothing(-1, -1, 1, 1);
        if (window->mask() != nothing)
            window->setMask(nothing);
    } else if (!(window->mask() ^ region).isEmpty()) {
        window->setMask(region);
    }
    if (redraw)
        window->update();
    return 1;
}

int RoundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
    if (!dc)
        return 0;
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    if (dc->DeviceRatio() != 1)
        return DeviceRoundRect(*dc, left, top, right, bottom, ellipseWidth, ellipseHeight);
    const std::vector<Span> rows = ShapeSpans(left, top, right, bottom, ellipseWidth, ellipseHeight);
    const std::uint32_t pen = runtime::ResolveColor(dc->ForeColor());
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Span& s = rows[static_cast<std::size_t>(i)];
        if (!s.present)
            continue;
        const int y = top + i;
        if (y < 0 || y >= dc->PixelHeight())
            continue;
        // Only the part on the surface is looked at.
        const int from = std::max(s.x0, 0);
        const int to = std::min(s.x1, dc->PixelWidth() - 1);
        // A pixel is on the outline unless it is inside its row's span with
        // the rows above and below covering it: that inside, lo..hi, is
        // stepped over (most of a button's face).
        int lo = 1, hi = 0;
        if (i > 0 && i + 1 < static_cast<int>(rows.size())) {
            const Span& up = rows[static_cast<std::size_t>(i - 1)];
            const Span& down = rows[static_cast<std::size_t>(i + 1)];
            if (up.present && down.present) {
                lo = std::max({up.x0, down.x0, s.x0 + 1});
                hi = std::min({up.x1, down.x1, s.x1 - 1});
            }
        }
        for (int x = from; x <= to; ++x) {
            if (x >= lo && x <= hi) {
                x = hi;
                continue;
            }
            dc->SetPixelAt(x, y, pen);
        }
    }
    return 1;
}

int BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
           std::uint32_t rop) {
    if (!dest || !source || (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT))
        return 0;
    if (dest->DeviceRatio() != 1)
        return DeviceBitBlt(*dest, x, y, width, height, *source, sourceX, sourceY, rop);
    // Read the source block first, so that a surface may be copied onto itself.
    std::vector<std::uint32_t> block(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0));
    std::vector<bool> valid(block.size());
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const std::size_t k = static_cast<std::size_t>(j) * width + i;
            if (source->Contains(sourceX + i, sourceY + j)) {
                block[k] = source->PixelAt(sourceX + i, sourceY + j);
                valid[k] = true;
            }
        }
    }
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const std::size_t k = static_cast<std::size_t>(j) * width + i;
            if (!valid[k] || !dest->Contains(x + i, y + j))
                continue;
            const std::uint32_t d = dest->PixelAt(x + i, y + j);
            const std::uint32_t s = block[k];
            const std::uint32_t r = rop == SRCAND ? (d & s) : rop == SRCPAINT ? (d | s) : s;
            dest->SetPixelAt(x + i, y + j, r);
        }
    }
    return 1;
}

int GradientFill(HDC dc, const TRIVERTEX* vertices, std::uint32_t vertexCount, const GRADIENT_RECT* meshes,
                 std::uint32_t meshCount, std::uint32_t mode) {
    if (!dc || !vertices || !meshes || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V))
        return 0;
    for (std::uint32_t m = 0; m < meshCount; ++m) {
        if (meshes[m].UpperLeft >= vertexCount || meshes[m].LowerRight >= vertexCount)
            return 0;
        TRIVERTEX a = vertices[meshes[m].UpperLeft];
        TRIVERTEX b = vertices[meshes[m].LowerRight];
        // Each colour stays with its vertex when the corners come in reverse.
        const bool vertical = mode == GRADIENT_FILL_RECT_V;
        if ((vertical && a.y > b.y) || (!vertical && a.x > b.x))
            std::swap(a, b);
        const int left = std::min(a.x, b.x), right = std::max(a.x, b.x);
        const int top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
        // On a high-density surface the colour steps on every device row
        // (or column) between the device pixels of the rectangle's edges.
        const int dLeft = dc->ToDevice(left), dRight = dc->ToDevice(right);
        const int dTop = dc->ToDevice(top), dBottom = dc->ToDevice(bottom);
        const long long steps = static_cast<long long>(vertical ? dBottom - dTop : dRight - dLeft) - 1;
        const auto channel = [&](std::int16_t c0, std::int16_t c1, long long i) {
            const long long v0 = static_cast<std::uint16_t>(c0);
            const long long v1 = static_cast<std::uint16_t>(c1);
            const long long v = steps > 0 ? v0 + (v1 - v0) * i / steps : v0;
            return static_cast<std::uint32_t>(v >> 8) & 0xFFu;
        };
        const int yEnd = std::min(dBottom, dc->ToDevice(std::max(std::min(bottom, dc->PixelHeight()), 0)));
        const int xEnd = std::min(dRight, dc->ToDevice(std::max(std::min(right, dc->PixelWidth()), 0)));
        const auto colourAt = [&](long long i) {
            return channel(a.Red, b.Red, i) | channel(a.Green, b.Green, i) << 8 | channel(a.Blue, b.Blue, i) << 16;
        };
        if (vertical) {
            // One colour a row: drawn a row at a time (every button face is
            // filled this way, several times while the window is built).
            for (int y = std::max(dTop, 0); y < yEnd; ++y)
                dc->FillDeviceSpan(y, std::max(dLeft, 0), xEnd, colourAt(y - dTop));
            continue;
        }
        for (int y = std::max(dTop, 0); y < yEnd; ++y) {
            for (int x = std::max(dLeft, 0); x < xEnd; ++x)
                dc->SetDevicePixelAt(x, y, colourAt(x - dLeft));
        }
    }
    return 1;
}

int SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (!rect)
        return 0;
    rect->Left = left;
    rect->Top = top;
    rect->Right = right;
    rect->Bottom = bottom;
    return 1;
}

int GetCursorPos(POINTAPI* point) {
    if (!point)
        return 0;
    if (CursorHook()) {
        *point = CursorHook()();
    } else {
        const QPoint p = QCursor::pos();
        point->x = p.x();
        point->y = p.y();
    }
    return 1;
}

HWND WindowFromPoint(POINTAPI point) {
    if (WindowHook())
        return WindowHook()(point);
    // Without a global pointer position (Wayland) the position is the last
    // one seen over our windows, and stays there when the pointer leaves
    // them: the window under the pointer is the one its enter and leave
    // events name.
    if (!GlobalPositionsKnown())
        return WidgetUnderPointer();
    return QApplication::widgetAt(point.x, point.y);
}

namespace {
unsigned& SourceGeneration() {
    static unsigned generation = 0;
    return generation;
}
}  // namespace

void SetCursorPosSource(CursorPosSource source) {
    CursorHook() = std::move(source);
    ++SourceGeneration();
}
void SetWindowAtSource(WindowAtSource source) {
    WindowHook() = std::move(source);
    ++SourceGeneration();
}
unsigned CursorSourceGeneration() { return SourceGeneration(); }
bool CursorSourcesAreReal() { return !CursorHook() && !WindowHook(); }

}  // namespace windowing
