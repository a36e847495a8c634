#include "windowing/gdi.h"

#include "runtime/system_colors.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

struct Span {
    bool present = false;
    int x0 = 0;
    int x1 = -1;  // inclusive
};

// One span per pixel row top..bottom-1 (index 0 is row `top`).
std::vector<Span> ShapeSpans(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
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
    const std::vector<Span> rows = ShapeSpans(left, top, right, bottom, ellipseWidth, ellipseHeight);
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
    const std::vector<Span> rows = ShapeSpans(left, top, right, bottom, ellipseWidth, ellipseHeight);
    const std::uint32_t pen = ResolveColor(dc->ForeColor());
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
        for (int x = from; x <= to; ++x) {
            const bool edge = x == s.x0 || x == s.x1 || !Covers(rows, i - 1, x) || !Covers(rows, i + 1, x);
            if (edge)
                dc->SetPixelAt(x, y, pen);
        }
    }
    return 1;
}

int BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
           std::uint32_t rop) {
    if (!dest || !source || (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT))
        return 0;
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
        const long long steps = static_cast<long long>(vertical ? bottom - top : right - left) - 1;
        const auto channel = [&](std::int16_t c0, std::int16_t c1, long long i) {
            const long long v0 = static_cast<std::uint16_t>(c0);
            const long long v1 = static_cast<std::uint16_t>(c1);
            const long long v = steps > 0 ? v0 + (v1 - v0) * i / steps : v0;
            return static_cast<std::uint32_t>(v >> 8) & 0xFFu;
        };
        for (int y = std::max(top, 0); y < std::min(bottom, dc->PixelHeight()); ++y) {
            for (int x = std::max(left, 0); x < std::min(right, dc->PixelWidth()); ++x) {
                const long long i = vertical ? y - top : x - left;
                const std::uint32_t bgr =
                    channel(a.Red, b.Red, i) | channel(a.Green, b.Green, i) << 8 | channel(a.Blue, b.Blue, i) << 16;
                dc->SetPixelAt(x, y, bgr);
            }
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

}  // namespace platform
