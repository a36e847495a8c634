// SPDX-License-Identifier: GPL-3.0-or-later
// XPButton: the owner-drawn push button used for every button of the main
// window. It paints a rounded, region-clipped face in a blue, silver or olive
// colour style with hover, pressed, focused and disabled looks, an optional
// masked icon, an aligned caption and a dotted focus rectangle, and raises its
// own events.
//
// Its settings are kept in a property bag (InitProperties / ReadProperties /
// WriteProperties). Every property write tells the container through
// PropertyChanged and repaints. The events are signals; connect to them with
// direct connections: the by-reference arguments may be changed by the
// handler, and the button then acts on the changed values.
//
// The button draws into a persistent image (Surface()) and shows it; tests
// read the exact pixels from there.
#pragma once

#include "runtime/drawing_surface.h"
#include "runtime/font.h"
#include "windowing/gdi.h"
#include "runtime/picture.h"
#include "runtime/vb.h"

#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace runtime {
class PropertyBag;
}

enum ButtonColorStyle : vb::Long { ColorStyleBlue = 1, ColorStyleSilver = 2, ColorStyleOlive = 3 };
enum ButtonCaptionAlignment : vb::Long { CaptionLeft = 0, CaptionRight = 1, CaptionCenter = 2 };
enum ButtonIconAlignment : vb::Long { IconLeft = 1, IconRight = 2 };

class XPButton : public QWidget {
    Q_OBJECT

public:
    // What the container tells the button about itself.
    struct Ambient {
        runtime::FontPtr Font;  // the container's font
        QString DisplayName;     // the name the container knows the button by
        bool UserMode = true;    // true when running, false in a designer
    };

    // The grey that replaces black in the mask of a disabled button's icon.
    static constexpr vb::Long DisabledIconColor = 0x0099A8AC;

    explicit XPButton(QWidget* parent = nullptr);
    ~XPButton() override;

    // Properties: read and write accessors under one name.
    vb::Long CaptionAlignment() const { return CaptionAlignment_; }
    void CaptionAlignment(vb::Long value);
    vb::Long IconAlignment() const { return IconAlignment_; }
    void IconAlignment(vb::Long value);
    QString Caption() const { return Caption_; }
    void Caption(const QString& value);
    vb::Long ForeColor() const { return ForeColor_; }
    void ForeColor(vb::Long value);
    vb::Long ColorStyle() const { return ColorStyle_; }
    void ColorStyle(vb::Long value);
    vb::Boolean FocusDottedRect() const { return FocusDottedRect_; }
    void FocusDottedRect(vb::Boolean value);  // any non-zero value stores True
    vb::Boolean Enabled() const { return Enabled_; }
    void Enabled(vb::Boolean value);  // any non-zero value stores True
    runtime::FontPtr FontType() const { return FontType_; }
    void FontType(runtime::FontPtr value);
    runtime::PicturePtr IconMask() const { return IconMask_; }
    void IconMask(runtime::PicturePtr value);
    runtime::PicturePtr Icon() const { return Icon_; }
    void Icon(runtime::PicturePtr value);
    vb::Long RoundedValue() const { return RoundedValue_; }
    void RoundedValue(vb::Long value);

    // A new instance without stored settings.
    void InitProperties();
    // An instance restored from stored settings. A stored value that does not
    // convert to its property's type ends the restore at that property with
    // runtime::PropertyTypeError; the properties before it keep their values.
    void ReadProperties(const runtime::PropertyBag& bag);
    void WriteProperties(runtime::PropertyBag& bag) const;

    // The container's ambient properties: those set here, or else the parent
    // widget's font, the button's objectName and running mode.
    void SetAmbient(const Ambient& ambient) { ambient_ = ambient; }
    Ambient CurrentAmbient() const;

    // State, for the container and tests.
    vb::Boolean IsPressed() const { return IsPressed_; }
    vb::Boolean IsHovering() const { return IsHovering_; }
    vb::Boolean HasFocus() const { return HasFocus_; }
    windowing::RECT GradientRect() const { return GradientRect_; }
    windowing::POINTAPI CursorPosition() const { return CursorPosition_; }
    const runtime::DrawingSurface& Surface() const { return surface_; }
    runtime::DrawingSurface& Surface() { return surface_; }
    const runtime::PictureHolder& imgIcon() const { return imgIcon_; }
    const runtime::PictureHolder& imgMask() const { return imgMask_; }
    const runtime::PictureHolder& imgDis() const { return imgDis_; }
    const QTimer& tmrCheck() const { return tmrCheck_; }

    // 8-bit-times-256 channel value (0..65535) as the signed 16-bit word
    // with the same bits; overflow error outside -32768..65535.
    static vb::Integer ToSignedWord(vb::Long value);
    // Sets every pixel of `holder` that equals `find` to `put`.
    static void ReplaceColor(runtime::PictureHolder& holder, vb::Long find, vb::Long put);

signals:
    void Click();
    void DoubleClick();
    void KeyDown(vb::Integer& KeyCode, vb::Integer& Shift);
    void KeyPress(vb::Integer& KeyAscii);
    void KeyUp(vb::Integer& KeyCode, vb::Integer& Shift);
    void MouseDown(vb::Integer& Button, vb::Integer& Shift, float& X, float& Y);
    void MouseMove(vb::Integer& Button, vb::Integer& Shift, float& X, float& Y);
    void MouseUp(vb::Integer& Button, vb::Integer& Shift, float& X, float& Y);
    void MouseEnters(vb::Long X, vb::Long Y);
    void MouseLeaves(vb::Long X, vb::Long Y);
    // A property was written; `name` is the property's exact name.
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class XPButtonAccessible;
    class DrawOnceIfUnwatched;
    void DrawSkipped();  // draws the one skipped, if any

    // Painting.
    void Redraw();
    void DrawFrameLines(const std::uint32_t* colours, int count, double W, double H);
    void DrawIcon();
    void DrawCaption(const QString& text, vb::Long alignment);
    void DrawFocusDots();
    void SetGradientRect(vb::Long left, vb::Long top, vb::Long right, vb::Long bottom);
    void FillGradient(windowing::HDC dc, vb::Long direction, vb::Long colour1, vb::Long colour2);
    void NotifyChanged(const char* name);

    // Notifications from the toolkit.
    void OnClick();
    void OnDblClick();
    void OnGotFocus();
    void OnLostFocus();
    void OnKeyDown(vb::Integer& KeyCode, vb::Integer& Shift);
    void OnKeyPress(vb::Integer& KeyAscii);
    void OnKeyUp(vb::Integer& KeyCode, vb::Integer& Shift);
    void OnMouseDown(vb::Integer& Button, vb::Integer& Shift, float& X, float& Y);
    void OnMouseMove(vb::Integer& Button, vb::Integer& Shift, float& X, float& Y);
    void OnMouseUp(vb::Integer& Button, vb::Integer& Shift, float& X, float& Y);
    void OnPaint();
    void OnTerminate();
    void tmrCheck_Timer();

    void StartTimerForMode();
    // The image follows the widget's size (a hidden widget gets its resize
    // event only when shown); a new size clears it.
    void SyncSurfaceSize();
    // Device pixels per pixel of the screen the button is on (1 or more).
    double DeviceRatio() const;
    // The image as shown: on a high-density screen, transparent outside the
    // rounded region.
    QImage ShownImage() const;
    // Whether a point (in pixels, with fractions) lies on the drawn face.
    bool HitsFace(QPointF p) const;
    void MousePosition(const QMouseEvent* event, float* x, float* y) const;

    // State.
    windowing::RECT GradientRect_;
    QString Caption_;
    vb::Long ForeColor_ = 0;
    vb::Long ColorStyle_ = 0;
    vb::Long CaptionAlignment_ = 0;
    vb::Long IconAlignment_ = 0;
    windowing::POINTAPI CursorPosition_;
    vb::Boolean IsPressed_ = vb::False;
    vb::Boolean IsHovering_ = vb::False;
    vb::Boolean HasFocus_ = vb::False;
    vb::Boolean FocusDottedRect_ = vb::False;
    vb::Boolean Enabled_ = vb::False;
    vb::Long RoundedValue_ = 0;
    runtime::FontPtr FontType_;
    // The window's region in the surface's device pixels (the region
    // itself at ratio 1).
    QRegion deviceShape_;
    runtime::PicturePtr Icon_;
    runtime::PicturePtr IconMask_;

    // Owned parts.
    runtime::DrawingSurface surface_;
    QTimer tmrCheck_;
    runtime::PictureHolder imgIcon_;
    runtime::PictureHolder imgMask_;
    runtime::PictureHolder imgDis_;

    std::optional<Ambient> ambient_;
    bool imageFresh_ = false;  // the image holds a Redraw not yet shown
    bool inPaint_ = false;
    bool restoringUnwatched_ = false;  // the properties are being restored, nobody watching
    bool drawSkipped_ = false;         // a drawing was skipped meanwhile
    bool clickArmed_ = false;  // the left button went down on the button
};
