// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/pitch_measure.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace synth::pitch {

namespace {

constexpr double kPi = 3.14159265358979323846;

using Complex = std::complex<double>;

void Fft(std::vector<Complex>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Every twiddle straight from its angle: no error builds up.
    std::vector<Complex> twiddle(n / 2);
    for (std::size_t j = 0; j < n / 2; ++j)
        twiddle[j] = std::polar(1.0, -2 * kPi * static_cast<double>(j) / static_cast<double>(n));
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t stride = n / len;
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t j = 0; j < len / 2; ++j) {
                const Complex u = a[i + j], v = a[i + j + len / 2] * twiddle[j * stride];
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
            }
    }
}

// The windowed tone, its spectrum on a fine grid, and its exact transform at
// any frequency (with the first two derivatives, for Newton's method).
class Spectrum {
public:
    Spectrum(const float* samples, std::size_t count, double rate) : rate_(rate) {
        double mean = 0;
        for (std::size_t i = 0; i < count; ++i)
            mean += samples[i];
        mean /= static_cast<double>(count);
        // Four-term Blackman-Harris: side lobes 92 dB down, so neighbouring
        // partials do not shift each other's peaks measurably.
        const double n1 = static_cast<double>(count - 1);
        weighted_.resize(count);
        time_.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const double x = 2 * kPi * static_cast<double>(i) / n1;
            const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                             0.01168 * std::cos(3 * x);
            weighted_[i] = w * (samples[i] - mean);
            time_[i] = static_cast<double>(i) - n1 / 2;  // centred: better conditioned
        }
        std::size_t size = 1;
        while (size < 4 * count)
            size <<= 1;
        std::vector<Complex> padded(size);
        for (std::size_t i = 0; i < count; ++i)
            padded[i] = weighted_[i];
        Fft(padded);
        grid_.resize(size / 2);
        for (std::size_t i = 0; i < grid_.size(); ++i)
            grid_[i] = std::abs(padded[i]);
        gridHz_ = rate / static_cast<double>(size);
        binHz_ = rate / static_cast<double>(count);
    }

    double BinHz() const { return binHz_; }

    // Magnitude at `hz` from the fine grid (linear between its points).
    double GridAt(double hz) const {
        const double pos = hz / gridHz_;
        if (pos < 0 || pos >= static_cast<double>(grid_.size() - 1))
            return 0;
        const auto i = static_cast<std::size_t>(pos);
        const double f = pos - static_cast<double>(i);
        return grid_[i] * (1 - f) + grid_[i + 1] * f;
    }

    // The grid's largest local maximum between lo and hi, or -1.
    double GridPeak(double lo, double hi) const {
        const auto first = static_cast<std::size_t>(std::max(1.0, std::ceil(lo / gridHz_)));
        const auto last = static_cast<std::size_t>(
            std::min(static_cast<double>(grid_.size() - 2), std::floor(hi / gridHz_)));
        double best = -1, bestValue = 0;
        for (std::size_t i = first; i <= last; ++i)
            if (grid_[i] > grid_[i - 1] && grid_[i] >= grid_[i + 1] && grid_[i] > bestValue) {
                bestValue = grid_[i];
                best = static_cast<double>(i) * gridHz_;
            }
        return best;
    }

    double GridMax(double lo, double hi) const {
        double best = 0;
        for (double hz = std::max(lo, 0.0); hz <= hi; hz += gridHz_)
            best = std::max(best, GridAt(hz));
        return best;
    }

    // Climbs to the nearest peak of the exact magnitude from `hz`. Returns
    // the peak's frequency, or -1 when it wanders off (no peak nearby).
    double Refine(double hz, double* amplitude) const {
        const double start = hz;
        const double maxStep = 0.25 * binHz_;
        for (int iteration = 0; iteration < 30; ++iteration) {
            Complex x0, x1, x2;
            Transform(hz, &x0, &x1, &x2);
            // P = |X|^2 with X(w) = sum a e^{-iwt}: X' = -i x1, X'' = -x2.
            const double slope = 2 * std::real(std::conj(x0) * Complex(0, -1) * x1);
            const double curve = 2 * (std::norm(x1) - std::real(std::conj(x0) * x2));
            double stepHz;
            if (curve < 0) {
                stepHz = -slope / curve * rate_ / (2 * kPi);
            } else {
                stepHz = slope > 0 ? maxStep : -maxStep;
            }
            stepHz = std::clamp(stepHz, -maxStep, maxStep);
            hz += stepHz;
            if (std::fabs(hz - start) > 2 * binHz_)
                return -1;
            if (std::fabs(stepHz) < 1e-10 * hz) {
                *amplitude = std::abs(x0);
                return hz;
            }
        }
        Complex x0, x1, x2;
        Transform(hz, &x0, &x1, &x2);
        *amplitude = std::abs(x0);
        return hz;
    }

private:
    void Transform(double hz, Complex* x0, Complex* x1, Complex* x2) const {
        const double omega = 2 * kPi * hz / rate_;
        Complex e = std::polar(1.0, -omega * time_[0]);
        const Complex step = std::polar(1.0, -omega);
        double r0 = 0, i0 = 0, r1 = 0, i1 = 0, r2 = 0, i2 = 0;
        const std::size_t n = weighted_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if ((i & 1023) == 0)  // restart the rotation now and then
                e = std::polar(1.0, -omega * time_[i]);
            const double a = weighted_[i], t = time_[i];
            const double re = a * e.real(), im = a * e.imag();
            r0 += re;
            i0 += im;
            r1 += t * re;
            i1 += t * im;
            r2 += t * t * re;
            i2 += t * t * im;
            e *= step;
        }
        *x0 = {r0, i0};
        *x1 = {r1, i1};
        *x2 = {r2, i2};
    }

    double rate_;
    std::vector<double> weighted_, time_, grid_;
    double gridHz_ = 1, binHz_ = 1;
};

}  // namespace


Estimate EstimateFundamental(const float* samples, std::size_t count, double rate,
                             double expectedHz, const Options& options) {
    Estimate result;
    if (count < 64 || !(rate > 0) || !(expectedHz > 0)) {
        result.why = "nothing to measure";
        return result;
    }
    const Spectrum spectrum(samples, count, rate);
    const double top = std::min(options.maxHz, 0.45 * rate);

    // 1. The candidate within a semitone whose harmonics gather the most:
    // the fundamental may be weak or missing, its harmonics are not.
    double coarse = 0, bestSum = -1;
    const int sumPartials =
        std::max(1, std::min(options.maxPartials, static_cast<int>(top / expectedHz)));
    for (double cents = -100; cents <= 100; cents += 0.25) {
        const double f = expectedHz * std::pow(2.0, cents / 1200);
        double sum = 0;
        for (int k = 1; k <= sumPartials; ++k)
            sum += spectrum.GridAt(k * f);
        if (sum > bestSum) {
            bestSum = sum;
            coarse = f;
        }
    }

    // 2. Each partial, from where the previous ones say it should be (a
    // stiff string's partials run progressively sharp).
    // Only peaks within floorDb of the strongest count; a side lobe or a
    // stray peak where a partial is missing must not steer the search.
    const int partials = std::min(options.maxPartials, static_cast<int>(top / coarse));
    double strongest = 0;
    for (int k = 1; k <= partials; ++k)
        strongest = std::max(strongest, spectrum.GridMax(k * coarse - coarse / 4, k * coarse + coarse / 4));
    const double floor = strongest * std::pow(10.0, options.floorDb / 20);
    double drift = 0;
    for (int k = 1; k <= partials; ++k) {
        const double predicted = k * coarse * (1 + drift);
        const double near = spectrum.GridPeak(predicted - coarse / 4, predicted + coarse / 4);
        if (near < 0 || spectrum.GridAt(near) < floor)
            continue;
        double amplitude = 0;
        const double hz = spectrum.Refine(near, &amplitude);
        if (hz < 0 || std::fabs(hz - predicted) > coarse / 4 || amplitude < floor)
            continue;
        result.partials.push_back({k, hz, amplitude});
        drift = hz / (k * coarse) - 1;
    }
    if (result.partials.size() < 2) {
        result.why = "fewer than two partials";
        return result;
    }

    // 3. Weighted least squares of (f_k/k)^2 = f0^2 + f0^2 B k^2. A partial's
    // frequency error goes as 1/amplitude, so (f_k/k)^2 has weight (A k)^2.
    double sw = 0, sx = 0, sz = 0, sxx = 0, sxz = 0;
    for (const auto& p : result.partials) {
        const double k2 = static_cast<double>(p.k) * p.k;
        const double z = (p.hz / p.k) * (p.hz / p.k);
        const double w = p.amplitude * p.amplitude * k2;
        sw += w;
        sx += w * k2;
        sz += w * z;
        sxx += w * k2 * k2;
        sxz += w * k2 * z;
    }
    double f0squared = sz / sw, slope = 0;
    const double det = sw * sxx - sx * sx;
    if (options.fitInharmonicity && result.partials.size() >= 3 && det > 1e-12 * sw * sxx) {
        slope = (sw * sxz - sx * sz) / det;
        f0squared = (sz - slope * sx) / sw;
    }
    if (!(f0squared > 0)) {
        result.why = "the partials fit no fundamental";
        return result;
    }
    result.hz = std::sqrt(f0squared);
    result.inharmonicity = slope / f0squared;
    for (const auto& p : result.partials) {
        const double model = p.k * result.hz * std::sqrt(1 + result.inharmonicity * p.k * p.k);
        result.worstFitCents = std::max(result.worstFitCents, std::fabs(Cents(p.hz, model)));
    }

    // 4. The octave: an octave up has no odd partials; an octave down has
    // partials halfway between these.
    double all = 0, odd = 0, between = 0;
    for (const auto& p : result.partials) {
        all += p.amplitude * p.amplitude;
        if (p.k % 2 == 1)
            odd += p.amplitude * p.amplitude;
    }
    const double f0 = result.hz;
    for (int k = 0; k < partials; ++k) {
        const double centre = (k + 0.5) * f0;
        if (centre - f0 / 8 < 10)
            continue;
        const double m = spectrum.GridMax(centre - f0 / 8, centre + f0 / 8);
        between += m * m;
    }
    result.oddShare = odd / all;
    result.betweenShare = between / all;
    if (result.oddShare < 0.01) {
        result.why = "no odd partials: the tone is an octave higher";
        return result;
    }
    if (result.betweenShare > 0.1) {
        result.why = "partials between the harmonics: the tone is an octave lower";
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace synth::pitch
