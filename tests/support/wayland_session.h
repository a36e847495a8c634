// SPDX-License-Identifier: GPL-3.0-or-later
// A private Wayland desktop for a test: a headless sway (software rendering,
// no input devices) run by an unprivileged user made for the tests (sway
// refuses to run as root), its own runtime directory (mode 0700), and the
// means to run clients in it: the program, grim for screenshots, swaymsg,
// and a virtual pointer (tests/tools/virtual_pointer) to move and click.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace testing_support {

// Runs a private compositor and drives clients inside it. Start settles which user to run as,
// prepares the folders and configuration, launches sway, waits until it answers over its socket,
// and then launches the pointer program. Start must succeed before clients are run, because
// ClientEnvironment passes on the display and socket names that Start finds. Run starts a client
// as that user and waits for it, and Window and Screenshot are built on it. Pointer actions go to
// the one long-running pointer program as lines of text, each answered before the call returns.
// The destructor ends the pointer program before the compositor it is connected to.
class WaylandSession {
public:
    static constexpr const char* kUser = "strumlight-test";
    static constexpr int kOutputWidth = 1024;
    static constexpr int kOutputHeight = 768;
    ~WaylandSession() {
        if (pointer_.state() != QProcess::NotRunning) {
            // The pointer program reads its commands from standard input, so closing the channel
            // gives it end of input and a chance to leave by itself before it is killed.
            pointer_.closeWriteChannel();
            if (!pointer_.waitForFinished(3000))
                pointer_.kill();
            pointer_.waitForFinished(1000);
        }
        if (sway_.state() != QProcess::NotRunning) {
            // setpriv replaces itself with the command it runs, so the signal reaches sway itself
            // even when it was started through AsUser as root.
            sway_.terminate();
            if (!sway_.waitForFinished(5000)) {
                sway_.kill();
                sway_.waitForFinished(2000);
            }
        }
    }

    // Starts sway and the virtual pointer (the program `pointerTool`); on
    // failure says why.
    bool Start(const QString& pointerTool, std::string* why) {
        // Checked before a user or folder is made, so a machine without the tools is left
        // unchanged.
        if (!QFile::exists(pointerTool))
            return Fail(why, "the virtual pointer was not built (needs libwayland-dev and wayland-scanner)");
        for (const char* tool : {"sway", "swaymsg", "grim"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return Fail(why, std::string(tool) + " is not installed (scripts/install-deps installs it)");
        }
        if (!dir_.isValid())
            return Fail(why, "no temporary directory");
        if (geteuid() == 0) {
            if (!MakeUser(why))
                return false;
        } else {
            // Without root the session runs as the current user: AsUser then leaves commands as
            // they are, and the chown below names the owner the folders already have.
            uid_ = geteuid();
            gid_ = getegid();
        }
        runtime_ = dir_.path() + "/runtime";
        config_ = dir_.path() + "/config";
        for (const QString& d : {runtime_, config_}) {
            QDir().mkpath(d);
            if (chown(d.toLocal8Bit().constData(), uid_, gid_) != 0 || chmod(d.toLocal8Bit().constData(), 0700) != 0)
                return Fail(why, "cannot hand " + d.toStdString() + " to the test user");
        }
        // The temporary directory itself must be passable for the user.
        chmod(dir_.path().toLocal8Bit().constData(), 0711);
        QFile conf(dir_.path() + "/sway.conf");
        if (!conf.open(QIODevice::WriteOnly))
            return Fail(why, "cannot write the sway configuration");
        conf.write(QStringLiteral("output HEADLESS-1 mode %1x%2 position 0 0\n"
                                  "focus_follows_mouse no\n"
                                  "seat * hide_cursor 0\n")
                       .arg(kOutputWidth)
                       .arg(kOutputHeight)
                       .toUtf8());
        conf.close();
        // The file belongs to this process's user, so the test user needs the read permission for
        // others, whatever the umask left.
        chmod(conf.fileName().toLocal8Bit().constData(), 0644);

        QProcessEnvironment env = BaseEnvironment();
        env.insert("WLR_BACKENDS", "headless");
        env.insert("WLR_LIBINPUT_NO_DEVICES", "1");
        env.insert("WLR_RENDERER", "pixman");
        // wlroots names the first headless output HEADLESS-1, the name used in the configuration
        // above and in Screenshot.
        env.insert("WLR_HEADLESS_OUTPUTS", "1");
        sway_.setProcessEnvironment(env);
        sway_.setStandardOutputFile(dir_.path() + "/sway.log");
        sway_.setStandardErrorFile(dir_.path() + "/sway.log");
        const QStringList command = AsUser({"sway", "--config", conf.fileName()});
        sway_.start(command.first(), command.mid(1));
        if (!sway_.waitForStarted(5000))
            return Fail(why, "sway did not start");
        QElapsedTimer waited;
        waited.start();
        // Looks every 100 ms. The limit is tested only between rounds, so a slow swaymsg call can
        // carry the wait past 20 s.
        while (waited.elapsed() < 20000) {
            if (sway_.state() == QProcess::NotRunning)
                return Fail(why, "sway ended at start-up: " + Log());
            // Sockets are listed only with QDir::System; QDir::Files would leave them out.
            const QStringList sockets = QDir(runtime_).entryList({"wayland-*"}, QDir::System);
            const QStringList ipc = QDir(runtime_).entryList({"sway-ipc.*.sock"}, QDir::System);
            for (const QString& s : sockets) {
                // Both sockets are needed, as they may appear at different moments. A name such as
                // "wayland-1.lock" is only the lock beside the display socket.
                if (!s.endsWith(".lock") && !ipc.isEmpty()) {
                    // Set before sway has answered because Run reads both members through
                    // ClientEnvironment. If the answer lacks the output, a later round sets them
                    // again.
                    display_ = s;
                    swaysock_ = runtime_ + "/" + ipc.first();
                    // The output is there once sway answers for it.
                    if (Run({"swaymsg", "-t", "get_outputs"}).contains("HEADLESS"))
                        return StartPointer(pointerTool, why);
                }
            }
            QThread::msleep(100);
        }
        return Fail(why, "sway made no Wayland socket in 20 s: " + Log());
    }

    // The environment of a client of this desktop.
    QProcessEnvironment ClientEnvironment() const {
        QProcessEnvironment env = BaseEnvironment();
        env.insert("WAYLAND_DISPLAY", display_);
        env.insert("SWAYSOCK", swaysock_);
        env.insert("XDG_CONFIG_HOME", config_);
        return env;
    }

    // `command` as the test user.
    QStringList AsUser(const QStringList& command) const {
        if (geteuid() != 0)
            return command;
        // Clearing the groups drops root's supplementary ones, which a change of user id alone
        // would keep. The "--" ends setpriv's own options, so those of the command, such as grim's
        // "-o", reach the command.
        return QStringList{"setpriv", "--reuid", QString::number(uid_), "--regid", QString::number(gid_),
                           "--clear-groups", "--"} +
               command;
    }

    // Runs a client to its end; its standard output.
    QString Run(const QStringList& command, int timeoutMs = 10000) const {
        QProcess p;
        p.setProcessEnvironment(ClientEnvironment());
        const QStringList full = AsUser(command);
        p.start(full.first(), full.mid(1));
        // Also false when the program could not be started. The exit status is not passed on:
        // callers see only the output, which is then empty or partial.
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(1000);
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The pointer to (x, y) of the output, and its left button; each
    // returns once the compositor has taken it.
    bool PointerTo(int x, int y) { return Pointer(QStringLiteral("move %1 %2").arg(x).arg(y)); }
    bool LeftButton(bool press) { return Pointer(press ? "press" : "release"); }

    // The first window whose title is `title`, as sway's tree gives it.
    std::optional<QJsonObject> Window(const QString& title) const {
        // If swaymsg gives nothing, the document is empty, and the search ends without a window.
        const QJsonDocument tree = QJsonDocument::fromJson(Run({"swaymsg", "-r", "-t", "get_tree"}).toUtf8());
        return Find(tree.object(), title);
    }

    // Writes a screenshot of the output to `path`.
    bool Screenshot(const QString& path) const {
        // The test user may be unable to write to `path`, so grim writes into the runtime folder
        // and this process makes the copy.
        const QString shot = dir_.path() + "/runtime/shot.png";
        Run({"grim", "-o", "HEADLESS-1", shot});
        // QFile::copy refuses to replace an existing file.
        QFile::remove(path);
        return QFile::copy(shot, path);
    }

    // Clients get this folder as XDG_CONFIG_HOME. When the tests run as root, files placed here
    // belong to root until they are handed to Uid() and Gid().
    QString ConfigHome() const { return config_; }
    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }
    std::string Log() const {
        // Only the last 2000 bytes, to keep failure messages short; empty if the log cannot be
        // opened.
        QFile log(dir_.path() + "/sway.log");
        return log.open(QIODevice::ReadOnly) ? log.readAll().right(2000).toStdString() : std::string();
    }

private:
    bool StartPointer(const QString& tool, std::string* why) {
        pointer_.setProcessEnvironment(ClientEnvironment());
        const QStringList command =
            AsUser({tool, QString::number(kOutputWidth), QString::number(kOutputHeight)});
        pointer_.start(command.first(), command.mid(1));
        // "ready" must be the first line the program prints; any other line counts as a failure.
        if (!WaitForLine(pointer_, "ready"))
            return Fail(why, "the virtual pointer did not start: " + pointer_.readAllStandardError().toStdString());
        return true;
    }

    bool Pointer(const QString& line) {
        pointer_.write((line + "\n").toUtf8());
        pointer_.waitForBytesWritten(1000);
        return WaitForLine(pointer_, "ok");
    }

    static bool WaitForLine(QProcess& p, const QByteArray& line) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            // The first whole line decides, and a different one gives false at once instead of
            // being skipped. Output is looked at before the state, so a line written just before
            // the program ended still counts.
            if (p.canReadLine())
                return p.readLine().trimmed() == line;
            if (p.state() == QProcess::NotRunning)
                return false;
            p.waitForReadyRead(100);
        }
        return false;
    }

    // Returns false in every case, so a caller can set the reason and leave in one statement.
    // `why` may be null.
    static bool Fail(std::string* why, const std::string& text) {
        if (why)
            *why = text;
        return false;
    }

    bool MakeUser(std::string* why) {
        if (!getpwnam(kUser)) {
            QProcess add;
            add.start("useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kUser});
            add.waitForFinished(20000);
            // A second look-up decides rather than useradd's exit status, so a user created
            // meanwhile by another process is accepted too.
            if (!getpwnam(kUser))
                return Fail(why, std::string("cannot create the user ") + kUser + ": " +
                                     add.readAllStandardError().toStdString());
        }
        // getpwnam's result lies in static storage that a later call may overwrite, so the ids are
        // copied at once.
        const passwd* pw = getpwnam(kUser);
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        return true;
    }

    QProcessEnvironment BaseEnvironment() const {
        // Begins empty rather than as a copy of this process's environment, so the variables of a
        // surrounding desktop, such as its WAYLAND_DISPLAY, do not reach sway or its clients.
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
        env.insert("HOME", dir_.path() + "/runtime");
        env.insert("XDG_RUNTIME_DIR", runtime_);
        env.insert("LANG", "C.UTF-8");
        // A sanitizer build's options go along; a suppressions file is
        // copied where the test user can read it.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (!qEnvironmentVariableIsSet(name))
                continue;
            QStringList options = qEnvironmentVariable(name).split(':');
            for (QString& option : options) {
                if (!option.startsWith("suppressions="))
                    continue;
                // Named after the variable, as in "ASAN_OPTIONS.supp", so that the files of two
                // sanitizers do not overwrite each other.
                const QString copy = dir_.path() + "/" + name + ".supp";
                // This runs again for each client, and QFile::copy would fail on the copy left by
                // the previous one.
                QFile::remove(copy);
                // sizeof counts the terminating null, so 14 - 1 = 13 characters are cut off and
                // the path remains.
                QFile::copy(option.mid(int(sizeof "suppressions=") - 1), copy);
                chmod(copy.toLocal8Bit().constData(), 0644);
                option = "suppressions=" + copy;
            }
            env.insert(name, options.join(':'));
        }
        return env;
    }

    static std::optional<QJsonObject> Find(const QJsonObject& node, const QString& title) {
        // Only windows carry a pid in sway's tree, so a workspace or output that happens to have
        // this name is passed over. The search goes depth first, tiled children before floating
        // ones.
        if (node.value("name").toString() == title && node.contains("pid"))
            return node;
        for (const char* key : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(key).toArray()) {
                if (auto found = Find(child.toObject(), title))
                    return found;
            }
        }
        return std::nullopt;
    }

    // Declared before the processes and so destroyed after them: the folder is removed once both
    // QProcess objects are gone.
    QTemporaryDir dir_;
    QString runtime_, config_, display_, swaysock_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    QProcess sway_;
    QProcess pointer_;
};

}  // namespace testing_support
