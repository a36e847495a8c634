#include "windowing/shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

bool ShellOpen(const std::string& addressOrPath) {
    const QString text = QString::fromStdString(addressOrPath);
    const QUrl url = text.startsWith(QLatin1String("https://")) || text.startsWith(QLatin1String("http://"))
                         ? QUrl(text, QUrl::StrictMode)
                         : QUrl::fromLocalFile(text);
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace platform
