#pragma once
// What the benchmarks share: running a program with an argument list (no shell) and reading its
// resource usage, the load average that goes with every figure, medians.

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace bench {

struct Measure {
    double wall = 0; // s
    double cpu = 0;  // s, user + system
    long rssKb = 0;
    long faults = 0; // minor page faults
    int status = -1;
};

inline double secondsOf(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

inline std::string load()
{
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) < 3)
        return "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return buf;
}

// Runs a program (looked up on the search path) with its output thrown away, waits, and reads
// its resource usage; status -1 when it could not be started or did not exit normally.
inline Measure runMeasured(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    Measure m;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        m.wall = double(t.nsecsElapsed()) / 1e9;
        m.rssKb = ru.ru_maxrss;
        m.cpu = secondsOf(ru.ru_utime) + secondsOf(ru.ru_stime);
        m.faults = ru.ru_minflt;
        m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    return m;
}

template <typename T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? T() : v[v.size() / 2];
}

} // namespace bench
