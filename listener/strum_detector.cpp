// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener/strum_detector.h"

#include "listener/notes.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>

namespace listener {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The inharmonicity assumed until a string's partials tell their own.
constexpr double kDefaultB = 5e-5;
constexpr double kMaxB = 2e-3;
// How far (power ratio) a partial of a string a twelfth or two octaves up
// stands above the lower string's partials close by when it is the upper
// string's own.
constexpr double kAboveNear = 4.0;
// ... judged only on peaks this far (power ratio) above what a string needs
// to be heard: noise moves a weaker peak off its place.
constexpr double kClearOfNoise = 100.0;
// From this partial up, a taken string's series follows its partials one
// by one (Match): a recorded string's highest partials run off the
// stiff-string law its lower ones fit, and a series a string not struck
// an octave or two up would otherwise find on them.
constexpr int kFollowFrom = 6;

using Complex = std::complex<double>;

// In-place radix-2 FFT of a power-of-two length.
class Fft {
public:
    explicit Fft(std::size_t n) : n_(n), twiddle_(n / 2), reversed_(n) {
        for (std::size_t i = 0; i < n / 2; ++i)
            twiddle_[i] = std::polar(1.0, -2 * kPi * static_cast<double>(i) / static_cast<double>(n));
        int bits = 0;
        while ((std::size_t{1} << bits) < n)
            ++bits;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (std::size_t{1} << b))
                    r |= std::size_t{1} << (bits - 1 - b);
            reversed_[i] = r;
        }
    }

    void Transform(std::vector<Complex>& a) const {
        for (std::size_t i = 0; i < n_; ++i)
            if (i < reversed_[i])
                std::swap(a[i], a[reversed_[i]]);
        for (std::size_t len = 2; len <= n_; len <<= 1) {
            const std::size_t step = n_ / len, half = len / 2;
            for (std::size_t i = 0; i < n_; i += len)
                for (std::size_t j = 0; j < half; ++j) {
                    const Complex t = a[i + j + half] * twiddle_[j * step];
                    a[i + j + half] = a[i + j] - t;
                    a[i + j] += t;
                }
        }
    }

private:
    std::size_t n_;
    std::vector<Complex> twiddle_;
    std::vector<std::size_t> reversed_;
};

struct Peak {
    double hz = 0;
    double power = 0;  // |X|^2 at the peak bin
    bool pure = true;  // one sinusoid under the main lobe
};

// A string's candidate series and the peaks it explains.
struct Series {
    double f0 = 0;
    double b = kDefaultB;
    double score = 0;
    std::vector<int> peaks;     // index into the peak list
    std::vector<int> partial;   // the partial number of each
    double Partial(int k) const { return k * f0 * std::sqrt(1 + b * k * k); }
};

}  // namespace

int StrumReading::Heard() const {
    return static_cast<int>(std::count_if(strings.begin(), strings.end(), [](const StringPitch& s) { return s.heard; }));
}

struct StrumDetector::Impl {
    double rate;
    std::array<int, tuning::kStrings> notes;
    double referenceHz;
    StrumOptions options;
    std::size_t window;
    std::size_t hop;
    Fft fft;
    std::vector<double> hann, hannSlope;
    // Streaming state.
    std::vector<float> history;
    std::size_t sinceReading = 0;
    std::size_t consumed = 0;
    // The last few raw readings of each string, newest last.
    std::vector<StrumReading> recent;

    Impl(double r, const std::array<int, tuning::kStrings>& n, double ref, StrumOptions o)
        : rate(r), notes(n), referenceHz(ref), options(o), window(WindowFor(r, o.windowSeconds)),
          hop(std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(o.hopSeconds * r)))), fft(window),
          hann(window), hannSlope(window) {
        const double n2 = static_cast<double>(window);
        for (std::size_t i = 0; i < window; ++i) {
            const double phase = 2 * kPi * static_cast<double>(i) / n2;
            hann[i] = 0.5 - 0.5 * std::cos(phase);
            // The window's derivative per sample, for the reassigned frequencies.
            hannSlope[i] = 0.5 * std::sin(phase) * 2 * kPi / n2;
        }
    }

    static std::size_t WindowFor(double rate, double seconds) {
        std::size_t n = 1024;
        while (static_cast<double>(n) < seconds * rate * 0.95)
            n <<= 1;
        return n;
    }

    double BinHz() const { return rate / static_cast<double>(window); }

    std::vector<Peak> Peaks(const float* samples, std::size_t count, double& floorPower, double& rms) const {
        std::vector<Complex> z(window);
        const std::size_t have = std::min(count, window);
        const std::size_t lead = window - have;
        double energy = 0;
        for (std::size_t i = 0; i < have; ++i) {
            const double x = samples[count - have + i];
            energy += x * x;
            z[lead + i] = Complex(x * hann[lead + i], x * hannSlope[lead + i]);
        }
        rms = std::sqrt(energy / static_cast<double>(window));
        fft.Transform(z);
        // Two real transforms from one: the windowed signal's and the
        // slope-windowed signal's.
        const std::size_t top = std::min(window / 2 - 2, static_cast<std::size_t>(options.maxPartialHz / BinHz()) + 2);
        std::vector<Complex> xw(top + 2), xd(top + 2);
        for (std::size_t k = 1; k < top + 2; ++k) {
            const Complex a = z[k], b = std::conj(z[window - k]);
            xw[k] = 0.5 * (a + b);
            xd[k] = Complex(0, -0.5) * (a - b);
        }
        std::vector<double> power(top + 2, 0.0);
        for (std::size_t k = 1; k < top + 2; ++k)
            power[k] = std::norm(xw[k]);
        const std::size_t low = std::max<std::size_t>(2, static_cast<std::size_t>(30.0 / BinHz()));
        std::vector<double> sorted(power.begin() + low, power.begin() + top);
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        floorPower = sorted[sorted.size() / 2];
        double strongest = 0;
        for (std::size_t k = low; k < top; ++k)
            strongest = std::max(strongest, power[k]);
        const double threshold = std::max(floorPower * std::pow(10.0, options.heardDb / 10.0) * 0.25,
                                          strongest * 1e-7);
        // The reassigned frequency of bin k: the bin's own frequency moved by
        // the phase slope the window's derivative shows.
        auto reassigned = [&](std::size_t k) {
            const Complex ratio = xd[k] / xw[k];
            return (static_cast<double>(k) - ratio.imag() / (2 * kPi) * static_cast<double>(window)) * BinHz();
        };
        std::vector<Peak> peaks;
        for (std::size_t k = low; k < top; ++k) {
            if (power[k] <= threshold || power[k] < power[k - 1] || power[k] <= power[k + 1])
                continue;
            Peak p;
            p.hz = reassigned(k);
            p.power = power[k];
            // A single (decaying) sinusoid gives every bin of its main lobe
            // the same reassigned frequency; two close ones do not.
            const double spread = std::max(std::fabs(reassigned(k - 1) - p.hz), std::fabs(reassigned(k + 1) - p.hz));
            p.pure = spread < 0.08 * BinHz();
            if (std::fabs(p.hz - static_cast<double>(k) * BinHz()) > 1.0 * BinHz())
                p.hz = static_cast<double>(k) * BinHz(), p.pure = false;
            peaks.push_back(p);
        }
        return peaks;
    }

    // The peak nearest `hz` within `tolerance`, or -1.
    static int Nearest(const std::vector<Peak>& peaks, double hz, double tolerance) {
        auto it = std::lower_bound(peaks.begin(), peaks.end(), hz, [](const Peak& p, double f) { return p.hz < f; });
        int best = -1;
        double bestDistance = tolerance;
        for (auto j = (it == peaks.begin() ? it : it - 1); j != peaks.end() && j->hz < hz + tolerance; ++j) {
            const double d = std::fabs(j->hz - hz);
            if (d <= bestDistance)
                best = static_cast<int>(j - peaks.begin()), bestDistance = d;
        }
        return best;
    }

    // Matches the series' partials to the peaks within `tolerance` bins.
    // Peaks in `shared` count for nothing in the score.
    void Match(Series& s, const std::vector<Peak>& peaks, double tolerance, int maxPartial, double floorPower,
               const std::vector<char>* shared = nullptr, bool follow = false) const {
        s.peaks.clear();
        s.partial.clear();
        s.score = 0;
        int missing = 0;
        // How far (relative) the last pure partial matched, and no other
        // string's, lies off the series: a string's high partials stray
        // from the fitted series smoothly, and are followed so that they
        // stay with it.
        double stray = 0;
        for (int k = 1; k <= maxPartial; ++k) {
            const double model = s.Partial(k);
            if (model > options.maxPartialHz)
                break;
            const double hz = model * (1 + stray);
            int p = Nearest(peaks, hz, tolerance * BinHz());
            if (follow && p < 0 && stray != 0)
                p = Nearest(peaks, model, tolerance * BinHz());
            if (follow && p >= 0 && peaks[p].pure && k >= kFollowFrom && !(shared && (*shared)[p]))
                stray = peaks[p].hz / model - 1;
            if (p < 0) {
                ++missing;
                continue;
            }
            // A series made of another string's partials (a third of the
            // way down, say) misses most of its own: every slot below the
            // highest found and left empty counts against it.
            s.score -= missing * options.heardDb / 10;
            missing = 0;
            s.peaks.push_back(p);
            s.partial.push_back(k);
            if (!shared || !(*shared)[p])
                s.score += std::log10(1 + peaks[p].power / std::max(floorPower, 1e-30));
        }
    }

    // Weighted least squares of (f_k / k)^2 = f0^2 + f0^2 B k^2 over the
    // pure matched partials, again without the partials that stray (another
    // string's partial close by); B is kept when the partials cannot tell it.
    void Fit(Series& s, const std::vector<Peak>& peaks, const std::vector<char>* shared = nullptr) const {
        struct Point {
            double k, hz, w;
        };
        std::vector<Point> points;
        for (std::size_t i = 0; i < s.peaks.size(); ++i) {
            const Peak& p = peaks[s.peaks[i]];
            if (!p.pure || (shared && (*shared)[s.peaks[i]]))
                continue;
            const double k = s.partial[i];
            // Higher partials pin f0 down more finely.
            points.push_back({k, p.hz, std::log10(1 + p.power * 1e12) * k * k});
        }
        for (int round = 0; round < 3 && !points.empty(); ++round) {
            if (round > 0 && points.size() < 4)
                break;
            FitPoints(s, points.data(), points.size());
            std::vector<double> residual;
            for (const Point& q : points)
                residual.push_back(std::fabs(q.hz - s.Partial(static_cast<int>(q.k))));
            std::vector<double> sorted = residual;
            std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
            const double limit = std::max(0.04 * BinHz(), 4 * sorted[sorted.size() / 2]);
            std::vector<Point> kept;
            for (std::size_t i = 0; i < points.size(); ++i)
                if (residual[i] <= limit)
                    kept.push_back(points[i]);
            if (kept.size() == points.size())
                break;
            points.swap(kept);
        }
    }

    template <typename Point>
    void FitPoints(Series& s, const Point* points, std::size_t count) const {
        double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        double lowest = 1000, highest = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const double k = points[i].k, w = points[i].w;
            const double y = (points[i].hz / k) * (points[i].hz / k), x = k * k;
            sw += w, sx += w * x, sy += w * y, sxx += w * x * x, sxy += w * x * y;
            lowest = std::min(lowest, k);
            highest = std::max(highest, k);
        }
        const double det = sw * sxx - sx * sx;
        if (count >= 3 && highest >= lowest + 3 && det > 1e-12 * sw * sxx) {
            const double slope = (sw * sxy - sx * sy) / det;
            const double intercept = (sy - slope * sx) / sw;
            if (intercept > 0) {
                const double b = slope / intercept;
                if (b >= 0 && b <= kMaxB) {
                    s.f0 = std::sqrt(intercept);
                    s.b = b;
                    return;
                }
            }
        }
        // f0 alone, with B as it is: mostly from the lowest partials, which
        // an unknown stiffness moves least.
        double num = 0, den = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const double k = points[i].k;
            const double w = points[i].w / (k * k * k * k);
            num += w * points[i].hz / (k * std::sqrt(1 + s.b * k * k));
            den += w;
        }
        s.f0 = num / den;
    }

    Series Search(int note, const std::vector<Peak>& peaks, double floorPower,
                  const std::vector<char>* shared = nullptr) const {
        const double nominal = NoteHz(note, referenceHz);
        const double lo = nominal * std::pow(2.0, -1.0 / 12), hi = nominal * std::pow(2.0, 1.0 / 12);
        // The best series may score below nothing (its own partials half
        // blurred by a string an octave up): whether it is heard is judged
        // later, on the partials only it explains.
        Series best;
        best.score = -std::numeric_limits<double>::infinity();
        std::vector<double> tried;
        for (const Peak& p : peaks) {
            for (int k = 1; k <= 4; ++k) {
                const double f0 = p.hz / (k * std::sqrt(1 + kDefaultB * k * k));
                if (f0 < lo || f0 > hi)
                    continue;
                if (std::any_of(tried.begin(), tried.end(), [&](double t) { return std::fabs(t - f0) < 0.2 * BinHz() / k; }))
                    continue;
                tried.push_back(f0);
                // Wound and plain strings differ in stiffness by a factor of
                // ten or more: the series is followed up from a few.
                for (double b : {1e-5, 5e-5, 1.5e-4, 4e-4}) {
                    Series s;
                    s.f0 = p.hz / (k * std::sqrt(1 + b * k * k));
                    s.b = b;
                    Match(s, peaks, 1.0, 6, floorPower, shared);
                    Fit(s, peaks, shared);
                    Match(s, peaks, 0.8, 12, floorPower, shared);
                    Fit(s, peaks, shared);
                    Match(s, peaks, 0.6, 24, floorPower, shared);
                    Fit(s, peaks, shared);
                    Match(s, peaks, 0.4, 100, floorPower, shared);
                    Fit(s, peaks, shared);
                    Match(s, peaks, 0.35, 100, floorPower, shared);
                    if (s.f0 < lo || s.f0 > hi)
                        continue;
                    if (s.score > best.score)
                        best = s;
                }
            }
        }
        return best;
    }

    StrumReading Read(const float* samples, std::size_t count) const {
        StrumReading reading;
        double floorPower = 0, rms = 0;
        const std::vector<Peak> peaks = Peaks(samples, count, floorPower, rms);
        if (!(rms > 0) || 20 * std::log10(rms) < options.silenceDb || peaks.empty())
            return reading;
        const double heardPower = std::max(floorPower, 1e-30) * std::pow(10.0, options.heardDb / 10.0);
        double loudest = 0;
        for (const Peak& p : peaks)
            loudest = std::max(loudest, p.power);

        // The strings are taken one at a time, the one whose series stands
        // out most first; the partials a taken string explains no longer
        // count for the strings of other notes. A string whose series has
        // nothing of its own left above the noise is not heard.
        std::array<Series, tuning::kStrings> series;
        std::array<bool, tuning::kStrings> alive{};
        std::array<double, tuning::kStrings> own{};
        // A string's best series stays best while the strings taken since
        // it was found share none of its partials (taking partials away
        // only lowers the others' scores): it is searched again only then.
        std::array<Series, tuning::kStrings> found;
        std::array<std::vector<char>, tuning::kStrings> sharedWhenFound;
        for (;;) {
            int pick = -1;
            for (int s = 0; s < tuning::kStrings; ++s) {
                if (alive[s])
                    continue;
                const std::vector<char> shared = SharedWith(series, s, peaks.size(), &alive);
                bool stale = sharedWhenFound[s].empty();
                for (std::size_t i = 0; i < found[s].peaks.size() && !stale; ++i)
                    stale = shared[found[s].peaks[i]] != sharedWhenFound[s][i];
                if (stale) {
                    found[s] = Search(notes[s], peaks, floorPower, &shared);
                    sharedWhenFound[s].clear();
                    for (int p : found[s].peaks)
                        sharedWhenFound[s].push_back(shared[p]);
                    if (found[s].peaks.empty())
                        sharedWhenFound[s].push_back(0);
                }
                const Series& candidate = found[s];
                const std::vector<char> claimed = Borrowed(candidate, s, series, alive, peaks, heardPower, shared);
                double strongest = 0;
                int ownPartials = 0;
                for (int p : candidate.peaks)
                    if (!claimed[p]) {
                        strongest = std::max(strongest, peaks[p].power);
                        ++ownPartials;
                    }
                if (strongest < heardPower || ownPartials < 2)
                    continue;
                if (!Struck(candidate, peaks, shared, heardPower, loudest, strongest))
                    continue;
                if (pick < 0 || candidate.score > found[pick].score) {
                    pick = s;
                    own[s] = strongest;
                }
            }
            if (pick < 0)
                break;
            series[pick] = found[pick];
            alive[pick] = true;

            // The strings taken so far, each on its own partials.
            for (int t = 0; t < tuning::kStrings; ++t)
                if (alive[t]) {
                    const std::vector<char> shared = SharedWith(series, t, peaks.size(), &alive);
                    Fit(series[t], peaks, &shared);
                    Match(series[t], peaks, 0.35, 100, floorPower, &shared, true);
                }
        }
        // A string taken early may have lost every partial of its own to
        // strings taken after it: an octave up, say, its series all on the
        // lower string's even partials, which the lower string sounds
        // anyway. Such a string is not heard; of several, the highest note
        // goes first, as a lower string explains a higher one's partials
        // and not the other way round.
        for (;;) {
            int drop = -1;
            for (int s = 0; s < tuning::kStrings; ++s) {
                if (!alive[s])
                    continue;
                std::array<bool, tuning::kStrings> others = alive;
                for (int o = 0; o < tuning::kStrings; ++o)
                    if (notes[o] == notes[s])
                        others[o] = false;
                const std::vector<char> shared = Borrowed(series[s], s, series, others, peaks, heardPower,
                                                          SharedWith(series, s, peaks.size(), &others));
                double strongest = 0;
                int ownPartials = 0;
                for (int p : series[s].peaks)
                    if (!shared[p]) {
                        strongest = std::max(strongest, peaks[p].power);
                        ++ownPartials;
                    }
                if ((strongest < heardPower || ownPartials < 2) && (drop < 0 || notes[s] > notes[drop]))
                    drop = s;
            }
            if (drop < 0)
                break;
            alive[drop] = false;
        }
        // Each string's pitch from its own partials, none another string's
        // series also explains.
        for (int round = 0; round < 2; ++round)
            for (int s = 0; s < tuning::kStrings; ++s)
                if (alive[s]) {
                    const std::vector<char> shared = SharedWith(series, s, peaks.size(), &alive);
                    Fit(series[s], peaks, &shared);
                    Match(series[s], peaks, 0.35, 100, floorPower, &shared, true);
                }
        for (int s = 0; s < tuning::kStrings; ++s)
            if (alive[s]) {
                const std::vector<char> crowded = Crowded(series, s, peaks, alive);
                Series alone = series[s];
                Fit(alone, peaks, &crowded);
                series[s] = alone;
            }
        // Which of two strings tuned alike sounds higher the sound cannot
        // tell: the thinner one (lower index) reads the higher, steadily.
        for (int s = 0; s < tuning::kStrings; ++s)
            for (int o = s + 1; o < tuning::kStrings; ++o)
                if (alive[s] && alive[o] && notes[o] == notes[s] && series[o].f0 > series[s].f0) {
                    std::swap(series[s], series[o]);
                    std::swap(own[s], own[o]);
                }
        // Two strings tuned alike that sound as one: both read it.
        for (int s = 0; s < tuning::kStrings; ++s)
            for (int o = 0; o < tuning::kStrings && !alive[s]; ++o)
                if (o != s && alive[o] && notes[o] == notes[s]) {
                    series[s] = series[o];
                    own[s] = own[o];
                    alive[s] = true;
                }
        for (int s = 0; s < tuning::kStrings; ++s) {
            if (!alive[s])
                continue;
            StringPitch& out = reading.strings[s];
            out.heard = true;
            out.hz = series[s].Partial(1);
            out.cents = CentsBetween(out.hz, NoteHz(notes[s], referenceHz));
            out.inharmonicity = series[s].b;
            out.level = 10 * std::log10(own[s] / std::max(floorPower, 1e-30));
        }
        return reading;
    }

    // Whether a string whose series stands above the noise was struck, or
    // its series is made of what the other strings leave about: a struck
    // string sounds its first partial, or its second and third (a recorded
    // string's first may lie under its second; a series with every odd
    // partial missing is another string's partials seen a fifth or an
    // octave down), each there on its own, or shared with a lower string,
    // or merged into one peak with a taken string's partial a bin or two
    // away; and its own partials are not tens of dB under the strum's
    // loudest partial, as the stray partials of the recorded strings'
    // doublets and resonances are.
    bool Struck(const Series& candidate, const std::vector<Peak>& peaks, const std::vector<char>& shared,
                double heardPower, double loudest, double strongestOwn) const {
        if (strongestOwn < loudest * std::pow(10.0, -options.belowLoudestDb / 10.0))
            return false;
        const auto sounds = [&](int k) {
            const int p = Nearest(peaks, candidate.Partial(k), BinHz());
            if (p >= 0 && peaks[p].power >= heardPower)
                return true;
            // A partial a bin or two from a partial of a string taken
            // already merges with it into one peak between the two.
            const int q = Nearest(peaks, candidate.Partial(k), 2.5 * BinHz());
            return q >= 0 && shared[q] && peaks[q].power >= heardPower;
        };
        return sounds(1) || (sounds(2) && sounds(3));
    }

    // `shared` and the peaks of `candidate` that a lower string's series
    // (alive), a twelfth or two octaves down, would hold had its fit
    // reached them: the candidate's k-th partial within a bin and a half of
    // the lower string's m k-th where the lower string holds no peak but
    // holds partials within four of it, the peak standing clear of the
    // noise and no more than 6 dB above those partials. A string struck a
    // twelfth or two octaves up sounds its partials beside the lower
    // string's and stronger than the lower one's at that height, or apart
    // from them as stiffness parts the two; a series made of the lower
    // string's partials finds only peaks that the lower string's fit, a
    // little off at high partials, left over. (An octave up, the upper
    // string's partials are too close to the lower one's in level and
    // place: a struck octave string would be lost.)
    std::vector<char> Borrowed(const Series& candidate, int s, const std::array<Series, tuning::kStrings>& series,
                               const std::array<bool, tuning::kStrings>& alive, const std::vector<Peak>& peaks,
                               double heardPower, std::vector<char> shared) const {
        for (int l = 0; l < tuning::kStrings; ++l) {
            if (l == s || !alive[l] || notes[l] >= notes[s] || !(series[l].f0 > 0))
                continue;
            const Series& lower = series[l];
            const int m = static_cast<int>(std::lround(candidate.f0 / lower.f0));
            if (m < 3 || m > 4)
                continue;
            for (std::size_t i = 0; i < candidate.peaks.size(); ++i) {
                const int p = candidate.peaks[i];
                const int j = m * candidate.partial[i];
                if (shared[p] || peaks[p].power < heardPower * kClearOfNoise ||
                    std::find(lower.partial.begin(), lower.partial.end(), j) != lower.partial.end() ||
                    std::fabs(peaks[p].hz - lower.Partial(j)) >= 1.5 * BinHz())
                    continue;
                double near = 0;
                for (std::size_t n = 0; n < lower.peaks.size(); ++n)
                    if (std::abs(lower.partial[n] - j) <= 4)
                        near = std::max(near, peaks[lower.peaks[n]].power);
                if (near > 0 && peaks[p].power <= near * kAboveNear)
                    shared[p] = 1;
            }
        }
        return shared;
    }

    // The peaks close enough to a partial of another string (alive, of
    // another note) for the two to blur each other's frequency.
    std::vector<char> Crowded(const std::array<Series, tuning::kStrings>& series, int s, const std::vector<Peak>& peaks,
                              const std::array<bool, tuning::kStrings>& alive) const {
        std::vector<char> crowded(peaks.size(), 0);
        const double reach = 1.2 * BinHz();
        for (int o = 0; o < tuning::kStrings; ++o) {
            if (o == s || notes[o] == notes[s] || !alive[o])
                continue;
            for (int k = 1; series[o].Partial(k) < options.maxPartialHz + reach; ++k) {
                const double hz = series[o].Partial(k);
                auto it = std::lower_bound(peaks.begin(), peaks.end(), hz - reach,
                                           [](const Peak& p, double f) { return p.hz < f; });
                for (; it != peaks.end() && it->hz <= hz + reach; ++it)
                    crowded[static_cast<std::size_t>(it - peaks.begin())] = 1;
            }
        }
        return crowded;
    }

    // The peaks that the series of another string (alive, when `alive` is
    // given) also matches.
    std::vector<char> SharedWith(const std::array<Series, tuning::kStrings>& series, int s, std::size_t count,
                                 const std::array<bool, tuning::kStrings>* alive) const {
        std::vector<char> shared(count, 0);
        for (int o = 0; o < tuning::kStrings; ++o)
            if (o != s && (!alive || (*alive)[o]))
                for (int p : series[o].peaks)
                    shared[p] = 1;
        return shared;
    }

};

namespace {

// A string reads as heard when most of the last few windows heard it, at
// the median of what they heard: one window blurred by a close partial of
// another string moves nothing.
constexpr std::size_t kSteadying = 5;

StrumReading Steady(const std::vector<StrumReading>& recent) {
    StrumReading out = recent.back();
    for (int s = 0; s < tuning::kStrings; ++s) {
        std::vector<const StringPitch*> heard;
        for (const StrumReading& r : recent)
            if (r.strings[s].heard)
                heard.push_back(&r.strings[s]);
        if (heard.size() * 2 <= recent.size()) {
            out.strings[s] = StringPitch();
            continue;
        }
        std::sort(heard.begin(), heard.end(), [](const StringPitch* a, const StringPitch* b) { return a->hz < b->hz; });
        const StringPitch& middle = *heard[heard.size() / 2];
        out.strings[s] = middle;
        if (heard.size() % 2 == 0) {
            const StringPitch& lower = *heard[heard.size() / 2 - 1];
            out.strings[s].hz = 0.5 * (lower.hz + middle.hz);
            out.strings[s].cents = 0.5 * (lower.cents + middle.cents);
        }
    }
    return out;
}

}  // namespace

StrumDetector::StrumDetector(double sampleRate, const std::array<int, tuning::kStrings>& notes, double referenceHz,
                             StrumOptions options)
    : impl_(std::make_unique<Impl>(sampleRate, notes, referenceHz, options)) {}

StrumDetector::~StrumDetector() = default;

std::size_t StrumDetector::WindowSize() const { return impl_->window; }
std::size_t StrumDetector::HopSize() const { return impl_->hop; }

StrumReading StrumDetector::Read(const float* samples, std::size_t count) const { return impl_->Read(samples, count); }

void StrumDetector::Push(const float* samples, std::size_t count, const Sink& sink) {
    Impl& d = *impl_;
    for (std::size_t i = 0; i < count;) {
        const std::size_t take = std::min(count - i, d.hop - d.sinceReading);
        d.history.insert(d.history.end(), samples + i, samples + i + take);
        if (d.history.size() > d.window)
            d.history.erase(d.history.begin(), d.history.begin() + static_cast<std::ptrdiff_t>(d.history.size() - d.window));
        i += take;
        d.sinceReading += take;
        d.consumed += take;
        if (d.sinceReading == d.hop) {
            d.sinceReading = 0;
            if (d.history.size() < d.window)
                continue;
            d.recent.push_back(d.Read(d.history.data(), d.history.size()));
            if (d.recent.size() > kSteadying)
                d.recent.erase(d.recent.begin());
            StrumReading r = Steady(d.recent);
            r.seconds = static_cast<double>(d.consumed) / d.rate;
            sink(r);
        }
    }
}

std::vector<StrumReading> StrumDetector::Analyse(const std::vector<float>& samples, double sampleRate,
                                                 const std::array<int, tuning::kStrings>& notes, double referenceHz,
                                                 StrumOptions options) {
    StrumDetector detector(sampleRate, notes, referenceHz, options);
    std::vector<StrumReading> readings;
    detector.Push(samples.data(), samples.size(), [&](const StrumReading& r) { readings.push_back(r); });
    return readings;
}

Texture Classify(const StrumReading& reading) {
    // Strings heard within half a semitone of each other (a unison) count
    // as one.
    std::vector<double> pitches;
    for (const StringPitch& string : reading.strings)
        if (string.heard && std::none_of(pitches.begin(), pitches.end(), [&](double hz) {
                return std::fabs(CentsBetween(string.hz, hz)) < 50;
            }))
            pitches.push_back(string.hz);
    if (pitches.empty())
        return Texture::Silence;
    return pitches.size() == 1 ? Texture::Single : Texture::Strum;
}

}  // namespace listener
