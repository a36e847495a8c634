#include "runtime/settings_store.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSettings>
#include <QStringList>
#include <QThread>

#include <memory>
#include <utility>
#include <stdexcept>

namespace platform {

namespace {

bool& SettingsFolderFlag();
[[maybe_unused]] bool SettingsFolderSet() { return SettingsFolderFlag(); }

// The file format: "[Section]" lines and "Key=value" lines, UTF-8, with
// backslash, line feed and carriage return escaped in values. Every value is
// text. Our own reader, rather than the toolkit's INI reader, so that a
// hand-edited or damaged file can only ever yield plain texts.
QString Escape(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\') out += QLatin1String("\\\\");
        else if (c == u'\n') out += QLatin1String("\\n");
        else if (c == u'\r') out += QLatin1String("\\r");
        else out += c;
    }
    return out;
}

QString Unescape(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        if (next == u'n') out += u'\n';
        else if (next == u'r') out += u'\r';
        else out += next;
    }
    return out;
}

bool ReadPlain(QIODevice& device, QSettings::SettingsMap& map) {
    if (device.size() > kMaxSettingsFileBytes)
        return false;
    const QByteArray data = device.read(kMaxSettingsFileBytes + 1);
    if (data.size() > kMaxSettingsFileBytes)
        return false;
    QString section;
    QString text = QString::fromUtf8(data);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);  // a byte-order mark left by an editor
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            section = trimmed.mid(1, trimmed.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty() || section.isEmpty() || key.contains(u'/') || section.contains(u'/'))
            continue;
        map.insert(section + u'/' + key, Unescape(line.mid(eq + 1)));
    }
    return true;
}

bool WritePlain(QIODevice& device, const QSettings::SettingsMap& map) {
    QString text;
    QString section;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        if (slash <= 0)
            continue;
        const QString keySection = it.key().left(slash);
        if (keySection != section) {
            if (!text.isEmpty()) text += u'\n';
            text += u'[' + keySection + QLatin1String("]\n");
            section = keySection;
        }
        text += it.key().mid(slash + 1) + u'=' + Escape(it.value().toString()) + u'\n';
    }
    const QByteArray bytes = text.toUtf8();
    return device.write(bytes) == bytes.size();
}

QSettings::Format PlainFormat() {
    static const QSettings::Format format = QSettings::registerFormat("ini", ReadPlain, WritePlain);
    return format;
}

class UserStore final : public SettingsStore {
public:
    std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                           const std::string& fallback) override {
        QSettings& settings = Open(app);
        const QVariant value = settings.value(Key(section, key));
        return value.isValid() ? value.toString().toStdString() : fallback;
    }

    void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& value) override {
        const QString name = Key(section, key);
        const QString text = QString::fromStdString(value);
        Open(app).setValue(name, text);
        queued_.insert(name, text);
    }

    void Flush() override {
        if (!settings_)
            return;
        const QString file = settings_->fileName();
        ClearAbandonedLocks(file);
        // The file is written to a temporary neighbour and renamed over the
        // old one (the toolkit's atomic sync), so it is never half-written.
        settings_->sync();
        const auto status = settings_->status();
        const bool inFile = settings_->format() != QSettings::NativeFormat;
        settings_.reset();
        const QSettings::SettingsMap queued = std::exchange(queued_, {});
        if (!inFile) {
            if (status != QSettings::NoError)
                throw std::runtime_error("The settings could not be saved.");
            return;
        }
        // The toolkit keeps the first error it meets: one from reading the
        // file (an oversized file, say) hides a failed write. Then only the
        // file itself can tell whether the values reached it.
        if (status != QSettings::NoError && !FileHolds(file, queued))
            throw std::runtime_error("The settings could not be saved.");
    }

    // Forgets the open file, so the next call finds the store's folder anew.
    void Reset() {
        settings_.reset();
        queued_.clear();
    }

private:
    // The toolkit's sync takes a lock file beside the settings file, and a
    // second one while it removes a stale lock. A lock names the process
    // that holds it, so one left by a process that has died is found stale
    // at once; but a save killed just after creating a lock file leaves it
    // empty, and the toolkit waits half a minute for such a lock to age. A
    // save holds its locks for milliseconds: wait a few seconds at most for
    // an empty one to go, then remove it.
    static void ClearAbandonedLocks(const QString& settingsFile) {
        constexpr qint64 kAbandonedAfterMs = 3000;
        QElapsedTimer waited;
        waited.start();
        const QString lock = settingsFile + QStringLiteral(".lock");
        for (const QString& path : {lock + QStringLiteral(".rmlock"), lock}) {
            for (;;) {
                const QFileInfo info(path);
                if (!info.exists() || info.size() > 0)
                    break;
                if (qAbs(info.lastModified().msecsTo(QDateTime::currentDateTime())) > kAbandonedAfterMs ||
                    waited.elapsed() > kAbandonedAfterMs) {
                    QFile::remove(path);
                    break;
                }
                QThread::msleep(20);
            }
        }
    }

    // Whether the file on disk holds every one of `values`.
    static bool FileHolds(const QString& path, const QSettings::SettingsMap& values) {
        QFile file(path);
        QSettings::SettingsMap onFile;
        if (!file.open(QIODevice::ReadOnly) || !ReadPlain(file, onFile))
            return false;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (!onFile.contains(it.key()) || onFile.value(it.key()).toString() != it.value().toString())
                return false;
        return true;
    }

    static QString Key(const std::string& section, const std::string& key) {
        return QString::fromStdString(section) + u'/' + QString::fromStdString(key);
    }

    QSettings& Open(const std::string& app) {
        const QString name = QString::fromStdString(app);
        if (!settings_ || settings_->applicationName() != name) {
#ifdef _WIN32
            // Windows keeps a program's settings in the user's part of the
            // registry: HKEY_CURRENT_USER\Software\<app>\<section>, one text
            // value a key. A folder set for the tests keeps the plain file.
            if (!SettingsFolderSet())
                settings_ = std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\") + name,
                                                        QSettings::NativeFormat);
            else
#endif
            settings_ = std::make_unique<QSettings>(PlainFormat(), QSettings::UserScope, name, name);
            settings_->setAtomicSyncRequired(true);
            // Our own file only: not the organisation-wide file beside our
            // folder, nor the system-wide ones under /etc/xdg.
            settings_->setFallbacksEnabled(false);
            queued_.clear();
        }
        return *settings_;
    }

    std::unique_ptr<QSettings> settings_;
    QSettings::SettingsMap queued_;  // values set since the file was opened
};

bool& SettingsFolderFlag() {
    static bool set = false;
    return set;
}

UserStore& TheUserStore() {
    static UserStore store;
    return store;
}

}  // namespace

SettingsStore& UserSettings() {
    return TheUserStore();
}

}  // namespace platform

namespace platform {
void SetUserSettingsFolder(const std::string& folder) {
    QSettings::setPath(PlainFormat(), QSettings::UserScope, QString::fromStdString(folder));
    SettingsFolderFlag() = true;
    TheUserStore().Reset();
}
}  // namespace platform
