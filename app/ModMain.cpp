#include "app/ModMain.h"

#include "app/frmMain.h"
#include "windowing/common_controls.h"
#include "runtime/screen.h"

#include <memory>

namespace ModMain {

namespace {
std::unique_ptr<frmMain>& TheWindow() {
    static std::unique_ptr<frmMain> window;
    return window;
}
}  // namespace

double Screen::Width() const { return platform::ScreenWidthTwips(); }
double Screen::Height() const { return platform::ScreenHeightTwips(); }

void Main() {
    // From here on a failing step is passed over.
    platform::INITCOMMONCONTROLSEX request{sizeof(platform::INITCOMMONCONTROLSEX), platform::ICC_USEREX_CLASSES};
    platform::InitCommonControlsEx(&request);
    try {
        auto& window = TheWindow();
        if (!window)
            window = std::make_unique<frmMain>();
        window->Show();
    } catch (...) {
    }
}

frmMain* MainWindow() { return TheWindow().get(); }

void Shutdown() { TheWindow().reset(); }

}  // namespace ModMain
