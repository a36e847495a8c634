// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowing/shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace windowing {

namespace {
// A path joined to the root folder ("/" + "/Help.html") has two separators
// in a row. The file system reads them as one, but a file address would read
// the leading pair as the start of a host name, so they become one here.
QString OneSeparatorEach(QString path) {
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}
}  // namespace

bool ShellOpen(const std::string& addressOrPath) {
    const QString text = QString::fromStdString(addressOrPath);
    const QUrl url = text.startsWith(QLatin1String("https://")) || text.startsWith(QLatin1String("http://"))
                         ? QUrl(text, QUrl::StrictMode)
                         : QUrl::fromLocalFile(OneSeparatorEach(text));
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace windowing
