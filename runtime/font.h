// SPDX-License-Identifier: GPL-3.0-or-later
// A font object as controls and property bags pass it around: shared by
// reference, so a change made through one holder is seen by all.
#pragma once

#include <QFont>
#include <QString>
#include <memory>

namespace runtime {

struct Font {
    QString Name = QStringLiteral("MS Sans Serif");
    double Size = 8.25;  // points
    int Weight = 400;    // 100..900; 700 is bold
    int Charset = 0;     // kept and stored; Qt chooses glyphs by script itself
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strikethrough = false;

    bool operator==(const Font& o) const {
        return Name == o.Name && Size == o.Size && Weight == o.Weight && Charset == o.Charset &&
               Bold == o.Bold && Italic == o.Italic && Underline == o.Underline &&
               Strikethrough == o.Strikethrough;
    }
    bool operator!=(const Font& o) const { return !(*this == o); }
};

using FontPtr = std::shared_ptr<Font>;

inline FontPtr MakeFont(const QString& name, double size, int weight = 400, int charset = 0) {
    auto f = std::make_shared<Font>();
    f->Name = name;
    f->Size = size;
    f->Weight = weight;
    f->Charset = charset;
    f->Bold = weight >= 600;
    return f;
}

// The Qt font that draws `font`. Bold raises the weight to at least 700.
QFont ToQFont(const Font& font);
FontPtr FromQFont(const QFont& font);

}  // namespace runtime
