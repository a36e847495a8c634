// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/settings_store.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <sys/stat.h>

#include <memory>
#include <utility>
#include <stdexcept>

namespace runtime {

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

// Bytes that are not UTF-8 (a path in Latin-1, say) must come back as they
// were: each is kept as a lone surrogate U+DC80..U+DCFF, which no UTF-8 text
// holds, and written back as its byte.
QString FromBytes(const char* data, qsizetype size) {
    QString out;
    out.reserve(size);
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        int length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        char32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        bool valid = length > 0 && i + length <= size;
        for (int k = 1; valid && k < length; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= kLeast[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (!valid) {
            out += QChar(static_cast<char16_t>(0xDC00 + c));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

QString FromBytes(const std::string& bytes) { return FromBytes(bytes.data(), static_cast<qsizetype>(bytes.size())); }

QByteArray ToBytes(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0xDC80 && u <= 0xDCFF && (i == 0 || !QChar::isHighSurrogate(text[i - 1].unicode()))) {
            out += static_cast<char>(u - 0xDC00);
            continue;
        }
        qsizetype n = 1;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            n = 2;
        out += QStringView(text).mid(i, n).toUtf8();
        i += n - 1;
    }
    return out;
}

// The file's text: UTF-8 (with or without a byte-order mark), or UTF-16
// with its byte-order mark, as some editors save it.
QString DecodeFile(const QByteArray& data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    if (data.size() >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        const bool little = p[0] == 0xFF;
        QString text;
        text.reserve(data.size() / 2);
        for (qsizetype i = 2; i + 1 < data.size(); i += 2)
            text += QChar(static_cast<char16_t>(little ? p[i] | p[i + 1] << 8 : p[i] << 8 | p[i + 1]));
        return text;
    }
    QString text = FromBytes(data.constData(), data.size());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);  // a byte-order mark left by an editor
    return text;
}

// Set by each read: the file was there but refused (too large, not text
// this store reads). The store then never writes over it.
thread_local bool lastReadRefused = false;

bool ReadPlain(QIODevice& device, QSettings::SettingsMap& map) {
    lastReadRefused = true;
    if (device.size() > kMaxSettingsFileBytes)
        return false;
    const QByteArray data = device.read(kMaxSettingsFileBytes + 1);
    if (data.size() > kMaxSettingsFileBytes)
        return false;
    lastReadRefused = false;
    QString section;
    const QString text = DecodeFile(data);
    // Lines end in LF or CR LF; a file with no LF at all has CR alone.
    const QChar lineEnd = text.contains(u'\n') ? QChar(u'\n') : QChar(u'\r');
    for (QString line : text.split(lineEnd)) {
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
    const QByteArray bytes = ToBytes(text);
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
        QSettings* settings = Open(app);
        const QString name = Key(section, key);
        if (queued_.contains(name))
            return ToBytes(queued_.value(name).toString()).toStdString();
        const QVariant value = settings != nullptr ? settings->value(name) : QVariant();
        return value.isValid() ? ToBytes(value.toString()).toStdString() : fallback;
    }

    void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& value) override {
        const QString name = Key(section, key);
        const QString text = FromBytes(value);
        QSettings* settings = Open(app);
        // A file refused at reading is never written over: what it holds
        // (other sections, other programs' keys) would be lost.
        if (settings != nullptr && refused_.isEmpty())
            settings->setValue(name, text);
        queued_.insert(name, text);
    }

    void Flush() override {
        if (!settings_ && refused_.isEmpty())
            return;
        if (!refused_.isEmpty() || !(refused_ = Unfit(fileName_)).isEmpty()) {
            settings_.reset();
            queued_.clear();
            throw std::runtime_error("The settings could not be saved: " + refused_.toStdString() +
                                     " It was left as it was.");
        }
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
        refused_.clear();
        app_.clear();
    }

    QString folder;  // the store's folder; empty: the desktop's configuration folder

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

    // Why the file at `path` may not be read or written: something other
    // than a regular file stands there (a pipe would keep the reader
    // waiting, a device be read forever or written to; a link is followed
    // only to a regular file). Empty when it is fit or absent.
    static QString Unfit(const QString& path) {
#ifdef _WIN32
        // By its UTF-16 name: the code page may not spell every folder name.
        struct _stat64 info {};
        if (::_wstat64(reinterpret_cast<const wchar_t*>(path.utf16()), &info) != 0)
            return {};
#else
        struct stat info {};
        const QByteArray local = QFile::encodeName(path);
        if (::stat(local.constData(), &info) != 0)
            return {};
#endif
        if (!S_ISREG(info.st_mode))
            return path + QStringLiteral(" is not a regular file.");
        if (info.st_size > kMaxSettingsFileBytes)
            return path + QStringLiteral(" is larger than a settings file can be.");
        return {};
    }

    QSettings* Open(const std::string& app) {
        const QString name = QString::fromStdString(app);
        if (app_ != name || (!settings_ && refused_.isEmpty())) {
            settings_.reset();
            queued_.clear();
            refused_.clear();
            app_ = name;
            const QString base = folder.isEmpty()
                                     ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                     : folder;
            fileName_ = base + u'/' + name + u'/' + name + QStringLiteral(".ini");
            refused_ = Unfit(fileName_);
            if (!refused_.isEmpty())
                return nullptr;  // not even opened: reading a pipe would wait for ever
            lastReadRefused = false;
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
            settings_->allKeys();  // reads the file now
            fileName_ = settings_->fileName();
            if (lastReadRefused)
                refused_ = fileName_ + QStringLiteral(" is not a settings file this program can read.");
        }
        return settings_.get();
    }

    std::unique_ptr<QSettings> settings_;
    QSettings::SettingsMap queued_;  // values set since the file was opened
    QString app_;       // the application whose file is open
    QString fileName_;  // its file
    QString refused_;   // why that file is neither read nor written, or empty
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

}  // namespace runtime

namespace runtime {
void SetUserSettingsFolder(const std::string& folder) {
    QSettings::setPath(PlainFormat(), QSettings::UserScope, QString::fromStdString(folder));
    SettingsFolderFlag() = true;
    TheUserStore().Reset();
    TheUserStore().folder = QString::fromStdString(folder);
}
}  // namespace runtime
