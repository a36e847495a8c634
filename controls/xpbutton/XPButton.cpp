// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/xpbutton/XPButton.h"

#include "runtime/property_bag.h"
#include "runtime/run_or_skip.h"
#include "runtime/system_colors.h"
#include "windowing/virtual_keys.h"
#include "windowing/pointer_epoch.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

using runtime::RunOrSkip;

namespace {

// The colours of one style. Line tables hold L1..L8.
struct StyleColors {
    std::uint32_t faceTop;
    std::uint32_t faceBottom;
    std::uint32_t outline;
    std::uint32_t pressedTop;
    std::uint32_t pressedBottom;
    std::uint32_t hover[8];
    std::uint32_t focus[8];
    std::uint32_t pressed[8];
    int pressedLines;  // how many of the pressed lines are drawn
};

constexpr StyleColors kBlue = {
    0x00FBFCFC, 0x00EAF0F0, 0x00743C00, 0x00DDE4E5, 0x00DAE2E2,
    {0x00CFF0FF, 0x0058C3FA, 0x000097E5, 0x0069CAFC, 0x0089D8FD, 0x0060C8FB, 0x0030B3F8, 0x0061C7FA},
    {0x00FFE7CE, 0x00EABB9C, 0x00EE8269, 0x00EBBB9C, 0x00F6D4BC, 0x00EBBC9D, 0x00E4AD89, 0x00EBBB9D},
    {0x00C1CCD1, 0x00CBD4D7, 0x00EEF1F2, 0x00DBE3E4, 0x00CFD8DC, 0x00D3DBDD, 0x00E3E9EA, 0x00DBE2E3},
    8};

constexpr StyleColors kSilver = {
    0x00FFFFFF, 0x00D7C5C6, 0x00743C00, 0x00BDABAC, 0x00FFFFFF,
    {0x00CFF0FF, 0x0058C3FA, 0x000097E5, 0x0069CAFC, 0x0089D8FD, 0x0060C8FB, 0x0030B3F8, 0x0061C7FA},
    {0x00FFE7CE, 0x00ECBEA0, 0x00EE8269, 0x00EBBB9C, 0x00F6D4BC, 0x00FFFFFF, 0x00E4AD89, 0x00FFFFFF},
    {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0, 0, 0, 0},
    4};

constexpr StyleColors kOlive = {
    0x00F2FFFE, 0x00DBEEF3, 0x00066237, 0x00D2E6EE, 0x00CEE4EC,
    {0x0095C5FC, 0x0076AAE8, 0x002572CF, 0x006FA6E7, 0x0096BEED, 0x006FA6E7, 0x004F91E3, 0x0077ABE7},
    {0x008FD1C2, 0x0067C7A0, 0x0066A7A8, 0x0068C6A1, 0x0080CBB1, 0x005FC49B, 0x0054C190, 0x005DC398},
    {0x00B4CDDF, 0x00BFD4E3, 0x00E4F4F8, 0x00CFE5EE, 0x00C3D9E7, 0x00C6DCE8, 0x00D8ECF2, 0x00CFE4ED},
    8};

constexpr std::uint32_t kDisabledFace = 0x00EAF4F5;
constexpr std::uint32_t kDisabledOutline = 0x00BAC7C9;

const StyleColors* StyleFor(vb::Long style) {
    switch (style) {
    case ColorStyleBlue: return &kBlue;
    case ColorStyleSilver: return &kSilver;
    case ColorStyleOlive: return &kOlive;
    default: return nullptr;
    }
}

vb::Boolean Normalised(vb::Boolean value) { return value != 0 ? vb::True : vb::False; }

}  // namespace

// Reports the button to assistive tools as a push button named by its caption.
class XPButtonAccessible : public QAccessibleWidget {
public:
    explicit XPButtonAccessible(XPButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return Button()->Caption().trimmed();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = true;
        s.pressed = Button()->IsPressed() != 0;
        s.disabled = Button()->Enabled() == 0;
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& name) override {
        if (name == pressAction())  // nothing a handler throws reaches the event loop
            RunOrSkip([&] { Button()->OnClick(); });
    }

private:
    XPButton* Button() const { return static_cast<XPButton*>(widget()); }
};

namespace {

QAccessibleInterface* AccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("XPButton") && object && object->isWidgetType())
        return new XPButtonAccessible(static_cast<XPButton*>(object));
    return nullptr;
}

}  // namespace

XPButton::XPButton(QWidget* parent)
    : QWidget(parent),
      surface_(0, 0, runtime::kSystemColorFlag | runtime::COLOR_BTNFACE),
      imgIcon_(runtime::kSystemColorFlag | runtime::COLOR_WINDOW, runtime::kSystemColorFlag | runtime::COLOR_WINDOWTEXT),
      imgMask_(runtime::kSystemColorFlag | runtime::COLOR_WINDOW, runtime::kSystemColorFlag | runtime::COLOR_WINDOWTEXT),
      imgDis_(0x00000000, runtime::kSystemColorFlag | runtime::COLOR_WINDOWTEXT) {
    static const bool factoryInstalled = (QAccessible::installFactory(AccessibleFactory), true);
    (void)factoryInstalled;

    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    surface_.SetScale(runtime::ScaleMode::Twips);

    tmrCheck_.setObjectName(QStringLiteral("tmrCheck"));
    tmrCheck_.setInterval(50);
    connect(&tmrCheck_, &QTimer::timeout, this, [this] { tmrCheck_Timer(); });

    // A new instance measures 4800 x 3600 twips until it is sized. Its image
    // follows at the first Redraw: a window sizes its buttons before that,
    // and an image of the first size would only be thrown away.
    const double tpp = surface_.TwipsPerPixel();
    resize(static_cast<int>(std::lround(4800 / tpp)), static_cast<int>(std::lround(3600 / tpp)));
}

XPButton::~XPButton() { OnTerminate(); }

// ---------------------------------------------------------------- properties

void XPButton::NotifyChanged(const char* name) { emit PropertyChanged(QString::fromLatin1(name)); }

void XPButton::CaptionAlignment(vb::Long value) {
    CaptionAlignment_ = value;
    NotifyChanged("CaptionAlignment");
    Redraw();
}

void XPButton::IconAlignment(vb::Long value) {
    IconAlignment_ = value;
    NotifyChanged("IconAlignment");
    Redraw();
}

void XPButton::Caption(const QString& value) {
    Caption_ = value;
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    NotifyChanged("Caption");
    Redraw();
}

void XPButton::ForeColor(vb::Long value) {
    ForeColor_ = value;
    NotifyChanged("ForeColor");
    Redraw();
}

void XPButton::ColorStyle(vb::Long value) {
    if (!StyleFor(value))
        DrawSkipped();  // the next drawing leaves the face as it is
    ColorStyle_ = value;
    NotifyChanged("ColorStyle");
    Redraw();
}

void XPButton::FocusDottedRect(vb::Boolean value) {
    FocusDottedRect_ = Normalised(value);
    NotifyChanged("FocusDottedRect");
    Redraw();
}

void XPButton::Enabled(vb::Boolean value) {
    Enabled_ = Normalised(value);
    NotifyChanged("Enabled");
    Redraw();
}

void XPButton::FontType(runtime::FontPtr value) {
    FontType_ = std::move(value);
    if (FontType_)
        surface_.SetFont(runtime::ToQFont(*FontType_));
    NotifyChanged("FontType");
    Redraw();
}

void XPButton::IconMask(runtime::PicturePtr value) {
    IconMask_ = std::move(value);
    imgMask_.SetPicture(IconMask_);
    NotifyChanged("IconMask");
    Redraw();
}

void XPButton::Icon(runtime::PicturePtr value) {
    Icon_ = std::move(value);
    imgIcon_.SetPicture(Icon_);
    NotifyChanged("Icon");
    Redraw();
}

void XPButton::RoundedValue(vb::Long value) {
    RoundedValue_ = value;
    NotifyChanged("RoundedValue");
    Redraw();
}

// ---------------------------------------------------------------- persistence

XPButton::Ambient XPButton::CurrentAmbient() const {
    if (ambient_)
        return *ambient_;
    Ambient a;
    a.Font = runtime::FromQFont(parentWidget() ? parentWidget()->font() : font());
    a.DisplayName = objectName();
    a.UserMode = true;
    return a;
}

void XPButton::StartTimerForMode() {
    if (CurrentAmbient().UserMode)
        tmrCheck_.start();
    else
        tmrCheck_.stop();
}

// Every write repaints at once, also while the settings are restored: a
// container watching PropertyChanged sees the button as each write left it.
// With nobody watching, the drawings between the first and the last could
// never be seen (no event is handled in between), and they would have been
// painted over: a face of one of the styles covers the whole surface, and
// the first drawing has already left the surface measuring in pixels. Those
// are skipped; the last is drawn when the restore ends. A write that makes
// the next drawing leave part of the old face (a style outside the three)
// has the skipped one drawn first, so the image is the same either way.
// The eleven drawings of each button were most of the window's start-up.
class XPButton::DrawOnceIfUnwatched {
public:
    explicit DrawOnceIfUnwatched(XPButton& button)
        : button_(button),
          active_(!button.restoringUnwatched_ &&
                  !button.isSignalConnected(QMetaMethod::fromSignal(&XPButton::PropertyChanged))) {
        if (active_)
            button_.restoringUnwatched_ = true;
    }
    ~DrawOnceIfUnwatched() {
        if (!active_)
            return;
        button_.restoringUnwatched_ = false;
        button_.DrawSkipped();
    }
    DrawOnceIfUnwatched(const DrawOnceIfUnwatched&) = delete;
    DrawOnceIfUnwatched& operator=(const DrawOnceIfUnwatched&) = delete;

private:
    XPButton& button_;
    const bool active_;
};

void XPButton::DrawSkipped() {
    if (!drawSkipped_)
        return;
    const bool restoring = restoringUnwatched_;
    restoringUnwatched_ = false;
    Redraw();
    restoringUnwatched_ = restoring;
}

void XPButton::InitProperties() {
    const DrawOnceIfUnwatched once(*this);
    const Ambient ambient = CurrentAmbient();
    Caption(ambient.DisplayName);
    ForeColor(0);
    ColorStyle(ColorStyleBlue);
    FocusDottedRect(vb::True);
    Enabled(vb::True);
    Icon(nullptr);
    IconMask(nullptr);
    RoundedValue(5);
    CaptionAlignment(CaptionCenter);
    IconAlignment(IconLeft);
    FontType(ambient.Font);
    StartTimerForMode();
}

void XPButton::ReadProperties(const runtime::PropertyBag& bag) {
    const DrawOnceIfUnwatched once(*this);
    const Ambient ambient = CurrentAmbient();
    Caption(bag.ReadProperty(QStringLiteral("Caption"), QString()).ToText(QStringLiteral("Caption")));
    ForeColor(bag.ReadProperty(QStringLiteral("ForeColor"), 0).ToLong(QStringLiteral("ForeColor")));
    ColorStyle(bag.ReadProperty(QStringLiteral("ColorStyle"), ColorStyleBlue).ToLong(QStringLiteral("ColorStyle")));
    FocusDottedRect(bag.ReadProperty(QStringLiteral("FocusDottedRect"), true).ToBoolean(QStringLiteral("FocusDottedRect")));
    Enabled(bag.ReadProperty(QStringLiteral("Enabled"), true).ToBoolean(QStringLiteral("Enabled")));
    // Not stored: the container's own font object.
    FontType(bag.Contains(QStringLiteral("FontType"))
                 ? bag.ReadProperty(QStringLiteral("FontType")).ToFont(QStringLiteral("FontType"))
                 : ambient.Font);
    Icon(bag.ReadProperty(QStringLiteral("Icon")).ToPicture(QStringLiteral("Icon")));
    IconMask(bag.ReadProperty(QStringLiteral("IconMask")).ToPicture(QStringLiteral("IconMask")));
    RoundedValue(bag.ReadProperty(QStringLiteral("RoundedValue"), 5).ToLong(QStringLiteral("RoundedValue")));
    CaptionAlignment(
        bag.ReadProperty(QStringLiteral("CaptionAlignment"), CaptionCenter).ToLong(QStringLiteral("CaptionAlignment")));
    IconAlignment(bag.ReadProperty(QStringLiteral("IconAlignment"), IconLeft).ToLong(QStringLiteral("IconAlignment")));
    StartTimerForMode();
}

void XPButton::WriteProperties(runtime::PropertyBag& bag) const {
    const Ambient ambient = CurrentAmbient();
    bag.WriteProperty(QStringLiteral("Caption"), Caption_, QString());
    bag.WriteProperty(QStringLiteral("ForeColor"), ForeColor_, 0);
    bag.WriteProperty(QStringLiteral("ColorStyle"), ColorStyle_, ColorStyleBlue);
    bag.WriteProperty(QStringLiteral("FocusDottedRect"), FocusDottedRect_ != 0, true);
    bag.WriteProperty(QStringLiteral("Enabled"), Enabled_ != 0, true);
    bag.WriteProperty(QStringLiteral("FontType"), FontType_, ambient.Font);
    bag.WriteProperty(QStringLiteral("Icon"), Icon_, runtime::PicturePtr());
    bag.WriteProperty(QStringLiteral("IconMask"), IconMask_, runtime::PicturePtr());
    bag.WriteProperty(QStringLiteral("RoundedValue"), RoundedValue_, 5);
    bag.WriteProperty(QStringLiteral("CaptionAlignment"), CaptionAlignment_, CaptionCenter);
    bag.WriteProperty(QStringLiteral("IconAlignment"), IconAlignment_, IconLeft);
}

// ---------------------------------------------------------------- painting

void XPButton::SyncSurfaceSize() {
    const double ratio = DeviceRatio();
    if (surface_.PixelWidth() != width() || surface_.PixelHeight() != height() || surface_.DeviceRatio() != ratio) {
        surface_.Resize(width(), height(), ratio);
        // At ratio 1 the face covers all that the mask lets through; on a
        // high-density screen the corners' device pixels outside the region
        // show the window beneath, which must then be painted first.
        setAttribute(Qt::WA_OpaquePaintEvent, ratio == 1);
    }
}

double XPButton::DeviceRatio() const {
    const double ratio = devicePixelRatioF();
    return ratio > 1 && std::isfinite(ratio) ? ratio : 1;
}

void XPButton::Redraw() {
    if (restoringUnwatched_ && surface_.Scale() == runtime::ScaleMode::Pixels && StyleFor(ColorStyle_)) {
        drawSkipped_ = true;  // painted over by the next, or drawn when the restore ends
        return;
    }
    drawSkipped_ = false;
    RunOrSkip([&] { SyncSurfaceSize(); });
    double W = 0;
    double H = 0;
    RunOrSkip([&] {
        W = surface_.ScaleWidth();
        H = surface_.ScaleHeight();
    });

    // 1. Clip the window to the rounded rectangle.
    RunOrSkip([&] {
        // Inside a paint the new region is shown by that paint; asking for
        // another would repaint for ever.
        if (surface_.DeviceRatio() == 1) {
            deviceShape_ = windowing::CreateRoundRectRgn(0, 0, vb::CLng(W), vb::CLng(H), RoundedValue_, RoundedValue_);
            windowing::SetWindowRgn(this, deviceShape_, !inPaint_);
        } else {
            // On a high-density screen the region follows the rounded
            // corners in device pixels; the window's mask, kept in whole
            // pixels, lets all of it through, and what lies outside it is
            // left transparent when shown.
            deviceShape_ = windowing::DeviceRoundRectRgn(surface_, 0, 0, vb::CLng(W), vb::CLng(H), RoundedValue_,
                                                        RoundedValue_);
            windowing::SetWindowRgn(this, windowing::PixelsCovering(surface_, deviceShape_), !inPaint_);
        }
    });

    // 2. Font: an empty FontType keeps the surface's current font.
    RunOrSkip([&] {
        if (FontType_)
            surface_.SetFont(runtime::ToQFont(*FontType_));
    });

    // 3./4. Outside the three styles only the focus dots of a hovered button.
    const StyleColors* style = StyleFor(ColorStyle_);
    if (!style) {
        if (IsHovering_ != 0 && FocusDottedRect_ != 0)
            RunOrSkip([&] { DrawFocusDots(); });
    } else if (Enabled_ == 0) {
        // 5. Disabled look, the same for every style.
        RunOrSkip([&] { SetGradientRect(0, 0, vb::CLng(W), vb::CLng(H)); });
        RunOrSkip([&] { FillGradient(&surface_, 1, kDisabledFace, kDisabledFace); });
        RunOrSkip([&] { surface_.SetForeColor(kDisabledOutline); });
        RunOrSkip([&] {
            windowing::RoundRect(&surface_, 0, 0, vb::CLng(W - 1), vb::CLng(H - 1), RoundedValue_, RoundedValue_);
        });
        RunOrSkip([&] { DrawIcon(); });
        RunOrSkip([&] { surface_.SetForeColor(kDisabledOutline); });
        RunOrSkip([&] { DrawCaption(Caption_, CaptionAlignment_); });
    } else {
        // 6. The face of the style.
        const auto face = [&](std::uint32_t top, std::uint32_t bottom) {
            RunOrSkip([&] { SetGradientRect(0, 0, vb::CLng(W), vb::CLng(H)); });
            RunOrSkip([&] { FillGradient(&surface_, 1, top, bottom); });
            RunOrSkip([&] { surface_.SetForeColor(style->outline); });
            RunOrSkip([&] {
                windowing::RoundRect(&surface_, 0, 0, vb::CLng(W - 1), vb::CLng(H - 1), RoundedValue_, RoundedValue_);
            });
        };
        face(style->faceTop, style->faceBottom);

        // 7. The state look: hover, focus, pressed, or nothing.
        if (IsHovering_ != 0 && IsPressed_ == 0) {
            DrawFrameLines(style->hover, 8, W, H);
        } else if (HasFocus_ != 0 && IsPressed_ == 0) {
            DrawFrameLines(style->focus, 8, W, H);
            if (FocusDottedRect_ != 0)
                RunOrSkip([&] { DrawFocusDots(); });
        } else if (IsPressed_ != 0) {
            face(style->pressedTop, style->pressedBottom);
            DrawFrameLines(style->pressed, style->pressedLines, W, H);
            if (HasFocus_ != 0 && FocusDottedRect_ != 0)
                RunOrSkip([&] { DrawFocusDots(); });
        }

        // 8. Icon and caption on top.
        RunOrSkip([&] { DrawIcon(); });
        RunOrSkip([&] { surface_.SetForeColor(static_cast<std::uint32_t>(ForeColor_)); });
        RunOrSkip([&] { DrawCaption(Caption_, CaptionAlignment_); });
    }

    // Show the new image.
    imageFresh_ = true;
    if (!inPaint_)
        update();
}

void XPButton::DrawFrameLines(const std::uint32_t* colours, int count, double W, double H) {
    const double lines[8][4] = {
        {2, 1, W - 3, 1},         // L1 top, outer
        {1, 2, 1, H - 3},         // L2 left, outer
        {2, H - 3, W - 3, H - 3}, // L3 bottom, outer
        {W - 3, 2, W - 3, H - 3}, // L4 right, outer
        {2, 2, W - 3, 2},         // L5 top, inner
        {2, 2, 2, H - 3},         // L6 left, inner
        {2, H - 4, W - 3, H - 4}, // L7 bottom, inner
        {W - 4, 2, W - 4, H - 3}, // L8 right, inner
    };
    for (int i = 0; i < count && i < 8; ++i)
        RunOrSkip([&] { surface_.Line(lines[i][0], lines[i][1], lines[i][2], lines[i][3], colours[i]); });
}

void XPButton::DrawIcon() {
    if (imgMask_.PictureHandle() == 0 || imgIcon_.PictureHandle() == 0)
        return;
    double W = 0;
    double H = 0;
    RunOrSkip([&] {
        W = surface_.ScaleWidth();
        H = surface_.ScaleHeight();
    });
    vb::Long y = 0;
    RunOrSkip([&] { y = vb::CLng(H * 0.5 - imgIcon_.ScaleHeight() * 0.5); });

    // Enabled, the mask clears the glyph's pixels and the icon paints them.
    // Disabled, the mask with its black turned grey (rebuilt on every run) is
    // combined with itself, which leaves an exact copy of it.
    const bool enabled = Enabled_ != 0;
    if (!enabled) {
        RunOrSkip([&] { imgDis_.SetPicture(imgMask_.GetPicture()); });
        RunOrSkip([&] { ReplaceColor(imgDis_, 0x00000000, DisabledIconColor); });
    }
    runtime::PictureHolder& andSource = enabled ? imgMask_ : imgDis_;
    runtime::PictureHolder& orSource = enabled ? imgIcon_ : imgDis_;

    vb::Long x = 0;
    if (IconAlignment_ == IconLeft)
        x = 5;
    else if (IconAlignment_ == IconRight)
        RunOrSkip([&] { x = vb::CLng(W - orSource.ScaleWidth()) - 5; });
    else
        return;
    RunOrSkip([&] {
        windowing::BitBlt(&surface_, x, y, andSource.PixelWidth(), andSource.PixelHeight(), &andSource, 0, 0,
                         windowing::SRCAND);
    });
    RunOrSkip([&] {
        windowing::BitBlt(&surface_, x, y, orSource.PixelWidth(), orSource.PixelHeight(), &orSource, 0, 0,
                         windowing::SRCPAINT);
    });
}

void XPButton::DrawCaption(const QString& text, vb::Long alignment) {
    // The surface measures in pixels afterwards, on every path.
    struct PixelsOnExit {
        runtime::DrawingSurface& s;
        ~PixelsOnExit() { s.SetScale(runtime::ScaleMode::Pixels); }
    } pixelsOnExit{surface_};

    surface_.SetScale(runtime::ScaleMode::Twips);
    const double Wt = surface_.ScaleWidth();
    const double Ht = surface_.ScaleHeight();
    const double tw = surface_.TextWidth(text);
    const double th = surface_.TextHeight(text);
    double x = 0;
    switch (alignment) {
    case CaptionCenter: x = vb::CLng(Wt * 0.5 - tw * 0.5); break;
    case CaptionLeft: x = 100; break;
    case CaptionRight: x = vb::CLng(Wt - tw - 100); break;
    default: return;
    }
    const double y = vb::CLng(Ht * 0.5 - (th * 0.5 + 20));
    surface_.CurrentX = x;
    surface_.CurrentY = y;
    surface_.Print(text);
}

void XPButton::DrawFocusDots() {
    const double W = surface_.ScaleWidth();
    const double H = surface_.ScaleHeight();
    for (vb::Long x = 3; x <= W - 5; x += 2)
        surface_.PSet(x, 2, 0x00000000);
    for (vb::Long y = 4; y <= H - 4; y += 2)
        surface_.PSet(2, y, 0x00000000);
    for (vb::Long x = 3; x <= W - 5; x += 2)
        surface_.PSet(x, H - 4, 0x00000000);
    for (vb::Long y = 4; y <= H - 4; y += 2)
        surface_.PSet(W - 4, y, 0x00000000);
}

void XPButton::SetGradientRect(vb::Long left, vb::Long top, vb::Long right, vb::Long bottom) {
    windowing::SetRect(&GradientRect_, left, top, right, bottom);
}

void XPButton::FillGradient(windowing::HDC dc, vb::Long direction, vb::Long colour1, vb::Long colour2) {
    windowing::TRIVERTEX vertices[2];
    vertices[0].x = GradientRect_.Left;
    vertices[0].y = GradientRect_.Top;
    vertices[0].Red = ToSignedWord((colour1 & 0xFF) * 256);
    vertices[0].Green = ToSignedWord(((colour1 >> 8) & 0xFF) * 256);
    vertices[0].Blue = ToSignedWord(((colour1 >> 16) & 0xFF) * 256);
    vertices[0].Alpha = 0;
    vertices[1].x = GradientRect_.Right;
    vertices[1].y = GradientRect_.Bottom;
    vertices[1].Red = ToSignedWord((colour2 & 0xFF) * 256);
    vertices[1].Green = ToSignedWord(((colour2 >> 8) & 0xFF) * 256);
    vertices[1].Blue = ToSignedWord(((colour2 >> 16) & 0xFF) * 256);
    vertices[1].Alpha = 0;
    const windowing::GRADIENT_RECT mesh{0, 1};
    windowing::GradientFill(dc, vertices, 2, &mesh, 1, static_cast<std::uint32_t>(direction));
}

vb::Integer XPButton::ToSignedWord(vb::Long value) {
    const long long v = value >= 32768 ? static_cast<long long>(value) - 65536 : value;
    return vb::ToInteger(v);
}

void XPButton::ReplaceColor(runtime::PictureHolder& holder, vb::Long find, vb::Long put) {
    holder.SetScale(runtime::ScaleMode::Pixels);
    const vb::Long W = vb::CLng(holder.ScaleWidth());
    const vb::Long H = vb::CLng(holder.ScaleHeight());
    const auto target = static_cast<std::uint32_t>(find);
    for (vb::Long x = 0; x <= W - 1; ++x) {
        for (vb::Long y = 0; y <= H - 1; ++y) {
            if (holder.Point(x, y) == target)
                holder.PSet(x, y, static_cast<std::uint32_t>(put));
        }
    }
}

// ---------------------------------------------------------------- notifications

void XPButton::OnClick() {
    if (Enabled_ != vb::True)
        return;
    emit Click();
}

void XPButton::OnDblClick() {
    if (Enabled_ != vb::True)
        return;
    emit DoubleClick();
}

void XPButton::OnGotFocus() {
    if (Enabled_ != vb::True)
        return;
    HasFocus_ = vb::True;
    Redraw();
}

void XPButton::OnLostFocus() {
    if (Enabled_ != vb::True)
        return;
    HasFocus_ = vb::False;
    Redraw();
}

void XPButton::OnKeyDown(vb::Integer& KeyCode, vb::Integer& Shift) {
    if (Enabled_ != vb::True)
        return;
    emit KeyDown(KeyCode, Shift);
    if (KeyCode == 32) {
        IsPressed_ = vb::True;
        Redraw();
    }
}

void XPButton::OnKeyPress(vb::Integer& KeyAscii) {
    if (Enabled_ != vb::True)
        return;
    emit KeyPress(KeyAscii);
    if (KeyAscii == 13)
        emit Click();
}

void XPButton::OnKeyUp(vb::Integer& KeyCode, vb::Integer& Shift) {
    if (Enabled_ != vb::True)
        return;
    emit KeyUp(KeyCode, Shift);
    if (KeyCode == 32) {
        IsPressed_ = vb::False;
        Redraw();
    }
}

void XPButton::OnMouseDown(vb::Integer& Button, vb::Integer& Shift, float& X, float& Y) {
    if (Enabled_ != vb::True)
        return;
    emit MouseDown(Button, Shift, X, Y);
    if (Button == 1) {
        IsPressed_ = vb::True;
        Redraw();
    }
}

void XPButton::OnMouseMove(vb::Integer& Button, vb::Integer& Shift, float& X, float& Y) {
    if (Enabled_ != vb::True)
        return;
    emit MouseMove(Button, Shift, X, Y);
}

void XPButton::OnMouseUp(vb::Integer& Button, vb::Integer& Shift, float& X, float& Y) {
    if (Enabled_ != vb::True)
        return;
    emit MouseUp(Button, Shift, X, Y);
    if (Button == 1) {
        IsPressed_ = vb::False;
        Redraw();
    }
}

void XPButton::OnPaint() {
    SyncSurfaceSize();
    surface_.Cls();
    Redraw();
}

void XPButton::OnTerminate() {
    tmrCheck_.stop();
    IsPressed_ = vb::False;
    IsHovering_ = vb::False;
    HasFocus_ = vb::False;
    surface_.Cls();
}

void XPButton::tmrCheck_Timer() {
    if (Enabled_ == 0)
        return;
    tmrCheck_.stop();
    // On again for the next check whatever a handler below does.
    struct RestartOnExit {
        QTimer& t;
        ~RestartOnExit() { t.start(); }
    } restart{tmrCheck_};

    windowing::HWND w = nullptr;
    windowing::LookAtCursor(&CursorPosition_, &w);
    if (IsHovering_ == 0 && w == this) {
        IsHovering_ = vb::True;
        Redraw();
        windowing::ForgetCursorLook();  // the handler may change what is where
        emit MouseEnters(CursorPosition_.x, CursorPosition_.y);
    } else if (IsHovering_ != 0 && w != this) {
        IsHovering_ = vb::False;
        Redraw();
        windowing::ForgetCursorLook();
        emit MouseLeaves(CursorPosition_.x, CursorPosition_.y);
    }
}

// ---------------------------------------------------------------- Qt events

void XPButton::paintEvent(QPaintEvent*) {
    RunOrSkip([&] {
        // Moved to a screen of another density, the face is drawn again
        // at the new one.
        if (!imageFresh_ || surface_.DeviceRatio() != DeviceRatio()) {
            // Asked by the window system, not by a Redraw of ours: the Paint notification.
            inPaint_ = true;
            OnPaint();
        }
    });
    inPaint_ = false;
    imageFresh_ = false;
    QPainter painter(this);
    if (surface_.DeviceRatio() == 1) {
        painter.drawImage(0, 0, surface_.Image());
        return;
    }
    painter.drawImage(0, 0, ShownImage());
}

QImage XPButton::ShownImage() const {
    // The device pixels outside the rounded region are left transparent:
    // the mask can only cut whole pixels.
    QImage shown = surface_.Image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (deviceShape_.isEmpty())
        return shown;
    for (int y = 0; y < shown.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            if (!deviceShape_.contains(QPoint(x, y)))
                row[x] = 0;
    }
    return shown;
}

bool XPButton::HitsFace(QPointF p) const {
    if (!rect().contains(p.toPoint()))
        return false;
    if (surface_.DeviceRatio() == 1 || deviceShape_.isEmpty())
        return mask().isEmpty() || mask().contains(p.toPoint());
    const double r = surface_.DeviceRatio();
    return deviceShape_.contains(QPoint(static_cast<int>(std::floor(p.x() * r)), static_cast<int>(std::floor(p.y() * r))));
}

void XPButton::resizeEvent(QResizeEvent*) {
    RunOrSkip([&] { SyncSurfaceSize(); });
    imageFresh_ = false;
    update();
}

void XPButton::MousePosition(const QMouseEvent* event, float* x, float* y) const {
    const QPointF p = event->position();
    *x = static_cast<float>(surface_.FromPixels(std::floor(p.x())));
    *y = static_cast<float>(surface_.FromPixels(std::floor(p.y())));
}

void XPButton::mousePressEvent(QMouseEvent* event) {
    RunOrSkip([&] {
        vb::Integer button = windowing::MouseButtonsFromQt(event->button());
        vb::Integer shift = windowing::ShiftStateFromQt(event->modifiers());
        float x = 0;
        float y = 0;
        MousePosition(event, &x, &y);
        if (event->button() == Qt::LeftButton)
            clickArmed_ = true;
        OnMouseDown(button, shift, x, y);
    });
    event->accept();
}

void XPButton::mouseReleaseEvent(QMouseEvent* event) {
    RunOrSkip([&] {
        vb::Integer button = windowing::MouseButtonsFromQt(event->button());
        vb::Integer shift = windowing::ShiftStateFromQt(event->modifiers());
        float x = 0;
        float y = 0;
        MousePosition(event, &x, &y);
        const bool click = event->button() == Qt::LeftButton && clickArmed_;
        if (event->button() == Qt::LeftButton)
            clickArmed_ = false;
        OnMouseUp(button, shift, x, y);
        // A click: the left button pressed and released over the button.
        if (click && HitsFace(event->position()))
            OnClick();
    });
    event->accept();
}

void XPButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);  // a second press of another button
        return;
    }
    // The second press of a double click raises DoubleClick instead of
    // MouseDown; its release raises MouseUp and no second Click.
    RunOrSkip([&] {
        clickArmed_ = false;
        OnDblClick();
    });
    event->accept();
}

void XPButton::mouseMoveEvent(QMouseEvent* event) {
    RunOrSkip([&] {
        vb::Integer button = windowing::MouseButtonsFromQt(event->buttons());
        vb::Integer shift = windowing::ShiftStateFromQt(event->modifiers());
        float x = 0;
        float y = 0;
        MousePosition(event, &x, &y);
        OnMouseMove(button, shift, x, y);
    });
    event->accept();
}

void XPButton::keyPressEvent(QKeyEvent* event) {
    RunOrSkip([&] {
        vb::Integer keyCode = windowing::VirtualKeyFromQt(event->key(), event->modifiers() & Qt::KeypadModifier);
        vb::Integer shift = windowing::ShiftStateFromQt(event->modifiers());
        OnKeyDown(keyCode, shift);
        // The character typed, if any (Alt combinations type none).
        const int code = windowing::CharacterCodeFromText(event->text());
        if (code >= 0 && !(event->modifiers() & Qt::AltModifier)) {
            vb::Integer keyAscii = static_cast<vb::Integer>(code);
            OnKeyPress(keyAscii);
        }
    });
    event->accept();
}

void XPButton::keyReleaseEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) {  // a held key repeats its KeyDown only
        RunOrSkip([&] {
            vb::Integer keyCode = windowing::VirtualKeyFromQt(event->key(), event->modifiers() & Qt::KeypadModifier);
            vb::Integer shift = windowing::ShiftStateFromQt(event->modifiers());
            OnKeyUp(keyCode, shift);
        });
    }
    event->accept();
}

void XPButton::focusInEvent(QFocusEvent* event) {
    RunOrSkip([&] { OnGotFocus(); });
    QWidget::focusInEvent(event);
}

void XPButton::focusOutEvent(QFocusEvent* event) {
    RunOrSkip([&] { OnLostFocus(); });
    QWidget::focusOutEvent(event);
}
