// SPDX-License-Identifier: GPL-3.0-or-later
// A PulseAudio server of the test's own: a null sink as its only sink, its
// socket and state in a private folder, at normal priority (no real-time
// rights, as on many desktops). Stopped when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

// Starts `args` with `env` added to this process's environment; stdout and
// stderr go to `log` (stdout to `out` when given). 0 when it cannot start.
inline pid_t SpawnWith(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& log, const std::string& out = "") {
    // A variable given in `env` replaces this process's own: the first of
    // two equal names is the one a program reads.
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& given : env)
            replaced = replaced || given.compare(0, name.size(), name) == 0;
        if (!replaced)
            envText.push_back(entry);
    }
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : envText)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (out.empty() ? log : out).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : 0;
}

inline void StopProcess(pid_t& pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

class PrivatePulse {
public:
    // `nullSinkArgs`: the null sink's arguments; by default at the
    // synthesizer's rate and without rewinds (what is written is heard).
    explicit PrivatePulse(const std::string& nullSinkArgs = "rate=48000 norewinds=1") {
        char folder[] = "/tmp/strumlight-pulse-test.XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            why_ = "no private folder";
            return;
        }
        dir_ = folder;
        for (const char* sub : {"/pulse", "/state", "/home"})
            std::filesystem::create_directories(dir_ + sub);
        server_ = "unix:" + dir_ + "/pulse/native";
        pid_ = SpawnWith({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                          "--log-target=stderr", "--high-priority=no", "--realtime=no", "--disallow-exit",
                          "-L", "module-native-protocol-unix socket=" + dir_ + "/pulse/native auth-anonymous=1",
                          "-L", "module-null-sink sink_name=nullsink " + nullSinkArgs},
                         {"HOME=" + dir_ + "/home", "XDG_RUNTIME_DIR=" + dir_,
                          "PULSE_RUNTIME_PATH=" + dir_ + "/pulse", "PULSE_STATE_PATH=" + dir_ + "/state",
                          // Off the session bus: a server there claims a name
                          // only one may hold, so two tests' servers running
                          // side by side (or the desktop's own) would stop
                          // the second one.
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/no-session-bus"},
                         dir_ + "/pulse.log");
        if (pid_ == 0) {
            why_ = "pulseaudio is not installed";
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (Run({"pactl", "--server=" + server_, "info"})) {
                Run({"pactl", "--server=" + server_, "set-default-sink", "nullsink"});
                return;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        why_ = "pulseaudio did not start: " + Log();
        StopProcess(pid_);
    }
    ~PrivatePulse() {
        StopProcess(pid_);
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    bool Running() const { return pid_ != 0; }
    const std::string& Why() const { return why_; }  // why it is not running
    const std::string& Server() const { return server_; }
    const std::string& Folder() const { return dir_; }

    // Runs a client of this server to the end; true when it succeeded.
    bool Run(const std::vector<std::string>& args) const {
        pid_t pid = SpawnWith(args, {}, dir_ + "/client.log");
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string Log() const {
        std::string text;
        if (FILE* f = std::fopen((dir_ + "/pulse.log").c_str(), "r")) {
            char buffer[4096];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                text.append(buffer, n);
            std::fclose(f);
        }
        return text;
    }

private:
    std::string dir_, server_, why_;
    pid_t pid_ = 0;
};

}  // namespace testing_support
