// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener/pitch_detector.h"

#include <aubio/aubio.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>


namespace {

// aubio is loaded when the first detector is made, not when the program
// starts: it brings in FFmpeg's libraries (some 40 more), which every start
// of the tuner would pay for and which only listening needs. Without the
// library the detector hears nothing.
struct Aubio {
    decltype(&new_aubio_pitch) newPitch = nullptr;
    decltype(&del_aubio_pitch) deletePitch = nullptr;
    decltype(&aubio_pitch_set_unit) setUnit = nullptr;
    decltype(&aubio_pitch_set_silence) setSilence = nullptr;
    decltype(&aubio_pitch_do) detect = nullptr;
    decltype(&new_fvec) newVector = nullptr;
    decltype(&del_fvec) deleteVector = nullptr;

    bool Loaded() const {
        return newPitch && deletePitch && setUnit && setSilence && detect && newVector && deleteVector;
    }
};

#ifdef _WIN32
void* OpenAubio() { return reinterpret_cast<void*>(LoadLibraryA("libaubio-5.dll")); }

template <class Function>
void Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)));
}
#else
void* OpenAubio() { return dlopen("libaubio.so.5", RTLD_NOW | RTLD_LOCAL); }

template <class Function>
void Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
}
#endif

const Aubio& TheAubio() {
    static const Aubio aubio = [] {
        Aubio loaded;
        void* library = OpenAubio();
        if (library == nullptr)
            return loaded;
        Resolve(library, "new_aubio_pitch", loaded.newPitch);
        Resolve(library, "del_aubio_pitch", loaded.deletePitch);
        Resolve(library, "aubio_pitch_set_unit", loaded.setUnit);
        Resolve(library, "aubio_pitch_set_silence", loaded.setSilence);
        Resolve(library, "aubio_pitch_do", loaded.detect);
        Resolve(library, "new_fvec", loaded.newVector);
        Resolve(library, "del_fvec", loaded.deleteVector);
        return loaded.Loaded() ? loaded : Aubio{};
    }();
    return aubio;
}

}  // namespace

namespace listener {

namespace {

constexpr double kPi = 3.14159265358979323846;
using Complex = std::complex<double>;

// Partials above this are not used: the strings' upper partials are weak
// and far from harmonic, and a microphone's noise lives up there.
constexpr double kMaxPartialHz = 4000.0;  // or five and a half partials of a high note
constexpr int kMaxPartials = 12;
// The analysis window holds this many periods of the fundamental (so the
// partials lie this many bins apart), and at least kMinWindowSeconds.
constexpr double kPeriodsPerWindow = 8.0;
constexpr double kMinWindowSeconds = 0.08;
constexpr double kMaxWindowSeconds = 0.21;
// Between hops, while no pitch is shown, the windows are shorter: six
// periods (the partials six bins apart, so halfway between two of them is
// still outside the window's main lobe, three bins either side) and at
// least kFirstMinWindowSeconds. The first reading of a note comes from
// them as soon as two half a hop apart agree; the readings after it from
// the hops' full windows.
constexpr double kFirstPeriodsPerWindow = 6.0;
constexpr double kFirstMinWindowSeconds = 0.05;
// A first pitch is confirmed early (within half a hop) only when it is
// plainly not an octave below or a twelfth above the note: its odd partials
// hold at least this share of partials 1..4 (an attack's noise can lift
// the odd partials of half the note's pitch over the octave check's 1 %),
// and at a third and two thirds of it there is less than this share of the
// energy of its first two partials (the octave checks catch a pitch twice
// the note's, not three times it). Otherwise it waits for the next hop, by
// when the note has settled further.
constexpr double kEarlyOddShare = 0.1;
// Nor a twelfth below it: the third partial alone holds at most this share
// of partials 1..4 (at the attack of a high note, the pitch a third of it
// can pass every other check, its third partial being the note).
constexpr double kEarlyThirdShare = 0.9;
constexpr double kThirdsShare = 0.15;
// Between hops, while the windows still hold the quarter of a hop in which
// the sound rose, a pitch is not confirmed when the newest window's odd
// partials hold less than this share of partials 1..4 and the window half a
// hop before gave them more than kKnockFall times as much: the knock of a
// guitar's body at the attack can stand an octave below a note as a partial
// would (at 182 Hz under a 364 Hz note, 12 % of partials 1..4 of the octave
// below, 36 % half a hop before), and it dies away while the note rings. A
// note's own odd partials, weak as they may be at the attack (18 % on a
// distortion guitar's E5), hold their share.
constexpr double kAttackOddShare = 0.2;
constexpr double kKnockFall = 2.0;
// Between hops, once the windows lie wholly after the quarter of a hop in
// which the sound rose, only energy that stands where a partial of the note
// a twelfth below would stand counts at a third and two thirds of a pitch:
// its reassigned frequency within this many bins of the point. An attack's
// knock, or the leakage of the note's own first moments, spreads energy
// there whose reassigned frequency points elsewhere.
constexpr double kThirdsPeakBins = 0.5;
// For up to kHeldHops hops after it was last shown, with no new pluck, a
// pitch is held against the octave above while its odd partials (of the
// first kMaxPartials) hold at least this share of their energy, and against
// the octave below while that one's odd partials hold less than
// kEarlyOddShare of theirs (see HeldOctave).
constexpr double kHeldOddShare = 0.01;
constexpr int kHeldHops = 3;
// ... and against a twelfth below while the held pitch, as that one's third
// partial, holds at least this share of its partials 1..4.
constexpr double kHeldThirdShare = 0.9;
constexpr double kUpperOddShare = 0.02;

// Periods shorter than this many samples: aubio's estimate may be off by
// a bin or more (its lag is interpolated between few samples).
constexpr double kFewSamplesPerPeriod = 24.0;

// A share of the energy in partials 1..kMaxPartials from which the partials
// above are counted as well, up to this frequency and this many.
constexpr double kMinClarityToExtend = 0.05;
constexpr double kMaxVoicingHz = 8000.0;
constexpr int kMaxVoicingPartials = 64;

// The samples kept hold this many hops beyond the longest window (see
// PitchDetector::Impl::store).
constexpr std::size_t kStoreHops = 8;

struct Partial {
    int k = 0;
    double hz = 0;
    double amplitude = 0;  // |X_w|
};

}  // namespace

struct PitchDetector::Impl {
    double rate;
    DetectorOptions options;
    std::size_t hop;
    std::size_t capacity;
    // The last `capacity` samples, oldest first, are store[start..start +
    // capacity): new samples go on after them, and only when the store is
    // full are the last `capacity` moved back to its beginning (every
    // kStoreHops hops, rather than the whole window every hop).
    std::vector<float> store;
    std::size_t start = 0;
    const float* Recent() const { return store.data() + start; }
    // The energy of the newest hop.
    double LastHopEnergy() const {
        const float* newest = Recent() + capacity - hop;
        double energy = 0;
        for (std::size_t i = 0; i < hop; ++i)
            energy += static_cast<double>(newest[i]) * newest[i];
        return energy;
    }
    // Whether the newest hop is below the silence level: nothing is read
    // from it (see Estimate).
    bool Silent() const {
        return !(std::sqrt(LastHopEnergy() / static_cast<double>(hop)) > std::pow(10.0, options.silenceDb / 20.0));
    }
    // The newest `n` samples into `to`.
    void CopyNewest(float* to, std::size_t n) const { std::copy(Recent() + capacity - n, Recent() + capacity, to); }
    std::size_t pending = 0;    // samples since the last reading
    std::size_t consumed = 0;   // samples since the start
    aubio_pitch_t* coarse = nullptr;
    fvec_t* coarseIn = nullptr;
    // The same detector on a whole buffer at a time, for the look half a
    // hop after a first pitch (the one above slides by whole hops).
    aubio_pitch_t* fresh = nullptr;
    fvec_t* freshIn = nullptr;
    fvec_t* coarseOut = nullptr;
    std::size_t buffer = 0;  // aubio's buffer, a whole number of hops
    // Hops not given to `coarse`, the last ones, silent (see Read).
    std::size_t coarseBehind = 0;
    double lastRaw = 0;      // the previous frame's estimate, confirmed or not
    bool tentative = false;  // lastRaw is a first pitch to look at again half a hop on
    double oddShare = 0;     // of the last refined pitch: odd partials' share of partials 1..4
    double thirdShare = 0;   // of the last refined pitch: the third partial's share of partials 1..4
    bool shown = false;      // the last reading gave a pitch
    bool lastTwelfth = false;  // lastRaw, not shown, may be a twelfth above a note (see TwelfthAbove)
    bool probing = false;      // looking between hops: the short first windows (see Probe)
    // Looking between hops (see LookBetweenHops): the audio held back to the
    // end of the quarter of a hop in which the sound rose (see RoseLately).
    std::size_t sinceRise = 0;
    bool keepOctave = false;   // Refine: no octave or twelfth moves (see HeldOctave)
    // The energies of the quarters of a hop RoseLately looked at lately, by
    // where each ends in the stream (samples from its start; at the start
    // the quarters before it are silence).
    struct QuarterEnergy {
        long long end = std::numeric_limits<long long>::min();
        double energy = 0;
    };
    static constexpr std::size_t kQuarters = 64;
    std::array<QuarterEnergy, kQuarters> quarterEnergies{};
    // The pitch last shown, the level of the hop that showed it, and the
    // hops since (see HeldOctave).
    double held = 0;
    double heldLevel = 0;
    int heldHops = 0;

    // The window of the last analysis, cached by length.
    std::size_t windowLength = 0;
    std::vector<double> window, windowSlope;
    double windowSum = 0;
    std::vector<double> frame;  // the analysed samples, mean removed
    std::vector<double> weighted, sloped;  // frame times the window, and times its slope
    double framePower = 0;                 // the frame's mean power under the window

    Impl(double sampleRate, DetectorOptions opts) : rate(sampleRate), options(opts) {
        hop = static_cast<std::size_t>(std::lround(options.hopSeconds * rate));
        // A power of two near the hop suits aubio's FFT.
        std::size_t pow2 = 256;
        while (pow2 * 3 / 2 < hop)
            pow2 *= 2;
        hop = pow2;
        capacity = static_cast<std::size_t>(std::ceil(kMaxWindowSeconds * rate)) + hop;
        store.assign(capacity + kStoreHops * hop, 0.0f);
        // YIN-FFT needs two periods of the lowest note in its buffer.
        buffer = hop;
        while (static_cast<double>(buffer) < 2.2 * rate / options.minHz)
            buffer *= 2;
        const Aubio& aubio = TheAubio();
        if (!aubio.Loaded())
            return;
        // YIN-FFT over `buffer` samples, fed `step` at a time.
        auto yinFft = [&](std::size_t step) {
            aubio_pitch_t* pitch = aubio.newPitch("yinfft", static_cast<uint_t>(buffer), static_cast<uint_t>(step),
                                                  static_cast<uint_t>(std::lround(rate)));
            if (pitch) {
                aubio.setUnit(pitch, "Hz");
                aubio.setSilence(pitch, static_cast<smpl_t>(options.silenceDb));
            }
            return pitch;
        };
        coarse = yinFft(hop);
        coarseIn = aubio.newVector(static_cast<uint_t>(hop));
        coarseOut = aubio.newVector(1);
        fresh = yinFft(buffer);
        freshIn = aubio.newVector(static_cast<uint_t>(buffer));
    }

    ~Impl() {
        const Aubio& aubio = TheAubio();
        if (coarse)
            aubio.deletePitch(coarse);
        if (coarseIn)
            aubio.deleteVector(coarseIn);
        if (coarseOut)
            aubio.deleteVector(coarseOut);
        if (fresh)
            aubio.deletePitch(fresh);
        if (freshIn)
            aubio.deleteVector(freshIn);
    }

    // The `length` samples that end `back` samples before the newest.
    void PrepareFrame(std::size_t length, std::size_t back) {
        if (length != windowLength) {
            windowLength = length;
            window.resize(length);
            windowSlope.resize(length);
            windowSum = 0;
            // Hann squared (sin^4) over length samples and its derivative
            // per sample. The derivative must be smooth as well: with
            // plain Hann it is a sine arch whose side lobes fall off
            // slowly, and the tone's own mirror image at minus its
            // frequency then leaks into the estimate and makes it wobble
            // by a few tenths of a cent from reading to reading.
            const double n1 = static_cast<double>(length - 1);
            for (std::size_t i = 0; i < length; ++i) {
                const double x = kPi * static_cast<double>(i) / n1;
                const double s = std::sin(x), c = std::cos(x);
                window[i] = s * s * s * s;
                windowSlope[i] = 4 * kPi / n1 * s * s * s * c;
                windowSum += window[i];
            }
        }
        frame.resize(length);
        const float* from = Recent() + (capacity - back - length);
        double mean = 0;
        for (std::size_t i = 0; i < length; ++i)
            mean += from[i];
        mean /= static_cast<double>(length);
        weighted.resize(length);
        sloped.resize(length);
        double power = 0;
        for (std::size_t i = 0; i < length; ++i) {
            frame[i] = from[i] - mean;
            weighted[i] = window[i] * frame[i];
            sloped[i] = windowSlope[i] * frame[i];
            power += weighted[i] * frame[i];
        }
        framePower = power / windowSum;
    }

    // The windowed transform at `hz` and the frequency its neighbourhood
    // really has (the reassigned frequency): -X_w'/X_w = decay + i (true - hz).
    // Both sums by Goertzel's recurrence, which leaves out a phase factor
    // common to the two (it cancels in their ratio and not needed in the
    // magnitude).
    // At `count` frequencies: up to four run through the frame together
    // (each recurrence waits on its own last step, so side by side they cost
    // little more than one); each lane computes exactly what it would alone.
    void TransformAll(const double* hz, std::size_t count, Complex* value, double* trueHz) const {
        for (; count >= 4; hz += 4, value += 4, trueHz += 4, count -= 4)
            TransformLanes<4>(hz, value, trueHz);
        if (count == 3)
            TransformLanes<3>(hz, value, trueHz);
        else if (count == 2)
            TransformLanes<2>(hz, value, trueHz);
        else if (count == 1)
            TransformLanes<1>(hz, value, trueHz);
    }

    template <int Lanes>
    void TransformLanes(const double* hz, Complex* value, double* trueHz) const {
        double omega[Lanes], coefficient[Lanes];
        double w1[Lanes] = {}, w2[Lanes] = {}, d1[Lanes] = {}, d2[Lanes] = {};
        for (int l = 0; l < Lanes; ++l) {
            omega[l] = 2 * kPi * hz[l] / rate;
            coefficient[l] = 2 * std::cos(omega[l]);
        }
        const std::size_t n = weighted.size();
        const double* y = weighted.data();
        const double* z = sloped.data();
        for (std::size_t i = 0; i < n; ++i) {
            const double yi = y[i], zi = z[i];
            // Unrolled, so that the lanes' states stay in registers rather
            // than go through memory at every step of their recurrences.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
            for (int l = 0; l < Lanes; ++l) {
                const double w0 = yi + coefficient[l] * w1[l] - w2[l];
                w2[l] = w1[l];
                w1[l] = w0;
                const double d0 = zi + coefficient[l] * d1[l] - d2[l];
                d2[l] = d1[l];
                d1[l] = d0;
            }
        }
        for (int l = 0; l < Lanes; ++l) {
            const Complex back = std::polar(1.0, -omega[l]);
            const Complex xw = w1[l] - back * w2[l];
            const Complex xd = d1[l] - back * d2[l];
            value[l] = xw;
            const double delta = std::norm(xw) > 0 ? std::imag(-xd / xw) : 0.0;
            trueHz[l] = (omega[l] + delta) * rate / (2 * kPi);
        }
    }

    std::size_t LengthFor(double hz, std::size_t back) const {
        const double seconds = probing
                                   ? std::clamp(kFirstPeriodsPerWindow / hz, kFirstMinWindowSeconds, kMaxWindowSeconds)
                                   : std::clamp(kPeriodsPerWindow / hz, kMinWindowSeconds, kMaxWindowSeconds);
        return std::min(capacity - back, static_cast<std::size_t>(seconds * rate));
    }

    // Partials first..last of `f0` as measured, whether they stand out or not.
    std::vector<Partial> Measure(double f0, int first, int last) const {
        double hz[kMaxPartials], trueHz[kMaxPartials];
        Complex value[kMaxPartials];
        std::size_t count = 0;
        for (int k = first; k <= last && count < static_cast<std::size_t>(kMaxPartials); ++k) {
            const double at = k * f0;
            if (at > std::max(kMaxPartialHz, 5.5 * f0) || at > 0.45 * rate)
                break;
            hz[count++] = at;
        }
        TransformAll(hz, count, value, trueHz);
        std::vector<Partial> partials(count);
        for (std::size_t i = 0; i < count; ++i) {
            partials[i].k = first + static_cast<int>(i);
            partials[i].hz = trueHz[i];
            partials[i].amplitude = std::abs(value[i]);
        }
        return partials;
    }

    // Those that stand out and sit where a partial of `f0` should.
    // Within `bins` of it (the measure of a partial holds within its
    // window's main lobe, three bins either side).
    std::vector<Partial> Keep(std::vector<Partial> partials, double f0, double bins = 1.0) const {
        const double bin = bins * rate / static_cast<double>(frame.size());
        double strongest = 0;
        for (const auto& p : partials)
            strongest = std::max(strongest, p.amplitude);
        const double floor = strongest * 0.003;  // 50 dB down
        partials.erase(std::remove_if(partials.begin(), partials.end(),
                                      [&](const Partial& p) {
                                          return p.amplitude < floor || !(std::fabs(p.hz - p.k * f0) < bin);
                                      }),
                       partials.end());
        return partials;
    }

    // f_k / k = a + c k^2, weighted by the partials' strength; returns a
    // (the fundamental without the string's stiffness).
    static double FitFundamental(const std::vector<Partial>& partials) {
        double sw = 0, swx = 0, swy = 0, swxx = 0, swxy = 0;
        int distinct = 0;
        for (const auto& p : partials) {
            const double w = p.amplitude * p.amplitude * p.k * p.k;
            const double x = static_cast<double>(p.k) * p.k, y = p.hz / p.k;
            sw += w;
            swx += w * x;
            swy += w * y;
            swxx += w * x * x;
            swxy += w * x * y;
            ++distinct;
        }
        if (sw <= 0)
            return 0;
        const double plain = swy / sw;
        if (distinct < 4)
            return plain;
        const double det = sw * swxx - swx * swx;
        if (det <= 0)
            return plain;
        const double c = (sw * swxy - swx * swy) / det;
        const double a = (swy - c * swx) / sw;
        // Taken as it comes, even when noise makes it negative: keeping
        // only positive stiffness (as a string has) would bias every
        // noisy reading flat.
        return a;
    }

    // The partials whose measure mains hum would pull (within the window's
    // main lobe of 50 or 60 Hz) left out, while four or more others remain:
    // under the low strings the hum sits next to the fundamental, and with
    // its phase drifting against the note's it swings the reading by
    // several cents. Without hum the fit of the other partials is as exact
    // (four or more fit the string's stiffness too).
    std::vector<Partial> AwayFromMains(const std::vector<Partial>& partials) const {
        const double lobe = 3 * rate / static_cast<double>(frame.size());
        std::vector<Partial> away;
        for (const auto& p : partials)
            if (!(std::fabs(p.hz - 50) < lobe || std::fabs(p.hz - 60) < lobe))
                away.push_back(p);
        return away.size() >= 4 ? away : partials;
    }

    // The mean power of the frame last prepared, under its window.
    double FramePower() const { return framePower; }

    // Energy at a third and two thirds of `f0` against its first two
    // partials', in the frame last prepared; with `peaksOnly`, only where
    // it stands as a partial there would (see kThirdsPeakBins).
    double ThirdsShare(double f0, bool peaksOnly = false) const {
        const double hz[4] = {f0 / 3, 2 * f0 / 3, f0, 2 * f0};
        Complex value[4];
        double trueHz[4];
        TransformAll(hz, 4, value, trueHz);
        const double bin = rate / static_cast<double>(frame.size());
        double off = 0;
        for (int i = 0; i < 2; ++i)
            if (!peaksOnly || std::fabs(trueHz[i] - hz[i]) < kThirdsPeakBins * bin)
                off += std::norm(value[i]);
        const double on = std::norm(value[2]) + std::norm(value[3]);
        return on > 0 ? off / on : 1.0;
    }

    // Whether partials 5 and 7 of `f0` (where they should be, and not lost
    // under the strongest) hold kUpperOddShare of the energy of partials
    // 1..8: then `f0` is the note even where its partials 1 and 3 are gone.
    bool UpperOddPartialsRing(double f0, const std::vector<Partial>& low) const {
        auto all = low;
        const auto upper = Measure(f0, 5, 8);
        all.insert(all.end(), upper.begin(), upper.end());
        double odd = 0, total = 0;
        for (const auto& p : Keep(all, f0)) {
            const double e = p.amplitude * p.amplitude;
            total += e;
            if (p.k >= 5 && p.k % 2)
                odd += e;
        }
        return total > 0 && odd >= kUpperOddShare * total;
    }

    // The refined fundamental near `candidate`, or 0. `clarity` is set.
    double Refine(double candidate, double& clarity, std::size_t back = 0) {
        clarity = 0;
        double f0 = candidate;
        std::vector<Partial> low;  // partials 1..4 of f0
        for (int attempt = 0; attempt < 5; ++attempt) {
            PrepareFrame(LengthFor(f0, back), back);
            low = Measure(f0, 1, 4);
            // Octave: halfway between the partials, and the odd partials.
            double on = 0, between = 0, odd = 0, even = 0;
            double halfway[kMaxPartials], unused[kMaxPartials];
            Complex halfwayValue[kMaxPartials];
            for (std::size_t i = 0; i < low.size(); ++i)
                halfway[i] = (low[i].k - 0.5) * f0;
            TransformAll(halfway, low.size(), halfwayValue, unused);
            for (std::size_t i = 0; i < low.size(); ++i) {
                const Partial& p = low[i];
                const double b = std::abs(halfwayValue[i]);
                on += p.amplitude * p.amplitude;
                between += b * b;
                (p.k % 2 ? odd : even) += p.amplitude * p.amplitude;
            }
            oddShare = odd + even > 0 ? odd / (odd + even) : 0;
            thirdShare = low.size() >= 3 && odd + even > 0 ? low[2].amplitude * low[2].amplitude / (odd + even) : 0;
            if (keepOctave)
                break;
            // Five or more periods: aubio's answer for a high note at a low
            // sample rate, where a period is only a few samples. Partials
            // 1..4 then hold next to nothing of the window's energy, and
            // the first of those above that does is the note.
            if (on < 0.05 * FramePower() * windowSum * windowSum / 2) {
                double next = 0;
                for (const Partial& p : Measure(f0, 5, kMaxPartials))
                    if (p.amplitude * p.amplitude >= 0.2 * FramePower() * windowSum * windowSum / 2) {
                        next = p.k * f0;
                        break;
                    }
                if (next > 0 && next <= options.maxHz) {
                    f0 = next;
                    continue;
                }
            }
            if (between > 0.15 * on && f0 / 2 >= options.minHz) {
                f0 /= 2;
                continue;
            }
            // An octave above the range: no reading rather than the wrong
            // note an octave low.
            if (odd < 0.01 * (odd + even) && !UpperOddPartialsRing(f0, low)) {
                if (2 * f0 > options.maxHz)
                    return 0;
                f0 *= 2;
                continue;
            }
            // A twelfth: only the third partial of the four holds energy.
            // aubio gives three periods of a high note as often as one (its
            // normalisation favours the longer lag where both fit).
            if (low.size() >= 3) {
                const double third = low[2].amplitude * low[2].amplitude;
                if (third > 0 && on - third < 0.01 * on) {
                    if (3 * f0 > options.maxHz)
                        return 0;
                    f0 *= 3;
                    continue;
                }
            }
            break;
        }
        // The first few partials put the estimate within a small part of a
        // bin (aubio's can be a good part of a semitone off); the upper
        // partials are then measured where they are. Where a period is a
        // few samples (a high note at a low sample rate), aubio's lag is
        // coarse: off by a quarter of a bin or more, partials 1..4 are
        // measured again where they are (off their peaks, their strengths
        // come out too low and the upper ones are lost). Up to a bin and a
        // half off, the fundamental is still found in its main lobe.
        auto fromPartials = [](const std::vector<Partial>& kept) {
            double sum = 0, weight = 0;
            for (const auto& p : kept) {
                const double w = p.amplitude * p.amplitude;
                sum += w * p.hz / p.k;
                weight += w;
            }
            return weight > 0 ? sum / weight : 0.0;
        };
        const double bin = rate / static_cast<double>(frame.size());
        auto first = Keep(low, f0);
        if (first.empty())
            first = Keep(low, f0, 2.5);
        if (first.empty())
            return 0;
        const double moved = fromPartials(first);
        if (rate / f0 < kFewSamplesPerPeriod && std::fabs(moved - f0) > 0.25 * bin) {
            low = Measure(moved, 1, 4);
            f0 = fromPartials(Keep(low, moved));
        } else {
            f0 = moved;
        }
        if (f0 < options.minHz || f0 > options.maxHz)
            return 0;
        // Partials 1..4 as measured above (their reassigned frequencies do
        // not depend on where they were looked at), the rest from here.
        auto all = low;
        const auto upper = Measure(f0, 5, kMaxPartials);
        all.insert(all.end(), upper.begin(), upper.end());
        const auto partials = Keep(all, f0);
        if (partials.empty())
            return 0;
        // Power of each partial against the power of the windowed frame.
        double partialPower = 0;
        for (const auto& p : partials)
            partialPower += 2 * (p.amplitude / windowSum) * (p.amplitude / windowSum);
        const double total = FramePower();
        clarity = total > 0 ? std::min(1.0, partialPower / total) : 0;
        // An overdriven or distorted guitar puts much of its energy in
        // partials above those: where they leave the share short, the
        // partials up to kMaxVoicingHz are counted as well (for the share
        // only; the fit keeps to the lower ones, which are sure to be
        // where it expects them).
        if (clarity < options.minClarity && clarity >= kMinClarityToExtend && total > 0) {
            const int last = std::min(kMaxVoicingPartials, static_cast<int>(std::min(kMaxVoicingHz, 0.45 * rate) / f0));
            double hz[4], trueHz[4];
            Complex value[4];
            const double bin = rate / static_cast<double>(frame.size());
            double strongest = 0;
            // Each partial is looked for where the highest found so far
            // puts it: a string's partials run sharp, by more than a bin so
            // high up.
            const Partial* anchor = &partials.front();
            for (const auto& p : partials) {
                strongest = std::max(strongest, p.amplitude);
                if (p.k > anchor->k)
                    anchor = &p;
            }
            double anchorHz = anchor->hz;
            int anchorK = anchor->k;
            for (int k = anchorK + 1; k <= last; k += 4) {
                const int count = std::min(4, last - k + 1);
                for (int i = 0; i < count; ++i)
                    hz[i] = anchorHz * (k + i) / anchorK;
                TransformAll(hz, static_cast<std::size_t>(count), value, trueHz);
                for (int i = 0; i < count; ++i) {
                    const double amplitude = std::abs(value[i]);
                    if (amplitude >= 0.003 * strongest && std::fabs(trueHz[i] - hz[i]) < bin) {
                        partialPower += 2 * (amplitude / windowSum) * (amplitude / windowSum);
                        anchorHz = trueHz[i];
                        anchorK = k + i;
                    }
                }
            }
            clarity = std::min(1.0, partialPower / total);
        }
        const double fitted = FitFundamental(AwayFromMains(partials));
        if (fitted < options.minHz || fitted > options.maxHz)
            return 0;
        return fitted;
    }

    bool Agree(double a, double b) const { return std::fabs(1200.0 * std::log2(a / b)) <= options.confirmCents; }

    // The refined pitch of the newest audio from aubio's `candidate`, or 0;
    // the reading's time, level and clarity are set.
    double Estimate(double candidate, PitchReading& reading) {
        reading.seconds = static_cast<double>(consumed) / rate;
        const double energy = LastHopEnergy();
        reading.level = std::sqrt(energy / static_cast<double>(hop));
        const double silence = std::pow(10.0, options.silenceDb / 20.0);
        if (!(candidate > 0.5 * options.minHz && candidate < 2 * options.maxHz && reading.level > silence))
            return 0;
        // aubio may answer an octave off in either direction; bring the
        // candidate into range first, the checks then decide.
        while (candidate < options.minHz)
            candidate *= 2;
        while (candidate > options.maxHz)
            candidate /= 2;
        const double raw = Refine(candidate, reading.clarity);
        return reading.clarity < options.minClarity ? 0 : raw;
    }

    // Whether `f0`, just refined, may be confirmed early: its window is
    // at most two and a half hops long (a longer one half a hop away is
    // nearly the same audio; notes above about 75 Hz at 48 kHz) unless
    // `anyLength` (a hop's own reading agrees as well), and it is plainly
    // not an octave or a twelfth above the note (`peaksOnly`: see
    // ThirdsShare).
    bool MayConfirmEarly(double f0, bool anyLength = false, bool peaksOnly = false) const {
        return (2 * frame.size() <= 5 * hop || anyLength) && oddShare >= kEarlyOddShare &&
               thirdShare <= kEarlyThirdShare && ThirdsShare(f0, peaksOnly) < kThirdsShare;
    }

    // Whether `f0`, just refined, may be the third partial of a note a
    // twelfth below it: energy at a third and two thirds of it. A low
    // string's attack can be mostly its third partial for a hop or two,
    // which then reads as a pitch of its own with a high note's short
    // window, before the window long enough for the string's own pitch
    // finds it. Looked at only for a pitch that does not carry on the one
    // shown (a note that sounds on keeps its readings, whatever rings
    // under it).
    bool TwelfthAbove(double f0) const { return f0 / 3 >= options.minHz && ThirdsShare(f0) >= kThirdsShare; }

    PitchReading Read() {
        PitchReading reading;
        double candidate = 0;
        if (coarse && coarseIn && coarseOut) {
            if (Silent()) {
                // Nothing is read in a silent hop whatever aubio says
                // (Estimate): it is given the hop only when sound comes
                // back, and then only as much of the silence as its
                // buffer still holds, so that it answers then as it would
                // have had it heard every hop.
                coarseBehind = std::min(coarseBehind + 1, buffer / hop - 1);
            } else {
                for (; coarseBehind > 0; --coarseBehind) {
                    std::copy(Recent() + capacity - (coarseBehind + 1) * hop, Recent() + capacity - coarseBehind * hop,
                              coarseIn->data);
                    TheAubio().detect(coarse, coarseIn, coarseOut);
                }
                CopyNewest(coarseIn->data, hop);
                TheAubio().detect(coarse, coarseIn, coarseOut);
                candidate = coarseOut->data[0];
            }
        }
        // aubio finds no period in a low note under noise (it weighs the
        // spectrum down steeply below 100 Hz): the pitch of the hop before
        // is looked at again, and the partials decide as ever.
        if (!(candidate > 0) && lastRaw > 0)
            candidate = lastRaw;
        const double raw = HeldOctave(Estimate(candidate, reading), reading);
        // A new pitch (after none, or after another), and the one
        // confirming it, must both be plainly not a twelfth above the note.
        const bool carriesOn = shown && raw > 0 && Agree(raw, lastRaw);
        const bool twelfth = raw > 0 && !carriesOn && TwelfthAbove(raw);
        bool confirmed = raw > 0 && lastRaw > 0 && Agree(raw, lastRaw) && (shown || !(twelfth || lastTwelfth));
        tentative = false;
        if (raw > 0 && !(lastRaw > 0) && MayConfirmEarly(raw)) {
            // The first pitch after none. Rather than wait a whole hop for
            // the next reading to confirm it, the window that ends half a
            // hop earlier may; if it does not (the note may have been too
            // young), the window half a hop later may.
            double earlierClarity = 0;
            const double earlier = Refine(raw, earlierClarity, hop / 2);
            confirmed =
                earlier > 0 && earlierClarity >= options.minClarity && MayConfirmEarly(earlier) && Agree(raw, earlier);
            tentative = !confirmed;
        }
        lastRaw = raw;
        lastTwelfth = twelfth;
        reading.hz = confirmed ? raw : 0;
        shown = confirmed;
        if (confirmed) {
            held = raw;
            heldLevel = reading.level;
            heldHops = 0;
        } else if (++heldHops > kHeldHops) {
            held = 0;
        }
        return reading;
    }

    // The share of the energy of partials 1..kMaxPartials of `f0` (those
    // that stand where they should) in its odd partials, in a window for f0.
    double OddPartialsShare(double f0) {
        PrepareFrame(LengthFor(f0, 0), 0);
        double odd = 0, all = 0;
        for (const auto& p : Keep(Measure(f0, 1, kMaxPartials), f0)) {
            const double e = p.amplitude * p.amplitude;
            all += e;
            if (p.k % 2)
                odd += e;
        }
        return all > 0 ? odd / all : 0;
    }

    // A string does not change its note by an octave while it rings: a
    // pitch an octave above or below the one shown lately, with no new
    // pluck since (the level has not risen 6 dB over the hop that showed
    // it), is taken for the held pitch as long as the held pitch's own
    // partials say it may still be the note. Late in a note the
    // fundamental and the third partial can fade below a hundredth of the
    // even ones, which the octave check alone reads as the octave above;
    // in noise the note's own weak odd partials can pass for the
    // fundamental of the octave below.
    //
    // Nor by a twelfth down: where the held pitch is the third partial of
    // `raw` and holds nearly all the energy of its partials 1..4 (the
    // others no more than the noise about them), `raw` has no partials of
    // its own. A high note whose third partial is its strongest, read from
    // aubio's answer a twelfth below, keeps its reading in noise this way.
    double HeldOctave(double raw, PitchReading& reading) {
        if (!(held > 0 && raw > 0) || reading.level > 2 * heldLevel)
            return raw;
        const double cents = 1200.0 * std::log2(raw / held);
        const bool up = std::fabs(cents - 1200) <= options.confirmCents;
        const bool down = std::fabs(cents + 1200) <= options.confirmCents;
        const bool twelfth = std::fabs(cents + 1200 * std::log2(3.0)) <= options.confirmCents;
        if (!(up || down || twelfth))
            return raw;
        // A twelfth down: the held pitch must hold nearly all of `raw`'s
        // partials 1..4.
        if (twelfth && thirdShare < kHeldThirdShare)
            return raw;
        // What the checks after this look at: the frame of `raw`.
        const std::size_t length = frame.size();
        const double savedOdd = oddShare, savedThird = thirdShare;
        auto asItWas = [&] {
            PrepareFrame(length, 0);
            oddShare = savedOdd;
            thirdShare = savedThird;
            return raw;
        };
        // Up: the held pitch's odd partials must have gone as well. Down:
        // the pitch below must have odd partials of its own.
        if (!twelfth && (up ? OddPartialsShare(held) < kHeldOddShare : OddPartialsShare(raw) >= kEarlyOddShare))
            return asItWas();
        double clarity = 0;
        keepOctave = true;
        const double kept = Refine(up || twelfth ? held : 2 * raw, clarity);
        keepOctave = false;
        if (!(kept > 0 && clarity >= options.minClarity && Agree(kept, held)))
            return asItWas();
        reading.clarity = clarity;
        return kept;
    }

    // Whether the detector looks between hops: while no pitch is shown, a
    // quarter of a hop at a time, so that a new note is confirmed as soon
    // as two windows half a hop apart agree on it rather than at the next
    // hop's end.
    bool Probing() const { return !shown && fresh && freshIn && coarseOut; }

    // A look between hops while no pitch is shown: aubio's estimate of
    // the newest audio, refined, confirmed only by the window half a hop
    // earlier and only under the early confirmation's checks. Nothing
    // the hops go by (lastRaw, the twelfth) changes unless it confirms.
    // True and `reading` set when it confirms.
    bool Probe(PitchReading& reading) {
        probing = true;
        const bool confirmed = LookBetweenHops(reading);
        probing = false;
        return confirmed;
    }

    // Whether the sound rose lately: a quarter of a hop within the audio
    // held with four times the energy (6 dB more) of the quarter a hop
    // before it. Only then is it worth looking between hops: a note that
    // fades into noise, or steady noise, is left to the hops. `sinceRise`
    // is set to the samples from the end of the oldest such quarter (where
    // a pluck's onset lies) to the newest.
    bool RoseLately() {
        const std::size_t quarter = hop / 4;
        const std::size_t blocks = capacity / quarter;
        double energy[kQuarters] = {};
        const std::size_t count = std::min<std::size_t>(blocks, kQuarters);
        for (std::size_t b = 0; b < count; ++b) {
            // A quarter already summed at an earlier look is not summed again.
            const long long end = static_cast<long long>(consumed) - static_cast<long long>(b * quarter);
            const long long index = end / static_cast<long long>(quarter);
            QuarterEnergy& known = quarterEnergies[static_cast<std::size_t>(
                (index % static_cast<long long>(kQuarters) + kQuarters) % kQuarters)];
            if (known.end != end) {
                const float* from = Recent() + capacity - (b + 1) * quarter;
                double sum = 0;
                for (std::size_t i = 0; i < quarter; ++i)
                    sum += static_cast<double>(from[i]) * from[i];
                known = {end, sum};
            }
            energy[b] = known.energy;
        }
        // energy[0] is the newest quarter.
        bool rose = false;
        for (std::size_t b = 0; b + 4 < count; ++b)
            if (energy[b] > 4 * energy[b + 4]) {
                rose = true;
                sinceRise = b * quarter;
            }
        return rose;
    }

    bool LookBetweenHops(PitchReading& reading) {
        if (Silent())
            return false;
        if (!RoseLately())
            return false;
        CopyNewest(freshIn->data, freshIn->length);
        TheAubio().detect(fresh, freshIn, coarseOut);
        const double raw = Estimate(coarseOut->data[0], reading);
        if (!(raw > 0))
            return false;
        // A low string's window is longer than two and a half hops; it may
        // still be confirmed between hops when the last hop's reading (a
        // window of its own, half a hop or more before) agrees with it too.
        const bool hopAgrees = lastRaw > 0 && !lastTwelfth && pending >= hop / 2 && Agree(raw, lastRaw);
        // Once both windows lie after the quarter in which the sound rose,
        // the twelfth check counts only what stands as a partial at a third
        // and two thirds of the pitch: what else lies there is the attack.
        const bool afterRise =
            frame.size() <= sinceRise && hop / 2 + LengthFor(raw, hop / 2) <= sinceRise;
        if (!MayConfirmEarly(raw, hopAgrees, afterRise))
            return false;
        const double newestOdd = oddShare;
        double earlierClarity = 0;
        const double earlier = Refine(raw, earlierClarity, hop / 2);
        if (!(earlier > 0 && earlierClarity >= options.minClarity && MayConfirmEarly(earlier, hopAgrees, afterRise) &&
              Agree(raw, earlier)))
            return false;
        // While the windows hold the rise, a pitch whose odd partials hold
        // little and are dying away may be the attack's knock an octave
        // below the note.
        if (!afterRise && newestOdd < kAttackOddShare && oddShare > kKnockFall * newestOdd)
            return false;
        // A short window holds too few periods of a low string to show its
        // first two partials at a third and two thirds of the pitch: the
        // twelfth check looks again in the full window a hop's reading has.
        probing = false;
        PrepareFrame(LengthFor(raw, 0), 0);
        probing = true;
        if (ThirdsShare(raw, afterRise) >= kThirdsShare)
            return false;
        tentative = false;
        lastRaw = raw;
        lastTwelfth = false;
        shown = true;
        reading.hz = raw;
        return true;
    }

    // Half a hop after a first pitch that was not confirmed: the newest
    // audio, from an estimate of aubio's own (not from the pitch to be
    // confirmed, which would lead the octave checks). True and `reading`
    // set when it confirms.
    bool Recheck(PitchReading& reading) {
        tentative = false;
        double candidate = 0;
        if (fresh && freshIn && coarseOut) {
            CopyNewest(freshIn->data, freshIn->length);
            TheAubio().detect(fresh, freshIn, coarseOut);
            candidate = coarseOut->data[0];
        }
        const double raw = Estimate(candidate, reading);
        if (!(raw > 0))
            return false;  // the next hop may still confirm the first pitch
        const bool confirmed = Agree(raw, lastRaw) && MayConfirmEarly(raw);
        lastTwelfth = TwelfthAbove(raw);
        lastRaw = raw;
        reading.hz = confirmed ? raw : 0;
        shown = confirmed;
        return confirmed;
    }
};

PitchDetector::PitchDetector(double sampleRate, DetectorOptions options)
    : impl_(std::make_unique<Impl>(sampleRate, options)) {}

PitchDetector::~PitchDetector() = default;

std::size_t PitchDetector::HopSize() const { return impl_->hop; }
double PitchDetector::SampleRate() const { return impl_->rate; }

void PitchDetector::Push(const float* samples, std::size_t count, const Sink& sink) {
    Impl& d = *impl_;
    const std::size_t quarter = d.hop / 4;
    while (count > 0) {
        std::size_t due = d.tentative && d.pending < d.hop / 2 ? d.hop / 2 : d.hop;
        if (d.Probing())
            due = std::min(due, (d.pending / quarter + 1) * quarter);
        const std::size_t take = std::min(count, due - d.pending);
        if (d.start + d.capacity + take > d.store.size()) {
            std::copy(d.store.begin() + static_cast<std::ptrdiff_t>(d.start),
                      d.store.begin() + static_cast<std::ptrdiff_t>(d.start + d.capacity), d.store.begin());
            d.start = 0;
        }
        std::copy(samples, samples + take, d.store.begin() + static_cast<std::ptrdiff_t>(d.start + d.capacity));
        d.start += take;
        samples += take;
        count -= take;
        d.pending += take;
        d.consumed += take;
        if (d.tentative && d.pending == d.hop / 2) {
            PitchReading reading;
            if (d.Recheck(reading) && sink)
                sink(reading);
        } else if (d.pending < d.hop && d.pending % quarter == 0 && d.Probing()) {
            PitchReading reading;
            if (d.Probe(reading) && sink)
                sink(reading);
        }
        if (d.pending == d.hop) {
            d.pending = 0;
            const PitchReading reading = d.Read();
            if (sink)
                sink(reading);
        }
    }
}

std::vector<PitchReading> PitchDetector::Analyse(const std::vector<float>& samples, double sampleRate,
                                                 DetectorOptions options) {
    PitchDetector detector(sampleRate, options);
    std::vector<PitchReading> readings;
    detector.Push(samples.data(), samples.size(), [&](const PitchReading& r) { readings.push_back(r); });
    return readings;
}

}  // namespace listener
