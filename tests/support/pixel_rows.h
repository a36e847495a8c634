// SPDX-License-Identifier: GPL-3.0-or-later
// Pixels as rows of text, '#' for a covered or inked pixel, for tests that
// compare small pictures.
#pragma once

#include "runtime/drawing_surface.h"

#include <QPoint>
#include <QRegion>

#include <cstdint>
#include <string>
#include <vector>

namespace pixel_rows {

// Rows of a region as text, '#' for a covered pixel.
inline std::vector<std::string> Rows(const QRegion& r, int w, int h) {
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x)
            row += r.contains(QPoint(x, y)) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<std::string> Rows(const runtime::DrawingSurface& s, std::uint32_t ink) {
    std::vector<std::string> rows;
    for (int y = 0; y < s.PixelHeight(); ++y) {
        std::string row;
        for (int x = 0; x < s.PixelWidth(); ++x)
            row += s.PixelAt(x, y) == ink ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

}  // namespace pixel_rows
