// Start-up time: from starting the process to its window on screen, for the
// program (startup_probe: the synthesizer connected too) and for a bare Qt
// window (startup_bare), taken in turns so both see the same machine.
//
//   startup_bench [RUNS [PROBE [REFERENCE]]]
//
// RUNS defaults to 10 of each; PROBE and REFERENCE default to startup_probe
// and startup_bare next to this program (another build's probe as the
// reference compares two versions of the program).
//
// Prints the median of each, their ratio and the resident size at that
// moment, as table rows starting with "| ", and every run on its own line.
#include "bench_util.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Run {
    bool ok = false;
    double ms = 0;
    long rssKb = 0;
    int midi = 0;
};

Run Start(const std::string& program) {
    Run run;
    bool ok = false;
    long long started = 0;
    const std::string text = bench::Run({program}, &ok, &started);
    long long shown = 0;
    if (std::sscanf(text.c_str(), "shown %lld rss_kb %ld midi %d", &shown, &run.rssKb, &run.midi) == 3) {
        run.ok = ok;
        run.ms = static_cast<double>(shown - started) / 1e6;
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string dir = bench::ProgramFolder(argv[0]);
    const std::string app = argc > 2 ? argv[2] : dir + "/startup_probe";
    const std::string bare = argc > 3 ? argv[3] : dir + "/startup_bare";
    Start(bare);  // the first start of anything reads the libraries from disk
    Start(app);
    std::vector<double> appMs, bareMs, appRss, bareRss;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        // Alternate which goes first.
        for (int j = 0; j < 2; ++j) {
            const bool isApp = (i + j) % 2 == 0;
            const Run r = Start(isApp ? app : bare);
            if (!r.ok || (r.midi != 1 && isApp)) {
                ++failures;
                std::printf("run %d %s: failed%s\n", i, isApp ? "program" : "bare",
                            r.ok ? " (synthesizer not connected)" : "");
                continue;
            }
            std::printf("run %d %-7s %7.1f ms  %6.1f MB\n", i, isApp ? "program" : "bare", r.ms,
                        r.rssKb / 1024.0);
            (isApp ? appMs : bareMs).push_back(r.ms);
            (isApp ? appRss : bareRss).push_back(static_cast<double>(r.rssKb) / 1024.0);
        }
    }
    if (appMs.empty() || bareMs.empty()) {
        std::printf("| Start-up to window shown | failed | | |\n");
        return 1;
    }
    const double a = bench::Median(appMs), b = bench::Median(bareMs);
    std::printf("| Start-up to window shown, synth connected (median of %zu) | %.0f ms | bare Qt window %.0f ms | %.2fx (target <= 1.3x) |\n",
                appMs.size(), a, b, a / b);
    std::printf("| Resident memory when shown (median) | %.1f MB | bare Qt window %.1f MB | target <= 60 MB |\n",
                bench::Median(appRss), bench::Median(bareRss));
    return failures ? 1 : 0;
}
