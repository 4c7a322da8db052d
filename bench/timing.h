// SPDX-License-Identifier: MIT
// What the hand-run benchmarks (bench_line, bench_service) share to time an operation: the mean
// of a few runs in one measurement, and the median of the measurements.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace rfenc::bench {

// Mean milliseconds per call of `run` (true when it worked) over `iterations` calls; NaN when
// one failed.
template <typename Run>
double MeanMilliseconds(int iterations, Run run) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
        if (!run()) {
            return std::nan("");
        }
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    return elapsed.count() / iterations;
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace rfenc::bench
