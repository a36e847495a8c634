// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FormLayout.h"

#include "app/form_accessible.h"

#include "controls/xpbutton/XPButton.h"
#include "runtime/font.h"
#include "runtime/picture.h"
#include "runtime/property_bag.h"
#include "runtime/resources_init.h"
#include "runtime/screen.h"
#include "runtime/system_colors.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <stdexcept>
#include <system_error>

static void InitLayoutResources() { Q_INIT_RESOURCE(layout); }

namespace {

runtime::Font FontFrom(const QJsonObject& o) {
    runtime::Font font;
    font.Name = o.value("name").toString(QStringLiteral("MS Sans Serif"));
    font.Size = o.value("size").toDouble(8.25);
    font.Weight = o.value("weight").toInt(400);
    font.Charset = o.value("charset").toInt(0);
    font.Bold = font.Weight >= 600;
    return font;
}

QColor ColourFrom(const QJsonValue& value) {
    return QColor::fromRgb(runtime::RgbFromBgr(runtime::ResolveColor(static_cast<std::uint32_t>(value.toInteger()))));
}

QImage PictureFrom(const QString& path) {
    // Read as the format its name gives: left to find the format itself, the
    // reader asks every image plugin about the file, which loads them all
    // (PNG and BMP need none).
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error("Cannot read the picture " + path.toStdString());
    return image;
}

// A picture stretched to `size` device-independent pixels as the label
// itself would at its first paint (the pixmap's format, smoothly, at the
// screen's pixel ratio). Made here the full-size picture is never copied
// into a pixmap and back (2.5 MB for the banner).
QImage StretchedPicture(const QString& path, QSize size, qreal ratio) {
    QImage image = PictureFrom(path)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                       .scaled(size * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
    return image;
}

// A picture shown at its own size on a screen of `ratio` device pixels per
// pixel: enlarged smoothly to the device's pixels (there is no larger
// source), so it is not shown as blocks. Unchanged at ratio 1.
QImage AtRatio(const QImage& image, qreal ratio) {
    if (ratio <= 1)
        return image;
    QImage scaled = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(image.size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

// A button's stored settings as a property bag: texts, numbers, fonts, and
// pictures named by their resource path.
runtime::PropertyBag BagFrom(const QJsonObject& properties) {
    runtime::PropertyBag bag;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QString& name = it.key();
        const QJsonValue& value = it.value();
        if (value.isObject())
            bag.WriteProperty(name, FontFrom(value.toObject()));
        else if (value.isString() && (name.compare("icon", Qt::CaseInsensitive) == 0 ||
                                      name.compare("iconmask", Qt::CaseInsensitive) == 0))
            bag.WriteProperty(name, PictureFrom(value.toString()));
        else if (value.isString())
            bag.WriteProperty(name, value.toString());
        else if (value.isBool())
            bag.WriteProperty(name, value.toBool());
        else
            bag.WriteProperty(name, static_cast<int>(value.toInteger()));
    }
    return bag;
}

// Lists, text boxes and buttons take the keyboard focus; pictures, labels,
// shapes and lines never do.
bool TakesFocus(const QString& kind) {
    return kind == "XPButton" || kind == "ComboBox" || kind == "TextBox";
}

// A label's text as laid out in its box. Wrapped text keeps every space (a
// run of spaces pushes what follows to the next line, as the layout
// intends) and its lines sit one em plus two pixels apart, the spacing of
// the bitmap faces the layout was drawn with, so that it fits its box.
void SetLabelText(QLabel& label, const QString& text, bool wordWrap) {
    label.setWordWrap(wordWrap);
    if (!wordWrap) {
        label.setTextFormat(Qt::PlainText);
        label.setText(text);
        return;
    }
    const int lineHeight = 100 * (QFontInfo(label.font()).pixelSize() + 2) / QFontMetrics(label.font()).height();
    label.setTextFormat(Qt::RichText);
    label.setText(QStringLiteral("<div style=\"white-space: pre-wrap; line-height: %1%\">%2</div>")
                      .arg(lineHeight)
                      .arg(text.toHtmlEscaped()));
}

}  // namespace

int FormLayout::Pixels(double twips) {
    return static_cast<int>(std::lround(twips / runtime::TwipsPerPixel()));
}

FormLayout FormLayout::Load(const QString& resourcePath) {
    InitStrumlightResources();
    InitLayoutResources();
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Missing layout " + resourcePath.toStdString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("Malformed layout: " + error.errorString().toStdString());
    FormLayout layout;
    layout.form_ = document.object().value("form").toObject();
    for (const QJsonValue& entry : document.object().value("controls").toArray()) {
        const QJsonObject o = entry.toObject();
        layout.controls_.push_back({o.value("kind").toString(), o.value("name").toString(), o.value("index").toInt(-1), o});
    }
    return layout;
}

namespace {

// What assistive tools see: the window of shown controls, without the
// pictures, each label naming the control its access key would move to (the
// next one in tab order that takes the focus).
void PresentToAssistiveTools(QWidget& form, const std::vector<FormLayout::Control>& controls) {
    std::vector<const FormLayout::Control*> tabbed;
    for (const auto& c : controls) {
        if (c.widget && (c.kind == "PictureBox" || c.kind == "Image"))
            app::forms::MarkDecorative(*c.widget);
        if (c.widget && c.data.contains("tabIndex"))
            tabbed.push_back(&c);
    }
    std::stable_sort(tabbed.begin(), tabbed.end(), [](const auto* a, const auto* b) {
        return a->data.value("tabIndex").toInt() < b->data.value("tabIndex").toInt();
    });
    for (auto label = tabbed.begin(); label != tabbed.end(); ++label) {
        if ((*label)->kind != "Label")
            continue;
        const auto next = std::find_if(label + 1, tabbed.end(), [](const auto* c) { return TakesFocus(c->kind); });
        if (next != tabbed.end())
            app::forms::LabelControl(*(*label)->widget, (*label)->data.value("caption").toString(), *(*next)->widget);
    }
    app::forms::PresentToAssistiveTools(form);
}

}  // namespace

void FormLayout::Build(QWidget& form) {
    form.setObjectName(form_.value("name").toString());
    form.setWindowTitle(form_.value("caption").toString());
    const QFont formFont = runtime::ToQFont(FontFrom(form_.value("font").toObject()));
    form.setFont(formFont);
    form.setFixedSize(Pixels(form_.value("clientWidth").toDouble()), Pixels(form_.value("clientHeight").toDouble()));
    // From a decoded picture: a QIcon made from a file name asks every image
    // plugin about the file too.
    if (form_.contains("icon"))
        form.setWindowIcon(QIcon(QPixmap::fromImage(PictureFrom(form_.value("icon").toString()))));

    // Stretching a large picture takes a while (the banner's 317,000 pixels
    // about 9 ms): it is done on a helper thread while the controls before
    // it are built.
    const qreal ratio = form.devicePixelRatioF();
    std::map<const Control*, std::future<QImage>> stretched;
    for (const Control& c : controls_) {
        const QJsonObject& d = c.data;
        if ((c.kind == "PictureBox" || c.kind == "Image") && d.contains("picture") &&
            d.value("stretch").toBool(false)) {
            const QSize size(Pixels(d.value("width").toDouble()), Pixels(d.value("height").toDouble()));
            auto job = [path = d.value("picture").toString(), size, ratio] {
                return StretchedPicture(path, size, ratio);
            };
            try {
                stretched.emplace(&c, std::async(std::launch::async, job));
            } catch (const std::system_error&) {
                stretched.emplace(&c, std::async(std::launch::deferred, job));  // no thread: made when needed
            }
        }
    }

    for (Control& c : controls_) {
        const QJsonObject& d = c.data;
        const QRect place(Pixels(d.value("left").toDouble()), Pixels(d.value("top").toDouble()),
                          Pixels(d.value("width").toDouble()), Pixels(d.value("height").toDouble()));
        QWidget* widget = nullptr;
        if (c.kind == "XPButton") {
            auto* button = new XPButton(&form);
            button->setGeometry(place);
            button->SetAmbient({runtime::FromQFont(formFont), c.name, true});
            button->ReadProperties(BagFrom(d.value("properties").toObject()));
            widget = button;
        } else if (c.kind == "ComboBox") {
            auto* list = new QComboBox(&form);  // choose only: not editable
            list->setGeometry(place);
            widget = list;
        } else if (c.kind == "TextBox") {
            auto* box = new QLineEdit(d.value("text").toString(), &form);
            box->setGeometry(place);
            const int alignment = d.value("alignment").toInt(0);
            box->setAlignment(alignment == 2 ? Qt::AlignCenter : alignment == 1 ? Qt::AlignRight : Qt::AlignLeft);
            if (d.contains("maxLength"))
                box->setMaxLength(d.value("maxLength").toInt());
            widget = box;
        } else if (c.kind == "PictureBox" || c.kind == "Image") {
            auto* picture = new QLabel(&form);
            picture->setGeometry(place);
            picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            picture->setFocusPolicy(Qt::NoFocus);
            if (const auto job = stretched.find(&c); job != stretched.end()) {
                picture->setScaledContents(true);
                picture->setPixmap(QPixmap::fromImage(job->second.get()));
            } else if (d.contains("picture")) {
                picture->setPixmap(QPixmap::fromImage(AtRatio(PictureFrom(d.value("picture").toString()), ratio)));
            }
            if (d.contains("backColor")) {
                QPalette palette = picture->palette();
                palette.setColor(QPalette::Window, ColourFrom(d.value("backColor")));
                picture->setPalette(palette);
                picture->setAutoFillBackground(true);
            }
            widget = picture;
        } else if (c.kind == "Label") {
            auto* label = new QLabel(&form);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (d.contains("font"))
                label->setFont(runtime::ToQFont(FontFrom(d.value("font").toObject())));
            SetLabelText(*label, d.value("caption").toString(), d.value("wordWrap").toBool(false));
            label->setGeometry(place);
            if (d.value("autoSize").toBool(false))
                label->adjustSize();
            widget = label;
        }
        if (!widget)
            continue;  // shapes and lines are drawn by the form
        widget->setObjectName(c.index >= 0 ? QStringLiteral("%1(%2)").arg(c.name).arg(c.index) : c.name);
        if (!d.value("visible").toBool(true))
            widget->hide();
        c.widget = widget;
    }

    // Labels and images lie on the form's own surface, beneath every
    // windowed control; the red bars lie over the neck picture.
    for (const Control& c : controls_) {
        if (c.widget && (c.kind == "Label" || c.kind == "Image"))
            c.widget->lower();
    }
    for (const Control& c : controls_) {
        if (c.widget && c.name == "picString")
            c.widget->raise();
    }

    // Keyboard focus follows the tab indices of the controls that take it.
    std::vector<const Control*> order;
    for (const Control& c : controls_)
        if (c.widget && TakesFocus(c.kind))
            order.push_back(&c);
    std::stable_sort(order.begin(), order.end(), [](const Control* a, const Control* b) {
        return a->data.value("tabIndex").toInt() < b->data.value("tabIndex").toInt();
    });
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i]->widget, order[i + 1]->widget);
    PresentToAssistiveTools(form, controls_);
    for (const Control* c : order) {
        if (c->widget->isVisibleTo(&form)) {
            c->widget->setFocus();
            break;
        }
    }
}

QWidget* FormLayout::Find(const QString& name, int index) const {
    for (const Control& c : controls_)
        if (c.name == name && c.index == index)
            return c.widget;
    return nullptr;
}

void FormLayout::PaintDecorations(QWidget& form) const {
    QPainter painter(&form);
    for (const Control& c : controls_) {
        const QJsonObject& d = c.data;
        if (c.kind == "Shape") {
            // Rounded rectangle, default black outline, not filled.
            const QRectF box(Pixels(d.value("left").toDouble()), Pixels(d.value("top").toDouble()),
                             Pixels(d.value("width").toDouble()) - 1, Pixels(d.value("height").toDouble()) - 1);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(form.palette().color(QPalette::WindowText), 1));
            painter.setBrush(Qt::NoBrush);
            const double radius = std::min(box.width(), box.height()) / 6.0;
            painter.drawRoundedRect(box.translated(0.5, 0.5), radius, radius);
            painter.setRenderHint(QPainter::Antialiasing, false);
        } else if (c.kind == "Line") {
            painter.setPen(QPen(ColourFrom(d.value("borderColor")), 1));
            painter.drawLine(Pixels(d.value("x1").toDouble()), Pixels(d.value("y1").toDouble()),
                             Pixels(d.value("x2").toDouble()), Pixels(d.value("y2").toDouble()));
        }
    }
}
