// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/property_bag.h"

#include <cmath>

namespace runtime {

namespace {

// Converts property values between types and keeps them in a bag by name. The conversions inspect
// the variant inside PropertyValue: an empty value gives a neutral result, and one that cannot be
// converted raises PropertyTypeError with the property's name. PropertyBag files entries under the
// lower-cased name with the given spelling alongside. WriteProperty leaves out simple values equal
// to their default, so ReadProperty must be passed the same default to give them back.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// This guide lets a call list its lambdas in braces without naming their types.
template <class... F>
Overload(F...) -> Overload<F...>;

bool ParseNumber(const QString& text, double* out) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(d)) {
        *out = d;
        return true;
    }
    return false;
}

}  // namespace

QString PropertyValue::ToText(const QString& name) const {
    return std::visit(Overload{[](std::monostate) { return QString(); },
                               [](const QString& s) { return s; },
                               [](std::int32_t n) { return QString::number(n); },
                               [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); },
                               [&](const Font&) -> QString { throw PropertyTypeError(name); },
                               [&](const QImage&) -> QString { throw PropertyTypeError(name); }},
                      v_);
}

// A stored boolean converts to -1 or 0, but the text "True" throws, as only numeric text is read
// here. std::visit needs one return type from all the lambdas, so those that only throw spell
// theirs out.
std::int32_t PropertyValue::ToLong(const QString& name) const {
    return std::visit(Overload{[](std::monostate) { return std::int32_t{0}; },
                               [&](const QString& s) {
                                   double d = 0;
                                   if (!ParseNumber(s, &d))
                                       throw PropertyTypeError(name);
                                   const double r = std::nearbyint(d);  // halves to even
                                   // Checked after rounding and before the cast, which would be
                                   // undefined out of range: 2147483647.4 rounds down and fits,
                                   // 2147483647.5 rounds up and throws.
                                   if (r < -2147483648.0 || r > 2147483647.0)
                                       throw PropertyTypeError(name);
                                   return static_cast<std::int32_t>(r);
                               },
                               [](std::int32_t n) { return n; },
                               [](bool b) { return b ? std::int32_t{-1} : std::int32_t{0}; },
                               [&](const Font&) -> std::int32_t { throw PropertyTypeError(name); },
                               [&](const QImage&) -> std::int32_t { throw PropertyTypeError(name); }},
                      v_);
}

std::int16_t PropertyValue::ToBoolean(const QString& name) const {
    return std::visit(Overload{[](std::monostate) { return std::int16_t{0}; },
                               [&](const QString& s) {
                                   const QString t = s.trimmed();
                                   if (t.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
                                       return std::int16_t{-1};
                                   if (t.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
                                       return std::int16_t{0};
                                   double d = 0;
                                   if (!ParseNumber(t, &d))
                                       throw PropertyTypeError(name);
                                   // The number is tested unrounded, so "0.5" is true here
                                   // although ToLong turns it into 0.
                                   return d != 0 ? std::int16_t{-1} : std::int16_t{0};
                               },
                               [](std::int32_t n) { return n != 0 ? std::int16_t{-1} : std::int16_t{0}; },
                               [](bool b) { return b ? std::int16_t{-1} : std::int16_t{0}; },
                               [&](const Font&) -> std::int16_t { throw PropertyTypeError(name); },
                               [&](const QImage&) -> std::int16_t { throw PropertyTypeError(name); }},
                      v_);
}

FontPtr PropertyValue::ToFont(const QString& name) const {
    if (std::holds_alternative<std::monostate>(v_))
        return nullptr;
    // The caller gets its own copy, so changing the returned font does not alter the stored value.
    if (const Font* f = std::get_if<Font>(&v_))
        return std::make_shared<Font>(*f);
    throw PropertyTypeError(name);
}

PicturePtr PropertyValue::ToPicture(const QString& name) const {
    if (std::holds_alternative<std::monostate>(v_))
        return nullptr;
    // Each call wraps the image in a new Picture, so two pictures held from separate reads have
    // different handles.
    if (const QImage* i = std::get_if<QImage>(&v_))
        return MakePicture(*i);
    throw PropertyTypeError(name);
}

bool PropertyValue::operator==(const PropertyValue& o) const {
    // A boolean and a number compare by the number the boolean stands for.
    const auto* b1 = std::get_if<bool>(&v_);
    const auto* n2 = std::get_if<std::int32_t>(&o.v_);
    // True stands for -1, so it equals the number -1 and not 1. Both operand orders are handled to
    // keep the comparison symmetric.
    if (b1 && n2)
        return (*b1 ? -1 : 0) == *n2;
    const auto* n1 = std::get_if<std::int32_t>(&v_);
    const auto* b2 = std::get_if<bool>(&o.v_);
    if (n1 && b2)
        return *n1 == (*b2 ? -1 : 0);
    // Other pairs must hold the same type: the text "5" and the number 5 differ.
    return v_ == o.v_;
}

PropertyBag::PropertyBag(std::initializer_list<std::pair<QString, PropertyValue>> entries) {
    for (const auto& [name, value] : entries) {
        // Names that differ only in case share a key, so the last non-empty entry wins, with its
        // spelling.
        if (!value.IsEmpty())
            entries_[name.toLower()] = Stored{name, value};
    }
}

PropertyValue PropertyBag::ReadProperty(const QString& name, const PropertyValue& defaultValue) const {
    const auto it = entries_.find(name.toLower());
    return it == entries_.end() ? defaultValue : it->second.value;
}

void PropertyBag::WriteProperty(const QString& name, const PropertyValue& value, const PropertyValue& defaultValue) {
    const QString key = name.toLower();
    const auto& v = value.Value();
    const bool simple = std::holds_alternative<QString>(v) || std::holds_alternative<std::int32_t>(v) ||
                        std::holds_alternative<bool>(v);
    // Fonts and images are stored even when they equal the default. Erasing matters as much as not
    // storing: an earlier value under this name would otherwise survive and be read back. Writing
    // True with a default of -1 also erases, since the two compare equal.
    if (value.IsEmpty() || (simple && value == defaultValue)) {
        entries_.erase(key);
        return;
    }
    entries_[key] = Stored{name, value};
}

bool PropertyBag::Contains(const QString& name) const { return entries_.count(name.toLower()) != 0; }

QStringList PropertyBag::Names() const {
    QStringList names;
    // Callers get the spelling used when the entry was last stored, not the lower-cased key.
    for (const auto& [key, stored] : entries_)
        names << stored.name;
    return names;
}

}  // namespace runtime
