// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/form_accessible.h"

#include "app/Dispatch.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <utility>

namespace app::forms {

namespace {

// Each mark is a dynamic property on the widget itself: FormFactory looks for this one and Listed
// for the other. A widget that was not marked yields an invalid QVariant, which toBool() reads as
// false.
const char kPresented[] = "strumlightPresented";
const char kDecorative[] = "strumlightDecorative";

// A form's children also include objects that are no widgets, and windows of their own such as
// dialogs; both are refused here. isHidden() rather than !isVisible() keeps the controls of a form
// that is itself not shown yet.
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

    // The count, the lookup by index and the reverse lookup each build the list afresh, so they
    // follow controls being shown or hidden. An index holds only until the next such change.
    int childCount() const override { return static_cast<int>(Children().size()); }

    QAccessibleInterface* child(int index) const override {
        const QWidgetList children = Children();
        // The list may have shrunk since the caller asked for the count.
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr)
            return -1;
        // An interface without a widget casts to null, which the list does not hold, so it gives
        // -1 just as an unlisted control does.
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

// What a link opens and how: kept by the label, as its child.
class LinkTarget : public QObject {
public:
    LinkTarget(QWidget& label, QString address, std::function<void()> follow)
        : QObject(&label), address_(std::move(address)), follow_(std::move(follow)) {}

    const QString& Address() const { return address_; }
    void Follow() const {
        if (follow_)
            follow_();
    }

    // The class has no Q_OBJECT macro, hence dynamic_cast rather than qobject_cast. Null means the
    // label is not a link, which is what FormFactory tests.
    static LinkTarget* Of(const QObject& label) {
        for (QObject* child : label.children())
            if (auto* target = dynamic_cast<LinkTarget*>(child))
                return target;
        return nullptr;
    }

private:
    QString address_;
    std::function<void()> follow_;
};

// A label that opens a page when clicked, as a link.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(QWidget* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        // A name or description set explicitly on the label wins over the derived one.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return ShownText();
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty()) {
            // Looked up on each call instead of kept, because PresentAsLink may delete the target
            // and put another in its place.
            const LinkTarget* target = LinkTarget::Of(*widget());
            return target ? target->Address() : QString();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& name) override {
        if (name != pressAction())
            return;
        if (const LinkTarget* target = LinkTarget::Of(*widget()))
            app::dispatch::RunOrReport([&] { target->Follow(); });
    }

private:
    // The words the label shows, without markup and with each run of spaces
    // or line breaks read as one space.
    QString ShownText() const {
        const auto* label = qobject_cast<const QLabel*>(widget());
        if (label == nullptr)
            return QString();
        // Under AutoText the same guess Qt makes for display decides: "<b>Tune</b>  up" is taken
        // as markup and read as "Tune up", while plain text keeps its characters.
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        const QString plain = rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
        return plain.simplified();
    }
};

// Qt calls this when an object has no interface yet. The choice rests on the object's marks, not
// on the class name, and null leaves the object to Qt's other factories. The widget check makes
// the casts below valid.
QAccessibleInterface* FormFactory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    if (object->property(kPresented).toBool())
        return new FormAccessible(static_cast<QWidget*>(object));
    if (LinkTarget::Of(*object) != nullptr)
        return new LinkAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

void InstallFactory() {
    // A static's initialiser runs once, so repeated calls install one factory; the comma
    // expression supplies the value to store.
    static const bool installed = (QAccessible::installFactory(FormFactory), true);
    (void)installed;
}

}  // namespace

void PresentToAssistiveTools(QWidget& form) {
    InstallFactory();
    form.setProperty(kPresented, true);
}

void MarkDecorative(QWidget& widget) { widget.setProperty(kDecorative, true); }

void LabelControl(QWidget& label, const QString& labelText, QWidget& control) {
    if (auto* qlabel = qobject_cast<QLabel*>(&label))
        qlabel->setBuddy(&control);
    static const QRegularExpression gap(QStringLiteral("\\s{2,}"));
    // Trimmed first, so that spaces at the start cannot count as the gap and leave the name empty.
    // For "Tempo:   bpm" the gap runs from 6 to 9, giving the name "Tempo:" and the description
    // "bpm".
    const QString text = labelText.trimmed();
    const auto match = gap.match(text);
    control.setAccessibleName(match.hasMatch() ? text.left(match.capturedStart()) : text);
    if (match.hasMatch())
        control.setAccessibleDescription(text.mid(match.capturedEnd()));
}

void PresentAsLink(QWidget& label, const QString& address, std::function<void()> follow) {
    InstallFactory();
    // The old target must go first, since Of returns the first one it finds; deleting null does
    // nothing.
    delete LinkTarget::Of(label);
    new LinkTarget(label, address, std::move(follow));
    // An interface made for the label before it became a link (assistive
    // tools may ask as soon as it exists) gives way to the link's.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&label);
    // With the target already in place, a label that had no interface gets a link from the query
    // above and is left alone. One with another role is dropped from Qt's cache, and the next
    // query builds the link through FormFactory.
    if (made != nullptr && made->role() != QAccessible::Link)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace app::forms
