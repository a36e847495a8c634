// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the program while it runs, started as app/main.cpp starts it:
//
//   app_bench cpu [RUNS]
//       processor time as a share of one core, the median of RUNS (3) fresh
//       starts: 10 s idle from the window shown, 10 s idle once the audio
//       output has closed, the same with the buttons' hover checks paused
//       (what they cost), and a 9-second note from a click against the same
//       note sent straight to the synthesizer; each split into the window's
//       thread and the others. A bare Qt window idling is the reference.
//   app_bench latency [NOTES] [--busy] [--monitor SOURCE] [--pulse-period FRAMES]
//       from a string button's click handler to the note-on in the
//       synthesizer, to the first audible sample it rendered, and to the
//       first sound recorded from SOURCE (default nullsink.monitor); with the
//       audio output closed, paused after a silence, and running for another
//       note; each against a note-on sent straight to the synthesizer in the
//       same run. --busy keeps both processors busy meanwhile; gaps in the
//       sound count as dropouts. --pulse-period tries another buffering.
//   app_bench gaps [NOTES] [--busy] [--monitor SOURCE]
//       NOTES (48) notes of 2 s clicked one after another on the six string
//       buttons; the gaps the server saw (underflows, as the synthesizer's
//       port counts them) next to the gaps found in the recording of each
//       note (silences of 0.08 ms or more), note by note and in all.
//       --reference SINK: meanwhile a plain client plays a steady tone with
//       the same buffering to SINK (another sink of the same server), and
//       the gaps in its recording are printed too: the server's own.
//   --soundfont PATH plays that soundfont, as when chosen in the preferences.
//   --trace FILE (latency, gaps) writes what the audio output did: the
//       buffer the server chose, every request and its rendering, the
//       stream's timing, underflows and growth, each replacement of the
//       queued sound and where the server read when it had it, with the
//       notes' times; and prints a row counting late seams.
//   --queue FRAMES (latency, gaps) keeps that much sound queued at the
//       server (0: one period, never replaced, as before the deep queue).
//
// Needs a display and a PulseAudio server whose default sink is a null sink
// (scripts/bench starts both). Results come as table rows starting "| ".
#include "app/Application.h"
#include "app/Instruments.h"
#include "app/ModMain.h"
#include "app/frmMain.h"
#include "bench_util.h"
#include "controls/xpbutton/XPButton.h"
// The same bench builds against the code as it was before the synthesizer
// moved to synth/ (scripts/bench BEFORE=...), for paired runs; that code
// reports no underflows and cannot be traced.
#if __has_include("synth/synth_port.h")
#define STRUMLIGHT_BENCH_TRACE 1
#include "synth/pulse_output.h"
#include "synth/realtime_kit.h"
#include "synth/synth_engine.h"
#include "synth/synth_port.h"
#else
#define STRUMLIGHT_BENCH_TRACE 0
#include "platform/realtime_kit.h"
#include "platform/synth_engine.h"
#include "platform/synth_port.h"
#endif
// The MIDI calls were a part of midi/ before they had a room of their own.
#if __has_include("winmm/midi_out.h")
#include "winmm/midi_out.h"
#else
#include "midi/midi_out.h"
namespace winmm {
using platform::MidiPort;
using platform::SetMidiMapperPort;
}  // namespace winmm
#endif
#include "pulse_recorder.h"
#include "tests/support/busy_processes.h"
#include "tests/support/reference_tone.h"
#include "shown.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTest>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <map>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using synth::SynthConfig;

// Gaps the audio server saw (underflows), where the port tells; else -1.
template <class Port>
auto Underflows(const Port& port, int) -> decltype(static_cast<long>(port.UnderflowCount())) {
    return port.UnderflowCount();
}
template <class Port>
long Underflows(const Port&, long) {
    return -1;
}
long Underflows(const synth::SynthesizerPort& port) { return Underflows(port, 0); }
template <class Port>
auto BufferFrames(const Port& port, int) -> decltype(static_cast<int>(port.AudioBufferFrames())) {
    return port.AudioBufferFrames();
}
template <class Port>
int BufferFrames(const Port&, long) {
    return -1;
}
int BufferFrames(const synth::SynthesizerPort& port) { return BufferFrames(port, 0); }

// A silent run of this many samples inside a note counts as a gap (0.08 ms
// at 48 kHz: the server's shortest dropouts are about a tenth of a
// millisecond).
constexpr long kGapSamples = 4;

// ------------------------------------------------------------------ trace

// What the audio output did (--trace FILE): events kept on the audio thread
// in a fixed table, written out at the end with the notes' times.
struct TraceRow {
    long long at, a, b, c, d;
    int kind;
};
constexpr std::size_t kTraceRows = 1 << 20;
std::vector<TraceRow> g_trace;
std::atomic<std::size_t> g_traceCount{0};
std::vector<std::string> g_traceMarks;  // window thread only

#if STRUMLIGHT_BENCH_TRACE
void KeepTrace(const synth::PulseTraceEvent& e) {
    const std::size_t i = g_traceCount.fetch_add(1, std::memory_order_relaxed);
    if (i < g_trace.size())
        g_trace[i] = {e.at, e.a, e.b, e.c, e.d, static_cast<int>(e.kind)};
}
#endif

bool StartTrace() {
#if STRUMLIGHT_BENCH_TRACE
    g_trace.assign(kTraceRows, TraceRow{});
    synth::SetPulseTrace(KeepTrace);
    return true;
#else
    return false;
#endif
}

// From the trace: how often the queued sound was replaced, and how often
// the server's read index had already passed the seam when it had the new
// sound (the start of the replacement then went unheard: a click).
void PrintSeamRow() {
#if STRUMLIGHT_BENCH_TRACE
    using Kind = synth::PulseTraceEvent::Kind;
    const std::size_t n = std::min(g_traceCount.load(), g_trace.size());
    int replaced = 0, checked = 0, late = 0;
    double worstMs = -1e9, slowestReplyMs = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const TraceRow& r = g_trace[i];
        if (r.kind == static_cast<int>(Kind::Rewritten))
            ++replaced;
        if (r.kind == static_cast<int>(Kind::SeamChecked)) {
            ++checked;
            late += r.a > 0;
            worstMs = std::max(worstMs, 1000.0 * static_cast<double>(r.a) / (8.0 * 48000.0));
            slowestReplyMs = std::max(slowestReplyMs, r.b / 1e6);
        }
    }
    if (checked == 0)
        worstMs = 0;
    std::printf("| Queued sound replaced at a note's start or end: replacements / checked / late seams "
                "(the server had read past the seam) | %d / %d / %d (closest: read index %+.1f ms from the "
                "seam; slowest answer %.1f ms) | | target 0 late |\n",
                replaced, checked, late, worstMs, slowestReplyMs);
#endif
}

void Mark(const std::string& text) {
    g_traceMarks.push_back(std::to_string(bench::NowNs()) + " mark " + text);
}

void WriteTrace(const std::string& path) {
#if STRUMLIGHT_BENCH_TRACE
    synth::SetPulseTrace(nullptr);
#endif
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return;
    static const char* const kKinds[] = {"opened", "request", "rendered", "underflow", "timing", "grown", "rewritten", "seam"};
    const std::size_t n = std::min(g_traceCount.load(), g_trace.size());
    for (std::size_t i = 0; i < n; ++i) {
        const TraceRow& r = g_trace[i];
        std::fprintf(f, "%lld %s %lld %lld %lld %lld\n", r.at,
                     r.kind >= 0 && r.kind < 8 ? kKinds[r.kind] : "?", r.a, r.b, r.c, r.d);
    }
    for (const auto& m : g_traceMarks)
        std::fprintf(f, "%s\n", m.c_str());
    std::fclose(f);
}

// Runs the window's events for `seconds`, as the program's own waits do.
void Wait(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// ------------------------------------------------------------------ processor

struct Sample {
    long long at = 0;
    double process = 0;
    std::map<int, bench::ThreadTime> threads;
};

Sample Take() {
    Sample s;
    s.at = bench::NowNs();
    s.process = bench::ProcessCpuSeconds();
    s.threads = bench::ThreadTimes();
    return s;
}

struct Share {
    double wall = 0, all = 0, window = 0, others = 0;  // seconds; shares below
    double Percent(double cpu) const { return wall > 0 ? 100 * cpu / wall : 0; }
};

Share Between(const Sample& a, const Sample& b) {
    Share s;
    s.wall = bench::Seconds(b.at - a.at);
    s.all = b.process - a.process;
    const int self = static_cast<int>(getpid());
    for (const auto& [tid, t] : b.threads) {
        const auto before = a.threads.find(tid);
        const double used = t.seconds - (before == a.threads.end() ? 0 : before->second.seconds);
        (tid == self ? s.window : s.others) += used;
    }
    // Threads that ended in between are only in the process total.
    s.others = std::max(s.others, s.all - s.window);
    return s;
}

// One figure for the parent process: value KEY TOTAL WINDOW OTHERS (percent).
void Value(const char* key, const Share& s) {
    std::printf("value %s %.4f %.4f %.4f\n", key, s.Percent(s.all), s.Percent(s.window),
                s.Percent(s.others));
    std::fflush(stdout);
}

// One run of every phase; the figures go to the parent (CpuMedians).
int CpuOnce(frmMain& window, synth::SynthesizerPort& port) {
    // When the audio output stops by itself (no voice for a while).
    std::atomic<long long> stoppedAt{0};
    std::thread watcher([&] {
        if (port.WaitForAudio(false, std::chrono::seconds(30)))
            stoppedAt = bench::NowNs();
    });
    const Sample shown = Take();
    Wait(10);
    const Sample idle10 = Take();
    watcher.join();
    Value("idle-first", Between(shown, idle10));
    if (port.AudioRunning())
        port.WaitForAudio(false, std::chrono::seconds(30));

    const Sample quiet0 = Take();
    Wait(10);
    Value("idle-stopped", Between(quiet0, Take()));

    // The same without the buttons' hover checks: what they cost.
    QList<XPButton*> buttons = window.findChildren<XPButton*>();
    for (XPButton* b : buttons)
        const_cast<QTimer&>(b->tmrCheck()).stop();
    const Sample paused0 = Take();
    Wait(10);
    Value("idle-no-hover", Between(paused0, Take()));
    for (XPButton* b : buttons)
        const_cast<QTimer&>(b->tmrCheck()).start();

    // A note held for 9 s, clicked like a user does.
    window.txtDur->setText(QStringLiteral("9"));
    Wait(0.5);
    const Sample hold0 = Take();
    QTest::mouseClick(window.cmdNote[5], Qt::LeftButton);  // returns once the hold ends
    const Share hold = Between(hold0, Take());
    Value("hold", hold);
    // The same note for as long, sent straight to the synthesizer.
    for (int i = 0; i < 500 && port.ActiveVoices() > 0; ++i)
        Wait(0.01);
    const Sample direct0 = Take();
    port.ShortMessage(0x007F2891u);
    Wait(hold.wall);
    port.ShortMessage(0x00002881u);
    Value("direct", Between(direct0, Take()));
    std::printf("value rss %.1f 0 0\n", bench::StatusKb("VmRSS") / 1024.0);
    return 0;
}

// Runs CpuOnce in fresh processes, and a bare Qt window idling, in turns;
// prints the medians.
int CpuMedians(const char* self, int runs) {
    const std::string bare = bench::ProgramFolder(self) + "/startup_bare";
    std::map<std::string, std::vector<double>> total, window, others;
    std::vector<double> bareIdle;
    for (int i = 0; i < runs; ++i) {
        bool ok = false;
        const std::string text = bench::Run({self, "cpu-once"}, &ok);
        std::size_t at = 0;
        while ((at = text.find("value ", at)) != std::string::npos) {
            char key[32] = {};
            double t = 0, w = 0, o = 0;
            if (std::sscanf(text.c_str() + at, "value %31s %lf %lf %lf", key, &t, &w, &o) == 4) {
                total[key].push_back(t);
                window[key].push_back(w);
                others[key].push_back(o);
            }
            at += 6;
        }
        if (!ok)
            std::printf("detail: run %d failed: %s\n", i, text.c_str());
        const std::string idle = bench::Run({bare, "--idle", "10"}, &ok);
        const std::size_t found = idle.find("idle ");
        if (ok && found != std::string::npos)
            bareIdle.push_back(std::atof(idle.c_str() + found + 5));
    }
    if (total["hold"].empty()) {
        std::printf("| Processor use | failed | | |\n");
        return 1;
    }
    auto m = [](std::map<std::string, std::vector<double>>& v, const char* key) {
        return bench::Median(v[key]);
    };
    const double bareMedian = bench::Median(bareIdle);
    const std::size_t n = total["hold"].size();
    std::printf("| Processor, idle 10 s from the window shown (median of %zu) | %.2f %% of a core "
                "(window thread %.2f, others %.2f) | bare Qt window idle: %.2f %% | target <= 1 %% |\n",
                n, m(total, "idle-first"), m(window, "idle-first"), m(others, "idle-first"), bareMedian);
    std::printf("| Processor, idle 10 s once the audio output has closed | %.2f %% (window thread %.2f, "
                "others %.2f) | bare Qt window idle: %.2f %% | target <= 1 %% |\n",
                m(total, "idle-stopped"), m(window, "idle-stopped"), m(others, "idle-stopped"),
                bareMedian);
    std::printf("| Hover checks of the %s buttons (idle minus idle with them paused) | %.2f %% | "
                "idle with them paused: %.2f %% | |\n",
                "8", m(total, "idle-stopped") - m(total, "idle-no-hover"), m(total, "idle-no-hover"));
    std::printf("| Processor during a 9 s note from a click | %.2f %% (window thread %.2f, others "
                "%.2f) | the note sent straight to the synthesizer: %.2f %% | target <= 2 %% |\n",
                m(total, "hold"), m(window, "hold"), m(others, "hold"), m(total, "direct"));
    std::printf("| Resident memory after these runs | %.1f MB | | target <= 60 MB |\n", m(total, "rss"));
    return 0;
}

// ------------------------------------------------------------------ latency

std::atomic<long long> g_armedAt{0};
std::atomic<long long> g_renderedAt{0};
std::atomic<int> g_renderedIndex{0};
std::atomic<bool> g_audioRealtime{false};

// On the audio thread: the first period holding sound after g_armedAt.
void Observe(float* const* buffers, int channels, int frames) {
    if (g_armedAt.load() == 0 || g_renderedAt.load() != 0)
        return;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            if (std::fabs(buffers[c][i]) > 1e-6f) {
                g_audioRealtime = synth::SchedulingOf().realtime;
                g_renderedIndex = i;
                g_renderedAt = bench::NowNs();
                return;
            }
}

std::atomic<long long> g_noteOnAt{0}, g_noteOnDone{0};

// The MIDI Mapper's synthesizer, with the moment each note-on reaches it.
class TimingPort final : public winmm::MidiPort {
public:
    explicit TimingPort(std::shared_ptr<synth::SynthesizerPort> port) : port_(std::move(port)) {}
    std::string Name() const override { return port_->Name(); }
    std::uint32_t Open() override { return port_->Open(); }
    void ShortMessage(std::uint32_t word) override {
        const bool noteOn = (word & 0xF0u) == 0x90u && ((word >> 16) & 0xFFu) != 0;
        const long long before = bench::NowNs();
        port_->ShortMessage(word);
        if (noteOn) {
            g_noteOnAt = before;
            g_noteOnDone = bench::NowNs();
        }
    }
    std::uint32_t Close() override { return port_->Close(); }

private:
    std::shared_ptr<synth::SynthesizerPort> port_;
};

struct NoteTimes {
    double toSynth = 0;     // click handler to the note-on in the synthesizer
    double toRendered = 0;  // to the first audible sample rendered
    double toSink = NAN;    // to the first sound recorded from the sink
    int gaps = 0;
};

// ", <file name>" when a soundfont other than the default was asked for.
std::string g_soundfontNote;

int Latency(frmMain& window, synth::SynthesizerPort& port, const SynthConfig& config,
            int notes, bool busy, const std::string& monitor) {
    bench::Recorder recorder;
    if (!recorder.Start(monitor, "app_bench"))
        return 1;
    const long underflowsBefore = Underflows(port);
    synth::SetRenderObserver(Observe);
    auto busyProcesses = busy ? std::make_unique<testing_support::BusyProcesses>(2) : nullptr;
    XPButton* button = window.cmdNote[5];  // the sixth string
    long long handlerAt = 0;
    QObject::connect(button, &XPButton::MouseUp, [&] { handlerAt = bench::NowNs(); });
    // Held 1 to 2 s (whole seconds of the clock): longer than the part
    // checked for gaps, which a note's fading end would otherwise have.
    window.txtDur->setText(QStringLiteral("2"));
    Wait(0.5);

    // By the state the output is in when the note comes: closed (stopped
    // after seconds of silence), paused (a moment of silence), running
    // (another note sounding: an inaudible one on channel 3 here); each
    // clicked and sent straight to the synthesizer, in turns.
    std::vector<NoteTimes> results[3][2];
    const char* const kStates[3] = {"output closed", "after a silence", "while another note sounds"};
    for (int round = 0; round < 6 * notes; ++round) {
        const int state = round / (2 * notes);
        const bool click = round % 2 == 0;
        // A released note rings on until its voice ends: under a second
        // with TimGM6mb, 8 to 10 s with FluidR3 GM's guitars, whose
        // release is long though it is inaudible long before.
        for (int i = 0; i < 1500 && port.ActiveVoices() > 0; ++i)
            Wait(0.01);
        if (state == 0) {
            while (port.AudioRunning())
                Wait(0.05);
            Wait(0.2);
        } else {
            if (!port.AudioRunning()) {
                port.ShortMessage(0x000018C2u);  // channel 3: a guitar, as every soundfont has
                port.ShortMessage(0x000007B2u);  // channel 3: volume and expression 0
                port.ShortMessage(0x00000BB2u);
                port.ShortMessage(0x007F3092u);
                port.ShortMessage(0x00003082u);
                Wait(0.2);
            }
            // Some soundfonts let that note ring on faintly (FluidR3 GM:
            // heard at -52 dB, and its voice had not ended after 10 s):
            // then the output is not paused, and the row after a silence
            // is a click while that faint note sounds.
            for (int i = 0; i < 300 && port.ActiveVoices() > 0; ++i)
                Wait(0.01);
            Wait(0.3);  // paused by now
            if (state == 2) {
                port.ShortMessage(0x000007B2u);
                port.ShortMessage(0x00000BB2u);
                port.ShortMessage(0x007F3092u);  // sounds, at -192 dB, for the whole note
                Wait(0.3);
            }
        }
        g_renderedAt = 0;
        g_noteOnAt = 0;
        const long long armed = bench::NowNs();
        g_armedAt = armed;
        Mark(std::string(kStates[state]) + (click ? " clicked" : " direct"));
        if (click) {
            QTest::mouseClick(button, Qt::LeftButton);  // returns when the hold ends
        } else {
            handlerAt = bench::NowNs();
            g_noteOnAt = handlerAt;
            port.ShortMessage(0x007F2891u);  // key 40 on channel 1, as the window sends it
            g_noteOnDone = bench::NowNs();
            Wait(1.5);
            port.ShortMessage(0x00002881u);
        }
        if (state == 2)
            port.ShortMessage(0x00003082u);
        Wait(0.6);
        g_armedAt = 0;
        NoteTimes t;
        t.toSynth = (g_noteOnDone - handlerAt) / 1e6;
        if (g_renderedAt == 0) {
            std::printf("detail: %s, %s note: nothing rendered\n", kStates[state],
                        click ? "clicked" : "direct");
            continue;
        }
        t.toRendered = (g_renderedAt - handlerAt) / 1e6 + 1000.0 * g_renderedIndex / config.sampleRate;
        std::chrono::steady_clock::time_point first{}, before{};
        const auto sound = recorder.Since(
            std::chrono::steady_clock::time_point(std::chrono::nanoseconds(handlerAt)), &first);
        // What sounded in the 20 ms before the click: the inaudible note on
        // channel 3 is a step or two of the sink with most soundfonts, but
        // FluidR3 GM lets it through at about -52 dB. The note starts where
        // it rises well above that.
        const auto lead = recorder.Since(
            std::chrono::steady_clock::time_point(std::chrono::nanoseconds(handlerAt - 20'000'000)), &before);
        float background = 0.0f;
        for (std::size_t k = 0; k + sound.size() < lead.size(); ++k)
            background = std::max(background, std::fabs(lead[k]));
        const bench::GapReport g =
            bench::FindGaps(sound, bench::kRecordRate, 0.95, kGapSamples, std::max(1e-4f, 4.0f * background));
        if (g.onset >= 0) {
            t.toSink = std::chrono::duration<double, std::milli>(first.time_since_epoch()).count() -
                       handlerAt / 1e6 + 1000.0 * g.onset / bench::kRecordRate;
            t.gaps = g.gaps;
        }
        std::printf("detail: %s, %-7s note: to synthesizer %.3f ms, rendered %.1f ms, at the sink "
                    "%.1f ms, %d gaps",
                    kStates[state], click ? "clicked" : "direct", t.toSynth, t.toRendered,
                    t.toSink, t.gaps);
        if (g.onset >= 0 && g.gaps > 0)
            std::printf(" (the first %.0f ms into the note, longest %.1f ms)", g.startsMs.front(),
                        g.longestMs);
        std::printf("\n");
        std::fflush(stdout);
        results[state][click ? 0 : 1].push_back(t);
    }
    busyProcesses.reset();
    synth::SetRenderObserver(nullptr);
    recorder.Stop();

    const bool realtime = g_audioRealtime;
    const SynthConfig::Buffering& buffering =
        realtime ? config.realtimeBuffering : config.normalBuffering;
    // The queue kept at the server: one period in the code before the deep
    // queue. The output grows it after underflows (pulse_output.h).
    int firstFrames = buffering.pulsePeriodSize;
#if STRUMLIGHT_BENCH_TRACE
    firstFrames = std::max(firstFrames, config.pulseQueueFrames);
#endif
    const double bufferMs = 1000.0 * firstFrames / config.sampleRate;
    const int endFrames = BufferFrames(port);
    std::printf("| Audio queued at the server while sound plays (%s real-time scheduling; asked for %d frames "
                "at a time) | %d frames = %.1f ms at first",
                realtime ? "with" : "without", buffering.pulsePeriodSize / 2, firstFrames, bufferMs);
    if (endFrames > 0)
        std::printf(", %d frames = %.1f ms at the end", endFrames, 1000.0 * endFrames / config.sampleRate);
    std::printf(" | | |\n");
    int gaps = 0;
    const std::string loadText = std::string(busy ? ", both processors busy" : "") + g_soundfontNote;
    const char* load = loadText.c_str();
    for (int c = 0; c < 3; ++c) {
        auto median = [](const std::vector<NoteTimes>& v, double NoteTimes::*field) {
            std::vector<double> x;
            for (const auto& t : v)
                if (!std::isnan(t.*field))
                    x.push_back(t.*field);
            return bench::Median(x);
        };
        const auto& clicked = results[c][0];
        const auto& direct = results[c][1];
        for (const auto& t : clicked)
            gaps += t.gaps;
        for (const auto& t : direct)
            gaps += t.gaps;
        std::printf("| Click to sound, %s%s (median of %zu): to the synthesizer / first sample "
                    "rendered / at the sink | %.2f / %.1f / %.1f ms | note-on straight to the "
                    "synthesizer: - / %.1f / %.1f ms | target <= 20 ms |\n",
                    kStates[c], load, clicked.size(), median(clicked, &NoteTimes::toSynth),
                    median(clicked, &NoteTimes::toRendered), median(clicked, &NoteTimes::toSink),
                    median(direct, &NoteTimes::toRendered), median(direct, &NoteTimes::toSink));
    }
    const long underflows = Underflows(port);
    std::printf("| Gaps inside %d notes%s: seen by the server (underflows) / found in the recording "
                "(silences of %.2f ms or more) | %s / %d | | target 0 |\n",
                6 * notes, load, 1000.0 * kGapSamples / bench::kRecordRate,
                underflows < 0 ? "not told" : std::to_string(underflows - underflowsBefore).c_str(), gaps);
    return 0;
}

// ------------------------------------------------------------------ gaps

// NOTES notes of 2 s, clicked one after another on the six string buttons,
// each from a silence; counts the gaps the server saw and the gaps in the
// recording of the held part of each note.
// With `reference` (a sink of the same server), a plain client plays a
// steady tone there the whole time, with the buffering our output asks for,
// recorded from its monitor: the gaps in it are the server's own.
int Gaps(frmMain& window, synth::SynthesizerPort& port, int notes, bool busy,
         const std::string& monitor, const std::string& reference, int toneQueue, int toneRequest) {
    bench::Recorder recorder;
    if (!recorder.Start(monitor, "app_bench"))
        return 1;
    bench::Recorder toneRecorder;
    testing_support::ReferenceTone tone;
    bool toneOn = !reference.empty();
    if (toneOn) {
        std::string why;
        if (!toneRecorder.Start(reference + ".monitor", "app_bench tone") ||
            !tone.Start("", reference, 440.0, toneQueue, toneRequest, &why)) {
            std::printf("| ... a plain client's steady tone on %s | failed: %s | | |\n", reference.c_str(),
                        why.empty() ? "cannot record its monitor" : why.c_str());
            toneRecorder.Stop();
            tone.Stop();
            toneOn = false;
        }
    }
    auto busyProcesses = busy ? std::make_unique<testing_support::BusyProcesses>(2) : nullptr;
    window.txtDur->setText(QStringLiteral("2"));
    Wait(0.5);
    const long underflowsBefore = Underflows(port);
    int recorded = 0, notesWithGaps = 0, heard = 0, serverNotes = 0;
    double longest = 0, total = 0;
    for (int i = 0; i < notes; ++i) {
        for (int k = 0; k < 300 && port.ActiveVoices() > 0; ++k)
            Wait(0.01);
        Wait(0.1 + 0.05 * (i % 5));  // now and then paused by the time of the click
        const long u0 = Underflows(port);
        const long long clickAt = bench::NowNs();
        Mark("note " + std::to_string(i));
        QTest::mouseClick(window.cmdNote[i % 6], Qt::LeftButton);  // returns when the hold ends
        const long long offAt = bench::NowNs();
        Mark("off " + std::to_string(i));
        Wait(0.1);
        const long u1 = Underflows(port);
        std::chrono::steady_clock::time_point first{};
        const auto sound = recorder.Since(
            std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clickAt)), &first);
        const double firstNs = static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(first.time_since_epoch()).count());
        // The held part and the first 30 ms of the release.
        const double span = (static_cast<double>(offAt) - firstNs) / 1e9 + 0.03;
        const bench::GapReport g = bench::FindGaps(sound, bench::kRecordRate, span, kGapSamples);
        if (g.onset >= 0)
            ++heard;
        recorded += g.gaps;
        total += g.totalMs;
        longest = std::max(longest, g.longestMs);
        notesWithGaps += g.gaps > 0 ? 1 : 0;
        serverNotes += u1 > u0 ? 1 : 0;
        std::printf("detail: note %d (string %d): %s, server underflows %ld, recorded gaps %d", i, i % 6 + 1,
                    g.onset >= 0 ? "heard" : "NOT HEARD", u1 < 0 ? -1L : u1 - u0, g.gaps);
        for (std::size_t k = 0; k < g.startsMs.size(); ++k)
            std::printf("%s%.0f ms", k == 0 ? " at " : ", ", g.startsMs[k]);
        if (g.gaps > 0)
            std::printf(" (longest %.2f ms)", g.longestMs);
        std::printf("\n");
        std::fflush(stdout);
    }
    busyProcesses.reset();
    recorder.Stop();
    toneRecorder.Stop();
    tone.Stop();
    const long underflows = Underflows(port);
    const std::string server =
        underflows < 0 ? std::string("not told")
                       : std::to_string(underflows - underflowsBefore) + " (in " + std::to_string(serverNotes) +
                             " notes)";
    std::printf("detail: the output keeps %d frames queued at the end\n", BufferFrames(port));
    std::printf("| Gaps in %d clicked 2 s notes%s: seen by the server (underflows) / found in the "
                "recording | %s / %d in %d notes (longest %.2f ms, %.2f ms in all) | %d of %d notes heard | "
                "target 0 |\n",
                notes, busy ? ", both processors busy" : "", server.c_str(), recorded, notesWithGaps, longest,
                total, heard, notes);
    if (toneOn) {
        std::chrono::steady_clock::time_point first{};
        const auto sound = toneRecorder.Since(std::chrono::steady_clock::time_point{}, &first);
        const bench::GapReport g =
            bench::FindGaps(sound, bench::kRecordRate, static_cast<double>(sound.size()) / bench::kRecordRate,
                            kGapSamples);
        std::printf("| ... a plain client's steady tone at the same time, the same buffering (%d frames queued, "
                    "asked for %d at a time), to a second sink: gaps found in its recording | %d (longest %.2f ms, "
                    "%.2f ms in all) in %.0f s | | the server's own |\n",
                    toneQueue, toneRequest, g.gaps, g.longestMs,
                    g.totalMs, g.onset >= 0 ? static_cast<double>(g.end - g.onset) / bench::kRecordRate : 0.0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode;
    int notes = 0;
    bool busy = false;
    int period = 0;
    [[maybe_unused]] int queue = -1;
    std::string monitor = "nullsink.monitor";
    std::string trace;
    std::string soundfont;
    std::string reference;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--busy")
            busy = true;
        else if (a == "--monitor" && i + 1 < argc)
            monitor = argv[++i];
        else if (a == "--pulse-period" && i + 1 < argc)
            period = std::atoi(argv[++i]);
        else if (a == "--queue" && i + 1 < argc)
            queue = std::atoi(argv[++i]);
        else if (a == "--trace" && i + 1 < argc)
            trace = argv[++i];
        else if (a == "--soundfont" && i + 1 < argc)
            soundfont = argv[++i];
        else if (a == "--reference" && i + 1 < argc)
            reference = argv[++i];
        else if (a == "cpu" || a == "cpu-once" || a == "latency" || a == "gaps")
            mode = a;
        else if (std::atoi(a.c_str()) > 0)
            notes = std::atoi(a.c_str());
    }
    if (mode == "cpu")
        return CpuMedians(argv[0], notes > 0 ? notes : 3);
    if (mode != "cpu-once" && mode != "latency" && mode != "gaps") {
        std::fprintf(stderr, "usage: app_bench cpu [RUNS] | latency [NOTES] [--busy] [--monitor SOURCE] "
                             "[--pulse-period FRAMES] [--queue FRAMES] [--trace FILE] | gaps [NOTES] [--busy] "
                             "[--monitor SOURCE] [--pulse-period FRAMES] [--queue FRAMES] [--trace FILE] [--reference SINK]  "
                             "(each: [--soundfont PATH])\n");
        return 2;
    }
    // As app/main.cpp, with a handle on the synthesizer (and, to time the
    // note-ons, a thin port in front of it).
    SynthConfig config = synth::MidiMapperConfig(app::instruments::Programs());
    if (!soundfont.empty()) {
        // As the user's choice in the preferences: first, the defaults after it.
        config.soundfonts.insert(config.soundfonts.begin(), soundfont);
        g_soundfontNote = ", " + soundfont.substr(soundfont.find_last_of('/') + 1);
    }
    if (period > 0)  // to try other buffering
        config.realtimeBuffering.pulsePeriodSize = config.normalBuffering.pulsePeriodSize = period;
    int toneQueue = 12288;  // the reference tone's queue: what our output keeps
#if STRUMLIGHT_BENCH_TRACE
    if (queue >= 0)  // 0: one period, never replaced (as before the deep queue)
        config.pulseQueueFrames = queue;
    toneQueue = config.pulseQueueFrames > 0 ? config.pulseQueueFrames : config.normalBuffering.pulsePeriodSize;
#endif
    auto synthesizer = synth::CreateSynthesizerPort(config);
    synthesizer->Prepare();
    if (!trace.empty() && !StartTrace())
        std::fprintf(stderr, "app_bench: this build cannot trace the audio output\n");
    if (mode == "latency")
        winmm::SetMidiMapperPort(std::make_shared<TimingPort>(synthesizer));
    else
        winmm::SetMidiMapperPort(synthesizer);
    Application app(argc, argv);
    ModMain::Main();
    frmMain* window = ModMain::MainWindow();
    if (window == nullptr || window->MidiOut().DeviceOpen() != vb::True) {
        std::printf("| app_bench %s | failed: the synthesizer did not connect | | |\n", mode.c_str());
        return 1;
    }
    int status = 0;
    bench::ShownWatcher watcher(window, [&] {
        if (mode == "cpu-once")
            status = CpuOnce(*window, *synthesizer);
        else if (mode == "gaps")
            status = Gaps(*window, *synthesizer, notes > 0 ? notes : 48, busy, monitor, reference, toneQueue,
                          config.normalBuffering.pulsePeriodSize / 2);
        else
            status = Latency(*window, *synthesizer, config, notes > 0 ? notes : 4, busy, monitor);
        if (!trace.empty()) {
            PrintSeamRow();
            WriteTrace(trace);
        }
        QCoreApplication::quit();
    });
    app.exec();
    ModMain::Shutdown();
    return status;
}
