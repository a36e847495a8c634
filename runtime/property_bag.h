// SPDX-License-Identifier: GPL-3.0-or-later
// The property bag through which a container creates, restores and saves a
// control's settings. Names are matched without regard to case. Text,
// numbers and booleans equal to their default are not stored; fonts and
// pictures are stored by value (each read hands out a new object), and an
// empty picture is not stored.
//
// Build one in code with an initialiser list:
//   PropertyBag bag{{"caption", "Load Defaults"}, {"forecolor", 0x80000001u},
//                   {"fonttype", Font{...}}, {"captionalignment", 0}};
#pragma once

#include "runtime/font.h"
#include "runtime/picture.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <utility>
#include <variant>

namespace runtime {

// A stored value that cannot be converted to the type asked for.
class PropertyTypeError : public std::runtime_error {
public:
    explicit PropertyTypeError(const QString& name)
        : std::runtime_error(("Type mismatch: " + name).toStdString()) {}
};

class PropertyValue {
public:
    using Variant = std::variant<std::monostate, QString, std::int32_t, bool, Font, QImage>;

    PropertyValue() = default;
    PropertyValue(const char* text) : v_(QString::fromUtf8(text)) {}
    PropertyValue(const QString& text) : v_(text) {}
    PropertyValue(int value) : v_(static_cast<std::int32_t>(value)) {}
    // A 32-bit pattern such as a colour: 0x80000001u is stored as -2147483647.
    PropertyValue(unsigned int bits) : v_(static_cast<std::int32_t>(bits)) {}
    PropertyValue(bool value) : v_(value) {}
    PropertyValue(const Font& font) : v_(font) {}
    PropertyValue(const FontPtr& font) {
        if (font)
            v_ = *font;
    }
    PropertyValue(const QImage& image) {
        if (!image.isNull())
            v_ = image;
    }
    PropertyValue(const PicturePtr& picture) {
        if (!runtime::IsEmpty(picture))
            v_ = picture->Image();
    }

    bool IsEmpty() const { return std::holds_alternative<std::monostate>(v_); }
    const Variant& Value() const { return v_; }

    // Conversions to the property types; PropertyTypeError when impossible.
    QString ToText(const QString& name = {}) const;
    std::int32_t ToLong(const QString& name = {}) const;
    std::int16_t ToBoolean(const QString& name = {}) const;  // -1 or 0
    FontPtr ToFont(const QString& name = {}) const;           // empty -> nullptr
    PicturePtr ToPicture(const QString& name = {}) const;     // empty -> nullptr

    bool operator==(const PropertyValue& o) const;
    bool operator!=(const PropertyValue& o) const { return !(*this == o); }

private:
    Variant v_;
};

class PropertyBag {
public:
    PropertyBag() = default;
    PropertyBag(std::initializer_list<std::pair<QString, PropertyValue>> entries);

    // The stored value of `name`, or `defaultValue` when none is stored.
    PropertyValue ReadProperty(const QString& name, const PropertyValue& defaultValue = {}) const;
    // Stores `value` under `name`; a text, number or boolean equal to
    // `defaultValue`, and an empty value, remove the entry instead.
    void WriteProperty(const QString& name, const PropertyValue& value, const PropertyValue& defaultValue = {});

    bool Contains(const QString& name) const;
    int Count() const { return static_cast<int>(entries_.size()); }
    QStringList Names() const;  // as written, in lower-case order of the keys

private:
    struct Stored {
        QString name;  // the spelling last written
        PropertyValue value;
    };
    std::map<QString, Stored> entries_;  // key: lower-case name
};

}  // namespace runtime
