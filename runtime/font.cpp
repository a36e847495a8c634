// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/font.h"

#include <algorithm>

namespace runtime {

// Translates the shared font record to a QFont and back; Charset is carried in neither direction,
// so a font that makes the round trip returns with the default one.
QFont ToQFont(const Font& font) {
    QFont q(font.Name);
    if (font.Size > 0)
        q.setPointSizeF(font.Size);
    int weight = std::clamp(font.Weight, 1, 1000);
    if (font.Bold)
        weight = std::max(weight, 700);
    q.setWeight(static_cast<QFont::Weight>(weight));
    q.setItalic(font.Italic);
    q.setUnderline(font.Underline);
    q.setStrikeOut(font.Strikethrough);
    return q;
}

FontPtr FromQFont(const QFont& q) {
    auto f = std::make_shared<Font>();
    f->Name = q.family();
    // pointSizeF is -1 for a font sized in pixels, so 8.25 stands in.
    f->Size = q.pointSizeF() > 0 ? q.pointSizeF() : 8.25;
    f->Weight = static_cast<int>(q.weight());
    f->Bold = f->Weight >= 600;
    f->Italic = q.italic();
    f->Underline = q.underline();
    f->Strikethrough = q.strikeOut();
    return f;
}

}  // namespace runtime
