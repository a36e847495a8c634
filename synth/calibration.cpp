#include "synth/calibration.h"

#include "synth/note_pitch.h"
#include "synth/pitch_correction.h"
#include "synth/synth_instance.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace platform::synth {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCacheHeader = "Strumlight pitch 1";

std::string CacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && *xdg == '/')
        return std::string(xdg) + "/Strumlight";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/')
        return std::string(home) + "/.cache/Strumlight";
    return {};
}

}  // namespace

// Hashing a large soundfont takes a while (150 MB: a tenth of a second and
// more), so the identity found once is remembered in the cache folder's
// index, by path, size and modification time.
bool Remembered(const std::string& folder, const std::string& path, std::uintmax_t size, long long mtime,
                std::uint64_t* hash) {
    std::ifstream in(folder + "/identities.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::uintmax_t s = 0;
        long long t = 0;
        std::string h, p;
        if (!(fields >> s >> t >> h) || !std::getline(fields >> std::ws, p))
            continue;
        if (s == size && t == mtime && p == path) {
            *hash = std::strtoull(h.c_str(), nullptr, 16);
            return true;
        }
    }
    return false;
}

void Remember(const std::string& folder, const std::string& path, std::uintmax_t size, long long mtime,
              std::uint64_t hash) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::ofstream out(folder + "/identities.txt", std::ios::app);
    char h[20];
    std::snprintf(h, sizeof h, "%016llx", static_cast<unsigned long long>(hash));
    out << size << ' ' << mtime << ' ' << h << ' ' << path << '\n';
}

std::string CalibrationCacheFile(const std::string& path, bool mayHash, double referenceHz) {
    const std::string folder = CacheFolder();
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const std::uintmax_t statSize = fs::file_size(path, ec);
    if (folder.empty() || ec)
        return {};
    const auto time = fs::last_write_time(path, ec);
    if (ec)
        return {};
    const long long mtime =
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
    std::uintmax_t size = statSize;
    std::uint64_t hash = 0;
    if (!Remembered(folder, absolute.string(), statSize, mtime, &hash)) {
        if (!mayHash || !IdentifySoundfont(path, &size, &hash))
            return {};
        Remember(folder, absolute.string(), size, mtime, hash);
    }
    char name[80];
    std::snprintf(name, sizeof name, "/pitch-%ju-%016llx-a%ld.txt", size, static_cast<unsigned long long>(hash),
                  std::lround(referenceHz * 10));
    return folder + name;
}

// The file: a header line, then one line per program: the program number
// and the cents of keys 28..69 ("nan" where not measured).
std::optional<MeasuredPitch> ReadMeasuredPitch(const std::string& cacheFile) {
    std::ifstream in(cacheFile);
    if (!in)
        return std::nullopt;
    std::string line;
    if (!std::getline(in, line) || line != kCacheHeader)
        return std::nullopt;
    MeasuredPitch measured;
    constexpr int kKeys = kCalibratedLastKey - kCalibratedFirstKey + 1;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        int program = -1;
        if (!(fields >> program) || program < 0 || program > 127)
            return std::nullopt;
        std::vector<double> cents;
        std::string word;
        while (fields >> word) {
            if (word == "nan") {
                cents.push_back(NAN);
                continue;
            }
            char* end = nullptr;
            const double value = std::strtod(word.c_str(), &end);
            if (end == word.c_str() || *end != '\0' || !std::isfinite(value) || std::fabs(value) > 200)
                return std::nullopt;
            cents.push_back(value);
        }
        if (static_cast<int>(cents.size()) != kKeys)
            return std::nullopt;
        measured.cents[program] = std::move(cents);
    }
    if (measured.cents.empty())
        return std::nullopt;
    return measured;
}

bool WriteMeasuredPitch(const std::string& cacheFile, const MeasuredPitch& measured) {
    std::error_code ec;
    fs::create_directories(fs::path(cacheFile).parent_path(), ec);
    const std::string temporary = cacheFile + ".part";
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out)
            return false;
        out << kCacheHeader << '\n';
        for (const auto& [program, cents] : measured.cents) {
            out << program;
            for (double c : cents) {
                char text[32];
                if (std::isfinite(c))
                    std::snprintf(text, sizeof text, " %.4f", c);
                else
                    std::snprintf(text, sizeof text, " nan");
                out << text;
            }
            out << '\n';
        }
        if (!out.flush())
            return false;
    }
    fs::rename(temporary, cacheFile, ec);  // whole or not at all
    return !ec;
}

std::optional<MeasuredPitch> CachedPitch(const std::string& path, double referenceHz) {
    const std::string file = CalibrationCacheFile(path, false, referenceHz);
    if (file.empty())
        return std::nullopt;
    return ReadMeasuredPitch(file);
}

std::optional<MeasuredPitch> MeasureSoundfontPitch(const std::string& path, double referenceHz,
                                                   void (*progress)(int, int, void*), void* context,
                                                   std::string* error) {
    // The soundfont's guitar presets, found by asking a synthesizer of it.
    SynthConfig config = DefaultSynthConfig();
    config.soundfonts = {path};
    config.audioDrivers.clear();
    // The soundfont's own pitch through equal-tempered tables for the
    // reference: the tables the corrections will replace. (Measured at 440
    // and moved, a key can come out up to two cents off at another
    // reference, where the table makes FluidSynth play another sample.)
    config.tuning = SynthConfig::Tuning::Uncorrected;
    config.referencePitch = referenceHz;
    std::vector<int> programs;
    {
        std::string why;
        auto probe = CreateInstance(config, config.sampleRate, &why);
        if (!probe) {
            if (error)
                *error = why;
            return std::nullopt;
        }
        for (int program = 24; program <= 30; ++program)
            if (fluid_sfont_get_preset(fluid_synth_get_sfont_by_id(probe->synth, probe->soundfontId), 0, program))
                programs.push_back(program);
    }
    MeasuredPitch measured;
    int done = 0;
    if (progress)
        progress(0, static_cast<int>(programs.size()), context);
    for (int program : programs) {
        SynthConfig one = config;
        one.programsAtStart = {program};  // only this preset's samples are read
        std::string why;
        const auto notes = pitch::MeasureProgram(program, kCalibratedFirstKey, kCalibratedLastKey, one, &why);
        if (notes.empty()) {
            if (error)
                *error = why;
            return std::nullopt;
        }
        std::vector<double> cents;
        for (const auto& note : notes)
            cents.push_back(note.estimate.ok ? note.cents : NAN);
        measured.cents[program] = std::move(cents);
        if (progress)
            progress(++done, static_cast<int>(programs.size()), context);
    }
    if (measured.cents.empty()) {
        if (error)
            *error = "the soundfont has no guitar presets";
        return std::nullopt;
    }
    return measured;
}

int InstallMeasuredPitch(fluid_synth_t* synth, const MeasuredPitch& measured, double referenceHz) {
    const double offset = ReferenceOffsetCents(referenceHz);
    int made = 0;
    for (const auto& [program, cents] : measured.cents) {
        double pitch[128];
        for (int key = 0; key < 128; ++key) {
            double c = offset;
            const int i = key - kCalibratedFirstKey;
            if (i >= 0 && i < static_cast<int>(cents.size()) && std::isfinite(cents[i]))
                c -= cents[i];
            pitch[key] = std::nearbyint(100.0 * key + c);
        }
        if (fluid_synth_activate_key_tuning(synth, kTuningBank, program, "measured pitch", pitch, 0) == FLUID_OK)
            ++made;
    }
    return made;
}

// ---------------------------------------------------------------- the helper

namespace {

struct Job {
    PitchCalibration state;
};

// Lives for the whole process (a helper may still be measuring when the
// program ends; it never touches anything destroyed at exit).
struct Calibrations {
    std::mutex m;
    std::condition_variable changed;
    std::map<std::string, PitchCalibration> jobs;  // by cache file
    std::atomic<unsigned> finished{0};
};

Calibrations& TheCalibrations() {
    static auto* calibrations = new Calibrations;
    return *calibrations;
}

std::string JobKey(const std::string& soundfont, double referenceHz) {
    return soundfont + "@" + std::to_string(std::lround(referenceHz * 10));
}

struct ProgressContext {
    std::string key;
};

void Progress(int done, int total, void* context) {
    auto& c = TheCalibrations();
    std::lock_guard<std::mutex> lock(c.m);
    auto& job = c.jobs[static_cast<ProgressContext*>(context)->key];
    job.done = done;
    job.total = total;
}

}  // namespace

unsigned PitchCalibrationsFinished() {
    return TheCalibrations().finished.load();
}

}  // namespace platform::synth

namespace platform {

PitchCalibration PitchCalibrationOf(const std::string& soundfont, double referenceHz) {
    PitchCalibration result;
    if (std::lround(referenceHz * 10) == 4400 && synth::FindPitchCorrection(soundfont) != nullptr) {
        result.kind = PitchCalibration::Kind::Shipped;
        return result;
    }
    auto& c = synth::TheCalibrations();
    {
        std::lock_guard<std::mutex> lock(c.m);
        const auto it = c.jobs.find(synth::JobKey(soundfont, referenceHz));
        if (it != c.jobs.end() && it->second.kind != PitchCalibration::Kind::Measured)
            return it->second;
    }
    if (synth::CachedPitch(soundfont, referenceHz)) {
        result.kind = PitchCalibration::Kind::Measured;
        return result;
    }
    result.kind = PitchCalibration::Kind::NotMeasured;
    return result;
}

void StartPitchCalibration(const std::string& soundfont, double referenceHz) {
    if (std::lround(referenceHz * 10) == 4400 && synth::FindPitchCorrection(soundfont) != nullptr)
        return;
    if (synth::CachedPitch(soundfont, referenceHz))
        return;
    const std::string key = synth::JobKey(soundfont, referenceHz);
    auto& c = synth::TheCalibrations();
    {
        std::lock_guard<std::mutex> lock(c.m);
        auto& job = c.jobs[key];
        if (job.kind == PitchCalibration::Kind::Running || job.kind == PitchCalibration::Kind::Failed)
            return;
        job = PitchCalibration{};
        job.kind = PitchCalibration::Kind::Running;
    }
    try {
        std::thread([soundfont, referenceHz, key] {
            // The lowest priority there is: the window and the audio output
            // always come first.
            sched_param none{};
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
            setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
            synth::ProgressContext context{key};
            std::string error;
            std::optional<synth::MeasuredPitch> measured;
            bool written = false;
            try {
                measured = synth::MeasureSoundfontPitch(soundfont, referenceHz, &synth::Progress, &context, &error);
                const std::string file = synth::CalibrationCacheFile(soundfont, true, referenceHz);
                written = measured && !file.empty() && synth::WriteMeasuredPitch(file, *measured);
            } catch (const std::exception& e) {
                error = e.what();
            }
            auto& c = synth::TheCalibrations();
            {
                std::lock_guard<std::mutex> lock(c.m);
                auto& job = c.jobs[key];
                job.kind = written ? PitchCalibration::Kind::Measured : PitchCalibration::Kind::Failed;
                if (!written)
                    job.error = measured ? "the cache folder cannot be written" : error;
            }
            c.finished.fetch_add(1);
            c.changed.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard<std::mutex> lock(c.m);
        c.jobs[key].kind = PitchCalibration::Kind::NotMeasured;
    }
}

bool WaitForPitchCalibration(const std::string& soundfont, std::chrono::milliseconds timeout, double referenceHz) {
    const std::string key = synth::JobKey(soundfont, referenceHz);
    auto& c = synth::TheCalibrations();
    std::unique_lock<std::mutex> lock(c.m);
    return c.changed.wait_for(lock, timeout, [&] {
        const auto it = c.jobs.find(key);
        return it == c.jobs.end() || it->second.kind != PitchCalibration::Kind::Running;
    });
}

}  // namespace platform
