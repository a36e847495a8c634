// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/form_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QRegularExpression>

namespace app::forms {

namespace {

const char kPresented[] = "strumlightPresented";
const char kDecorative[] = "strumlightDecorative";

bool Listed(const QObject* object) {
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget != nullptr && !widget->isWindow() && !widget->isHidden() &&
           !widget->property(kDecorative).toBool();
}

// The form as a window; its children are only the listed controls, in the
// order Qt gives them.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget* form) : QAccessibleWidget(form, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(Children().size()); }

    QAccessibleInterface* child(int index) const override {
        const QWidgetList children = Children();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr)
            return -1;
        return static_cast<int>(Children().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    QWidgetList Children() const {
        QWidgetList list;
        for (QObject* object : widget()->children())
            if (Listed(object))
                list.append(static_cast<QWidget*>(object));
        return list;
    }
};

QAccessibleInterface* FormFactory(const QString&, QObject* object) {
    if (object != nullptr && object->isWidgetType() && object->property(kPresented).toBool())
        return new FormAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

void PresentToAssistiveTools(QWidget& form) {
    static const bool installed = (QAccessible::installFactory(FormFactory), true);
    (void)installed;
    form.setProperty(kPresented, true);
}

void MarkDecorative(QWidget& widget) { widget.setProperty(kDecorative, true); }

void LabelControl(QWidget& label, const QString& labelText, QWidget& control) {
    if (auto* qlabel = qobject_cast<QLabel*>(&label))
        qlabel->setBuddy(&control);
    static const QRegularExpression gap(QStringLiteral("\\s{2,}"));
    const QString text = labelText.trimmed();
    const auto match = gap.match(text);
    control.setAccessibleName(match.hasMatch() ? text.left(match.capturedStart()) : text);
    if (match.hasMatch())
        control.setAccessibleDescription(text.mid(match.capturedEnd()));
}

}  // namespace app::forms
