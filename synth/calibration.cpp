// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/calibration.h"

#include "synth/note_pitch.h"
#include "synth/pitch_correction.h"
#include "synth/synth_instance.h"
#include "tuning/catalogue.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace synth {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCacheHeader = "Strumlight pitch 2";

std::string CacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && *xdg == '/')
        return std::string(xdg) + "/Strumlight";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/')
        return std::string(home) + "/.cache/Strumlight";
    return {};
}

// The cache's files are small and ours, but anything may stand in their
// place: a pipe (opening it would wait for a writer), a link to a device
// (reading it would never end), a huge file. Only a regular file of at most
// `limit` bytes is read.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string* text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) <= limit;
    text->clear();
    while (ok) {
        char buffer[8192];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        text->append(buffer, static_cast<std::size_t>(got));
        ok = text->size() <= limit;
    }
    ::close(fd);
    return ok;
}

// A file's identity without reading it. The change time and the inode tell
// a file replaced by another of the same size and modification time (cp -p,
// a restore from a backup, a package upgrade) from the one hashed before: a
// copy gets a new change time, a rename a new inode.
struct StatIdentity {
    std::uintmax_t size = 0;
    long long modified = 0, changed = 0;
    unsigned long long device = 0, inode = 0;
    bool operator==(const StatIdentity& o) const {
        return size == o.size && modified == o.modified && changed == o.changed && device == o.device &&
               inode == o.inode;
    }
    bool operator!=(const StatIdentity& o) const { return !(*this == o); }
};

std::optional<StatIdentity> IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    StatIdentity id;
    id.size = static_cast<std::uintmax_t>(info.st_size);
    id.modified = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    id.changed = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    id.device = static_cast<unsigned long long>(info.st_dev);
    id.inode = static_cast<unsigned long long>(info.st_ino);
    return id;
}

constexpr const char* kIdentities = "/identities-2.txt";
constexpr std::size_t kMaxIdentitiesBytes = 1 << 20;
constexpr std::size_t kMaxCacheFileBytes = 1 << 20;

// Hashing a large soundfont takes a while (150 MB: a tenth of a second and
// more), so the identity found once is remembered in the cache folder's
// index, by path and the file's identity on disk (StatIdentity).
bool Remembered(const std::string& folder, const std::string& path, const StatIdentity& id, std::uint64_t* hash) {
    std::string text;
    if (!ReadSmallFile(folder + kIdentities, kMaxIdentitiesBytes, &text))
        return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        StatIdentity seen;
        std::string h, p;
        if (!(fields >> seen.size >> seen.modified >> seen.changed >> seen.device >> seen.inode >> h) ||
            !std::getline(fields >> std::ws, p))
            continue;
        if (seen == id && p == path) {
            *hash = std::strtoull(h.c_str(), nullptr, 16);
            return true;
        }
    }
    return false;
}

void Remember(const std::string& folder, const std::string& path, const StatIdentity& id, std::uint64_t hash) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string index = folder + kIdentities;
    // Appended to only while it is a small regular file; otherwise begun anew.
    std::string old;
    if (!ReadSmallFile(index, kMaxIdentitiesBytes / 2, &old))
        fs::remove(index, ec);
    const int fd = ::open(index.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char line[4200];
        const int n = std::snprintf(line, sizeof line, "%ju %lld %lld %llu %llu %016llx %s\n", id.size, id.modified,
                                    id.changed, id.device, id.inode, static_cast<unsigned long long>(hash),
                                    path.c_str());
        if (n > 0 && static_cast<std::size_t>(n) < sizeof line && path.find('\n') == std::string::npos)
            (void)!::write(fd, line, static_cast<std::size_t>(n));
    }
    ::close(fd);
}

}  // namespace

std::string CalibrationCacheFile(const std::string& path, bool mayHash, double referenceHz) {
    const std::string folder = CacheFolder();
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const std::optional<StatIdentity> id = IdentityOf(path);
    if (folder.empty() || ec || !id)
        return {};
    std::uintmax_t size = id->size;
    std::uint64_t hash = 0;
    if (!Remembered(folder, absolute.string(), *id, &hash)) {
        if (!mayHash || !IdentifySoundfont(path, &size, &hash))
            return {};
        // Remembered only when the file stayed as it was while it was read.
        if (IdentityOf(path) == id && size == id->size)
            Remember(folder, absolute.string(), *id, hash);
    }
    char name[80];
    std::snprintf(name, sizeof name, "/pitch-%ju-%016llx-a%ld.txt", size, static_cast<unsigned long long>(hash),
                  std::lround(referenceHz * 10));
    return folder + name;
}

// The file: a header line, then one line per program: the program number
// and the cents of keys 28..69 ("nan" where not measured); the same after
// "rated" for the measurement with the sample rates, and a line
// "rate <sample> <hertz>" per sample rate.
namespace {

bool ReadCents(std::istringstream& fields, std::map<int, std::vector<double>>& into) {
    int program = -1;
    if (!(fields >> program) || program < 0 || program > 127)
        return false;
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
            return false;
        cents.push_back(value);
    }
    constexpr int kKeys = kCalibratedLastKey - kCalibratedFirstKey + 1;
    if (static_cast<int>(cents.size()) != kKeys)
        return false;
    into[program] = std::move(cents);
    return true;
}

void WriteCents(std::ostream& out, const char* prefix, const std::map<int, std::vector<double>>& all) {
    for (const auto& [program, cents] : all) {
        out << prefix << program;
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
}

}  // namespace

std::optional<MeasuredPitch> ReadMeasuredPitch(const std::string& cacheFile) {
    std::string text;
    if (!ReadSmallFile(cacheFile, kMaxCacheFileBytes, &text))
        return std::nullopt;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kCacheHeader)
        return std::nullopt;
    MeasuredPitch measured;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        if (line.compare(0, 5, "rate ") == 0) {
            std::string word;
            long long sample = -1, rate = 0;
            std::string rest;
            if (!(fields >> word >> sample >> rate) || (fields >> rest) || sample < 0 ||
                sample > KeyRateId(65535, 127) ||
                rate < 400 || rate > 400000)
                return std::nullopt;
            measured.sampleRates[static_cast<int>(sample)] = static_cast<std::uint32_t>(rate);
            continue;
        }
        if (line.compare(0, 6, "rated ") == 0) {
            std::string word;
            fields >> word;
            if (!ReadCents(fields, measured.ratedCents))
                return std::nullopt;
            continue;
        }
        if (!ReadCents(fields, measured.cents))
            return std::nullopt;
    }
    // Rates come with their measurement and the other way round.
    if (measured.cents.empty() || measured.sampleRates.empty() != measured.ratedCents.empty())
        return std::nullopt;
    for (const auto& [program, cents] : measured.ratedCents)
        if (measured.cents.count(program) == 0)
            return std::nullopt;
    // A measurement in which no note sounded measured nothing.
    if (MeasuredNotes(measured) == 0)
        return std::nullopt;
    return measured;
}

int MeasuredNotes(const MeasuredPitch& measured, int* unmeasured) {
    int finite = 0, missing = 0;
    for (const auto& [program, cents] : measured.cents)
        for (double c : cents)
            (std::isfinite(c) ? finite : missing) += 1;
    if (unmeasured != nullptr)
        *unmeasured = missing;
    return finite;
}

bool WriteMeasuredPitch(const std::string& cacheFile, const MeasuredPitch& measured) {
    std::error_code ec;
    fs::create_directories(fs::path(cacheFile).parent_path(), ec);
    const std::string temporary = cacheFile + ".part";
    {
        // A fresh file: whatever stood at the temporary name (a pipe, a link
        // to a device) is removed rather than opened.
        fs::remove(temporary, ec);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
        std::ofstream out(temporary, std::ios::trunc);
        if (!out)
            return false;
        out.imbue(std::locale::classic());
        out << kCacheHeader << '\n';
        WriteCents(out, "", measured.cents);
        WriteCents(out, "rated ", measured.ratedCents);
        for (const auto& [sample, rate] : measured.sampleRates)
            out << "rate " << sample << ' ' << rate << '\n';
        if (!out.flush())
            return false;
    }
    fs::rename(temporary, cacheFile, ec);  // whole or not at all
    return !ec;
}

int ZoneShift(double referenceHz) {
    return static_cast<int>(std::lround(std::nearbyint(ReferenceOffsetCents(referenceHz)) / 100.0));
}

SampleRates DeriveSampleRates(const std::map<int, std::vector<double>>& cents, const KeySamples& keys,
                              int zoneShift) {
    struct Sum {
        double x = 0, y = 0;
        std::uint32_t rate = 0;
        bool scaled = false;
    };
    std::map<int, Sum> sums;
    for (const auto& [program, values] : cents) {
        const auto found = keys.byProgram.find(program);
        if (found == keys.byProgram.end())
            continue;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int key = kCalibratedFirstKey + static_cast<int>(i) + zoneShift;
            if (!std::isfinite(values[i]) || key < 0 || key > 127)
                continue;
            const double fraction = values[i] - std::nearbyint(values[i]);
            for (const SampleUse& use : found->second[static_cast<std::size_t>(key)]) {
                Sum& sum = sums[KeyRateId(use.sample, key)];
                sum.x += std::cos(2 * M_PI * fraction);
                sum.y += std::sin(2 * M_PI * fraction);
                sum.rate = use.rate;
                sum.scaled = sum.scaled || use.scaled;
            }
        }
    }
    SampleRates rates;
    for (const auto& [sample, sum] : sums) {
        if (sum.scaled || sum.rate == 0 || (sum.x == 0 && sum.y == 0))
            continue;
        const double fraction = std::atan2(sum.y, sum.x) / (2 * M_PI);  // cents, -0.5..0.5
        // A voice's pitch goes with its sample's rate.
        const double rate = std::nearbyint(sum.rate * std::exp2(-fraction / 1200.0));
        if (rate != sum.rate && rate >= 400 && rate <= 400000)
            rates[sample] = static_cast<std::uint32_t>(rate);
    }
    return rates;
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
        for (const int program : tuning::Programs())
            if (fluid_sfont_get_preset(fluid_synth_get_sfont_by_id(probe->synth, probe->soundfontId), 0, program))
                programs.push_back(program);
    }
    // Twice as many steps: the second measurement with the rates.
    const int total = 2 * static_cast<int>(programs.size());
    int done = 0;
    if (progress)
        progress(0, total, context);
    auto measureAll = [&](const SampleRates& rates, std::map<int, std::vector<double>>& into) {
        for (int program : programs) {
            SynthConfig one = config;
            one.programsAtStart = {program};  // only this preset's samples are read
            one.sampleRates = rates;
            std::string why;
            const auto notes = pitch::MeasureProgram(program, kCalibratedFirstKey, kCalibratedLastKey, one, &why);
            if (notes.empty()) {
                if (error)
                    *error = why;
                return false;
            }
            std::vector<double> cents;
            for (const auto& note : notes)
                cents.push_back(note.estimate.ok ? note.cents : NAN);
            into[program] = std::move(cents);
            if (progress)
                progress(++done, total, context);
        }
        return true;
    };
    MeasuredPitch measured;
    if (!measureAll({}, measured.cents))
        return std::nullopt;
    if (measured.cents.empty()) {
        if (error)
            *error = "the soundfont has no guitar presets";
        return std::nullopt;
    }
    if (MeasuredNotes(measured) == 0) {
        if (error)
            *error = "none of its guitar notes sounds (its samples are damaged)";
        return std::nullopt;
    }
    // The rates need the soundfont cut (the samples each key sounds come from
    // the same reading of the file): without, whole cents only.
    if (const auto keys = MapKeySamples(path, programs)) {
        SampleRates rates = DeriveSampleRates(measured.cents, *keys, ZoneShift(referenceHz));
        if (!rates.empty() && measureAll(rates, measured.ratedCents))
            measured.sampleRates = std::move(rates);
        else
            measured.ratedCents.clear();
    }
    if (progress)
        progress(total, total, context);
    return measured;
}

int InstallMeasuredPitch(fluid_synth_t* synth, const MeasuredPitch& measured, double referenceHz, bool rated) {
    const double offset = ReferenceOffsetCents(referenceHz);
    int made = 0;
    for (const auto& [program, cents] : rated && !measured.ratedCents.empty() ? measured.ratedCents : measured.cents) {
        double pitch[128];
        for (int key = 0; key < 128; ++key) {
            // The deviation was measured through the equal-tempered table,
            // whose key sits at the reference's interval rounded to whole
            // cents: the correction moves that whole-cent pitch by the
            // deviation's whole cents. (Rounding the reference's interval and
            // the deviation together put keys a cent off where both
            // fractions came near half a cent: at 446 Hz, +0.45.)
            double c = 0;
            const int i = key - kCalibratedFirstKey;
            if (i >= 0 && i < static_cast<int>(cents.size()) && std::isfinite(cents[i]))
                c = -cents[i];
            pitch[key] = std::nearbyint(100.0 * key + offset) + std::nearbyint(c);
        }
        if (fluid_synth_activate_key_tuning(synth, kTuningBank, program, "measured pitch", pitch, 0) == FLUID_OK)
            ++made;
    }
    return made;
}

// ---------------------------------------------------------------- the helper

namespace {

// One measurement's state. The helper that measures runs at the lowest
// priority there is and writes only these atomics: it never holds a lock
// the window thread could wait on (on a busy machine an idle-priority
// thread may not run for seconds, and a window waiting for its lock would
// stall as long).
struct Job {
    std::atomic<int> kind{static_cast<int>(PitchCalibration::Kind::NotMeasured)};
    std::atomic<int> done{0}, total{0};
    std::string error;  // written before `kind` is set to Failed, read after

    PitchCalibration State() const {
        PitchCalibration state;
        state.kind = static_cast<PitchCalibration::Kind>(kind.load(std::memory_order_acquire));
        state.done = done.load(std::memory_order_relaxed);
        state.total = total.load(std::memory_order_relaxed);
        if (state.kind == PitchCalibration::Kind::Failed)
            state.error = error;
        return state;
    }
};

// Lives for the whole process (a helper may still be measuring when the
// program ends; it never touches anything destroyed at exit).
struct Calibrations {
    std::mutex m;  // the map only; never taken by a helper
    std::map<std::string, std::shared_ptr<Job>> jobs;  // by cache file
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
    std::shared_ptr<Job> job;
};

void Progress(int done, int total, void* context) {
    Job& job = *static_cast<ProgressContext*>(context)->job;
    job.total.store(total, std::memory_order_relaxed);
    job.done.store(done, std::memory_order_relaxed);
}

}  // namespace

unsigned PitchCalibrationsFinished() {
    return TheCalibrations().finished.load();
}

}  // namespace synth

namespace synth {

PitchCalibration PitchCalibrationOf(const std::string& soundfont, double referenceHz) {
    PitchCalibration result;
    if (std::lround(referenceHz * 10) == 4400 && synth::FindPitchCorrection(soundfont) != nullptr) {
        result.kind = PitchCalibration::Kind::Shipped;
        return result;
    }
    auto& c = synth::TheCalibrations();
    std::shared_ptr<synth::Job> job;
    {
        std::lock_guard<std::mutex> lock(c.m);
        const auto it = c.jobs.find(synth::JobKey(soundfont, referenceHz));
        if (it != c.jobs.end())
            job = it->second;
    }
    if (job != nullptr) {
        PitchCalibration state = job->State();
        if (state.kind != PitchCalibration::Kind::Measured)
            return state;
    }
    if (const auto cached = synth::CachedPitch(soundfont, referenceHz)) {
        result.kind = PitchCalibration::Kind::Measured;
        synth::MeasuredNotes(*cached, &result.unmeasured);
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
    std::shared_ptr<synth::Job> job;
    {
        std::lock_guard<std::mutex> lock(c.m);
        std::shared_ptr<synth::Job>& slot = c.jobs[key];
        if (slot != nullptr) {
            const auto kind = static_cast<PitchCalibration::Kind>(slot->kind.load(std::memory_order_acquire));
            if (kind == PitchCalibration::Kind::Running || kind == PitchCalibration::Kind::Failed)
                return;
        }
        slot = std::make_shared<synth::Job>();
        slot->kind.store(static_cast<int>(PitchCalibration::Kind::Running), std::memory_order_release);
        job = slot;
    }
    try {
        std::thread([soundfont, referenceHz, job] {
            // The lowest priority there is: the window and the audio output
            // always come first.
            sched_param none{};
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
            setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
            synth::ProgressContext context{job};
            std::string error;
            std::optional<synth::MeasuredPitch> measured;
            bool written = false;
            try {
                // The file may be replaced while it is measured (a package
                // upgrade): a measurement of two files is never kept, and the
                // one measured is the one hashed for the cache's name.
                for (int attempt = 0; attempt < 3 && !written; ++attempt) {
                    const auto before = synth::IdentityOf(soundfont);
                    measured = synth::MeasureSoundfontPitch(soundfont, referenceHz, &synth::Progress, &context, &error);
                    if (!measured)
                        break;
                    const std::string file = synth::CalibrationCacheFile(soundfont, true, referenceHz);
                    if (!before || synth::IdentityOf(soundfont) != before) {
                        measured.reset();
                        error = "the soundfont changed while it was measured";
                        continue;
                    }
                    written = !file.empty() && synth::WriteMeasuredPitch(file, *measured);
                    if (!written)
                        break;
                }
            } catch (const std::exception& e) {
                error = e.what();
            }
            if (!written)
                job->error = measured ? "the cache folder cannot be written" : error;
            job->kind.store(static_cast<int>(written ? PitchCalibration::Kind::Measured : PitchCalibration::Kind::Failed),
                            std::memory_order_release);
            synth::TheCalibrations().finished.fetch_add(1);
        }).detach();
    } catch (...) {
        job->kind.store(static_cast<int>(PitchCalibration::Kind::NotMeasured), std::memory_order_release);
    }
}

bool WaitForPitchCalibration(const std::string& soundfont, std::chrono::milliseconds timeout, double referenceHz) {
    const std::string key = synth::JobKey(soundfont, referenceHz);
    auto& c = synth::TheCalibrations();
    std::shared_ptr<synth::Job> job;
    {
        std::lock_guard<std::mutex> lock(c.m);
        const auto it = c.jobs.find(key);
        if (it == c.jobs.end())
            return true;
        job = it->second;
    }
    // The helper signals nothing (it takes no lock): look every few
    // milliseconds.
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (job->kind.load(std::memory_order_acquire) != static_cast<int>(PitchCalibration::Kind::Running))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace synth
