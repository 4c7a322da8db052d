// SPDX-License-Identifier: MIT
// bench_service: a card read and a dump through the local service against the same runs by the
// library directly, on the paced emulators, for both libraries. Run by hand (bench/README.md).
//
//   bench_service [--reps N] [--only corvex|pendrel]
//
// The service is rfencd --emulate, asked over one WebSocket (its hello done before any timing);
// directly is the card core's session over the library in this process, as rfcard runs it. Each
// side has emulators of its own: the serial encoder's a process of its own paced at 57600 baud,
// the USB encoder's with its chip model (RFENC_EMU_PACING=1), latency timer at 1 ms.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/service/hosts.h"
#include "bench/timing.h"

namespace rfenc::bench::service {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 200;
// About as long as a card read takes, during which the service's threads sleep.
constexpr std::chrono::milliseconds kIdle{15};

struct Options {
    int repetitions = 7;
    std::string only;
};

// How many times one measurement runs an operation (its time is the mean).
int IterationsOf(Operation op) {
    return op == Operation::kDump ? 2 : 20;
}

// Mean milliseconds per operation; NaN when one failed.
double TimeOf(Host& host, const std::string& encoder, Operation op) {
    return MeanMilliseconds(IterationsOf(op), [&] { return host.Run(encoder, op); });
}

// Both sides take turns to go first; the medians of the repetitions.
void Compare(Host& direct, Host& service, const std::string& encoder, Operation op,
             int repetitions) {
    direct.Run(encoder, op);  // warm up: pages, caches, the emulators' first replies
    service.Run(encoder, op);
    std::vector<double> directTimes;
    std::vector<double> serviceTimes;
    for (int rep = 0; rep < repetitions; ++rep) {
        if (rep % 2 == 0) {
            directTimes.push_back(TimeOf(direct, encoder, op));
            serviceTimes.push_back(TimeOf(service, encoder, op));
        } else {
            serviceTimes.push_back(TimeOf(service, encoder, op));
            directTimes.push_back(TimeOf(direct, encoder, op));
        }
    }
    const double d = Median(directTimes);
    const double s = Median(serviceTimes);
    std::printf("| %s | %s | %.2f | %.2f | %+.2f | %.3f |\n", encoder.c_str(),
                op == Operation::kRead ? "card read (block 4)" : "64-block dump", d, s, s - d,
                s / d);
    std::fflush(stdout);
}

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--reps" && i + 1 < argc) {
            options.repetitions = std::atoi(argv[++i]);
        } else if (arg == "--only" && i + 1 < argc) {
            options.only = argv[++i];
        } else {
            return false;
        }
    }
    return options.repetitions >= 1 &&
           (options.only.empty() || options.only == "corvex" || options.only == "pendrel");
}

}  // namespace
}  // namespace rfenc::bench::service

int main(int argc, char** argv) {
    using namespace rfenc::bench::service;
    using rfenc::bench::Median;
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--reps N] [--only corvex|pendrel]\n", argv[0]);
        return 2;
    }
    // Both sides' emulators paced; the service's inherit it.
    ::setenv("RFENC_EMU_PACING", "1", 1);
    std::string error;
    // The service first, while this process has no other thread to fork beside.
    auto service = ServiceHost::Start(RFENCD_PROGRAM, &error);
    auto direct = service ? DirectHost::Start(&error) : nullptr;
    if (!service || !direct) {
        std::fprintf(stderr, "bench_service: %s\n", error.c_str());
        return 1;
    }
    std::printf(
        "median of %d alternating repetitions (a read: mean of 20, a dump: of 2); ms per "
        "operation\n\n| library | operation | direct | service | service - direct | "
        "service/direct |\n|---|---|---|---|---|---|\n",
        options.repetitions);
    for (const char* encoder : {"corvex", "pendrel"}) {
        if (!options.only.empty() && options.only != encoder) {
            continue;
        }
        for (Operation op : {Operation::kRead, Operation::kDump}) {
            Compare(*direct, *service, encoder, op, options.repetitions);
        }
    }
    // What a request costs the service without the encoder (queued to the worker and answered),
    // back to back and, as after a run on a card, after the service's threads have slept.
    std::printf("\nthe service's round trip without an exchange (lock.code), median of %d:\n",
                kRoundTrips);
    for (const char* encoder : {"corvex", "pendrel"}) {
        for (const auto idle : {std::chrono::milliseconds(0), kIdle}) {
            std::vector<double> times;
            for (int i = 0; i < kRoundTrips; ++i) {
                std::this_thread::sleep_for(idle);
                const auto start = Clock::now();
                if (!service->RoundTrip(encoder)) {
                    std::fprintf(stderr, "bench_service: lock.code was not answered\n");
                    return 1;
                }
                const std::chrono::duration<double, std::milli> took = Clock::now() - start;
                times.push_back(took.count());
            }
            if (idle.count() == 0) {
                std::printf("  %s, back to back: %.3f ms\n", encoder, Median(times));
            } else {
                std::printf("  %s, each after %lld ms idle: %.3f ms\n", encoder,
                            static_cast<long long>(idle.count()), Median(times));
            }
        }
    }
    return 0;
}
