// SPDX-License-Identifier: GPL-3.0-or-later
// A picture object: an image that controls hold by reference. An empty
// picture (null image) has handle 0, like no picture at all.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>

namespace runtime {

class Picture {
public:
    Picture() = default;
    explicit Picture(QImage image) : image_(std::move(image)) {}

    const QImage& Image() const { return image_; }
    // Non-zero while the picture holds an image.
    std::uintptr_t Handle() const { return image_.isNull() ? 0 : reinterpret_cast<std::uintptr_t>(this); }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }

private:
    QImage image_;
};

using PicturePtr = std::shared_ptr<Picture>;

inline PicturePtr MakePicture(QImage image) { return std::make_shared<Picture>(std::move(image)); }
inline bool IsEmpty(const PicturePtr& p) { return !p || p->Handle() == 0; }

}  // namespace runtime
