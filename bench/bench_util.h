// SPDX-License-Identifier: GPL-3.0-or-later
// Small measuring helpers shared by the benches: clocks, processor time of
// the process and of each of its threads, resident size, medians.
#pragma once

#include <dirent.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process.
inline long long NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Processor time of the calling thread, user and system, since it began
// (for the first thread: since the program was started, the loader's work
// before main included).
inline long long ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Time the calling thread has spent ready to run but waiting for a
// processor (the kernel's schedstat), in ns; -1 where the kernel keeps none.
inline long long ThreadRunQueueNs() {
    std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (f == nullptr)
        return -1;
    long long running = 0, waiting = -1;
    if (std::fscanf(f, "%lld %lld", &running, &waiting) != 2)
        waiting = -1;
    std::fclose(f);
    return waiting;
}

inline double Seconds(long long ns) { return static_cast<double>(ns) / 1e9; }

// Processor time of this process, all threads, user and system.
inline double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime from a /proc/.../stat line, in seconds.
inline double StatCpuSeconds(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return 0;
    char text[1024] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    const char* p = std::strrchr(text, ')');  // the name may hold spaces
    unsigned long utime = 0, stime = 0;
    if (p == nullptr || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                                    &utime, &stime) != 2)
        return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline double PidCpuSeconds(int pid) {
    return StatCpuSeconds("/proc/" + std::to_string(pid) + "/stat");
}

struct ThreadTime {
    std::string name;
    double seconds = 0;
};

// Processor time of every live thread of this process, by thread id. The
// main thread's id is the process id. (Clock-tick resolution: 10 ms.)
inline std::map<int, ThreadTime> ThreadTimes() {
    std::map<int, ThreadTime> threads;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return threads;
    while (dirent* e = readdir(dir)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0)
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        ThreadTime t;
        t.seconds = StatCpuSeconds(base + "/stat");
        if (FILE* f = std::fopen((base + "/comm").c_str(), "r")) {
            char name[64] = {};
            if (std::fgets(name, sizeof name, f) != nullptr)
                t.name = name;
            std::fclose(f);
            while (!t.name.empty() && (t.name.back() == '\n' || t.name.back() == ' '))
                t.name.pop_back();
        }
        threads[tid] = t;
    }
    closedir(dir);
    return threads;
}

// A field of /proc/self/status in kB (VmRSS, VmHWM...).
inline long StatusKb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    long kb = 0;
    const std::size_t len = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, field, len) == 0 && line[len] == ':') {
            kb = std::atol(line + len + 1);
            break;
        }
    std::fclose(f);
    return kb;
}

// Runs a program, returns what it printed; `exitedOk` tells whether it ended
// with status 0. `startedNs` receives the moment just before it started.
inline std::string Run(const std::vector<std::string>& args, bool* exitedOk,
                       long long* startedNs = nullptr) {
    *exitedOk = false;
    int out[2];
    if (args.empty() || pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (startedNs != nullptr)
        *startedNs = NowNs();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    if (spawned != 0)
        return text;
    int status = 0;
    waitpid(pid, &status, 0);
    *exitedOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return text;
}

// The folder a program was started from (argv[0]), for its sibling programs.
inline std::string ProgramFolder(const char* argv0) {
    const std::string path = argv0;
    return path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
}

inline double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace bench
