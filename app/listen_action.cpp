// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/listen_action.h"

#include "app/Dispatch.h"
#include "app/string_player.h"
#include "app/window_beside.h"
#include "meter/meter_window.h"

#include <QAction>
#include <QPointer>
#include <QScreen>


namespace app::listening {

namespace {

constexpr const char* kMeterProperty = "strumlightMeter";

}  // namespace

void AddListenAction(QWidget& window, preferences::LiveSettings& live, StringPlayer* strings) {
    auto* action = new QAction(QObject::tr("Listen..."), &window);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, &window,
                     [&window, &live, strings] { dispatch::RunOrReport([&] { OpenMeter(window, live, strings); }); });
    window.addAction(action);
    window.setContextMenuPolicy(Qt::ActionsContextMenu);
}

meter::MeterWindow* OpenMeter(QWidget& window, preferences::LiveSettings& live, StringPlayer* strings,
                              const std::string& source) {
    QPointer<meter::MeterWindow> meter = window.property(kMeterProperty).value<QPointer<meter::MeterWindow>>();
    if (!meter) {
        // A window of its own, owned by the main window: it goes when the
        // main window goes, and closing it ends the capture.
        meter = new meter::MeterWindow(&window);
        meter->setAttribute(Qt::WA_DeleteOnClose);
        meter->SetSource(source);
        window.setProperty(kMeterProperty, QVariant::fromValue(meter));
        // The strings, the sound and the reference pitch of the window's
        // live settings, as they change.
        meter->Follow(live);
        // A lane clicked, or Ctrl+1..6: the string's reference, as its
        // button in the main window plays it.
        if (strings)
            QObject::connect(meter, &meter::MeterWindow::SoundString, strings,
                             [strings](int index) { dispatch::RunOrReport([&] { strings->Click(index); }); });
        // Beside the main window, not over it, and on the screen; narrower
        // (down to its smallest) where that makes it fit. The meter's frame
        // is not known before it is shown: the main window's is taken for it.
        const QRect frame = window.frameGeometry();
        const QRect inner = window.geometry();
        const QSize margins(frame.width() - inner.width(), frame.height() - inner.height());
        const QSize least = meter->minimumSizeHint().expandedTo(meter->minimumSize()) + margins;
        const QSize size = meter->size().expandedTo(least - margins) + margins;
        if (const QScreen* screen = window.screen()) {
            const QRect room = screen->availableGeometry();
            const window_place::Rect at = window_place::Beside(
                {frame.x(), frame.y(), frame.width(), frame.height()}, {0, 0, size.width(), size.height()},
                {0, 0, least.width(), least.height()}, {room.x(), room.y(), room.width(), room.height()});
            meter->resize(at.width - margins.width(), at.height - margins.height());
            meter->move(at.left, at.top);
        }
    }
    meter->show();
    meter->raise();
    meter->activateWindow();
    return meter;
}

}  // namespace app::listening
