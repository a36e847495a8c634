// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/settled_pitch.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace meter {

SettledPitch Settle(const std::vector<double>& hz) {
    SettledPitch result;
    const std::size_t n = hz.size();
    if (n == 0)
        return result;
    std::vector<double> cents(n);
    // Only differences between these values are compared, so the first reading serves as an
    // arbitrary zero. A reading that is not positive becomes NAN, which ends the run before it.
    for (std::size_t i = 0; i < n; ++i)
        cents[i] = hz[i] > 0 ? 1200.0 * std::log2(hz[i] / hz[0]) : NAN;

    // For each reading, where the longest stretch of agreeing readings that
    // ends with it starts (the window's minimum and maximum kept in two
    // monotonic queues).
    std::vector<std::size_t> start(n, 0);
    std::deque<std::size_t> low, high;
    std::size_t from = 0;
    for (std::size_t end = 0; end < n; ++end) {
        if (std::isnan(cents[end])) {
            low.clear();
            high.clear();
            from = end + 1;
            // A start one past the reading itself makes end + 1 - start come to 0, so neither
            // later pass can pick it.
            start[end] = end + 1;  // empty
            continue;
        }
        while (!low.empty() && cents[low.back()] >= cents[end])
            low.pop_back();
        // The fronts of the queues index the window's lowest and highest cents. Of equal values
        // the newer index stays, since it leaves the window later.
        low.push_back(end);
        while (!high.empty() && cents[high.back()] <= cents[end])
            high.pop_back();
        high.push_back(end);
        // This ends at the latest when from reaches end: both queues then hold that one reading
        // and the spread is 0.
        while (cents[high.front()] - cents[low.front()] > kSteadySpreadCents) {
            ++from;
            while (low.front() < from)
                low.pop_front();
            while (high.front() < from)
                high.pop_front();
        }
        start[end] = from;
    }
    std::size_t longest = 0;
    for (std::size_t end = 0; end < n; ++end)
        longest = std::max(longest, end + 1 - std::min(start[end], end + 1));
    if (longest < kMinSteadyReadings)
        return result;
    // A longest run of 40 asks for 12 readings, one of 16 for 8, and one of 6 for 5. The result
    // never exceeds longest, so the search below finds a stretch.
    const std::size_t wanted = std::max(kMinSteadyReadings, std::min(kLongSteadyReadings, (longest + 1) / 2));
    for (std::size_t end = n; end-- > 0;) {
        const std::size_t length = end + 1 - std::min(start[end], end + 1);
        if (length < wanted)
            continue;
        std::vector<double> stretch(hz.begin() + static_cast<std::ptrdiff_t>(start[end]),
                                    hz.begin() + static_cast<std::ptrdiff_t>(end + 1));
        std::sort(stretch.begin(), stretch.end());
        const std::size_t m = stretch.size() / 2;
        result.settled = true;
        result.hz = stretch.size() % 2 ? stretch[m] : 0.5 * (stretch[m - 1] + stretch[m]);
        result.first = start[end];
        result.count = length;
        return result;
    }
    return result;
}

}  // namespace meter
