// SPDX-License-Identifier: MIT
// bench_line: each operation against the emulators, timed three ways: its line limit, a minimal
// reference host sending the same bytes, and the library. Run by hand (see bench/README.md).
//
//   bench_line [--reps N] [--only corvex|pendrel]
//   bench_line --loop corvex-library|corvex-reference --count N [--op card|key|auth|read|write]
//
// The second form runs one operation N times (block 4 read after one key load and
// authentication unless --op says otherwise), for counting instructions (callgrind) or system
// calls (strace) per operation.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/line/corvex_hosts.h"
#include "bench/line/emulator_process.h"
#include "bench/line/pendrel_hosts.h"
#include "bench/timing.h"

namespace rfenc::bench {
namespace {

// The emulated chip's latency timer after opening.
constexpr unsigned kChipDefaultLatencyMs = 16;

struct Options {
    int repetitions = 7;
    std::string only;
    std::string loop;
    int count = 0;
    Operation op = Operation::kRead;
};

// How many times one measurement runs an operation (its time is the mean).
int IterationsOf(Operation op) {
    return op == Operation::kDump ? 2 : 20;
}

// Mean milliseconds per operation; NaN when an operation failed.
double TimeOf(Host& host, Operation op) {
    return MeanMilliseconds(IterationsOf(op), [&] { return host.Run(op); });
}

// Runs every operation on both hosts, the two taking turns to go first, and prints the medians.
// `chipLimitOf`, when given, adds the limit that the USB chip's latency timer sets on top of the
// line.
void Compare(const char* title, Host& reference, Host& library,
             const std::function<LineCost(Operation)>& costOf, int repetitions,
             const std::function<Duration(Operation)>& chipLimitOf = nullptr) {
    std::printf("\n%s\nmedian of %d alternating repetitions; ms per operation\n\n", title,
                repetitions);
    std::printf(
        "| operation | bytes out/in | line limit |%s reference | library | lib/ref | "
        "lib/limit |%s\n|---|---|---|%s---|---|---|---|%s\n",
        chipLimitOf ? " chip limit |" : "", chipLimitOf ? " lib/chip |" : "",
        chipLimitOf ? "---|" : "", chipLimitOf ? "---|" : "");
    for (Operation op : kOperations) {
        // Warm up: first calls fault pages in and fill caches.
        reference.Run(op);
        library.Run(op);
        std::vector<double> ref;
        std::vector<double> lib;
        for (int rep = 0; rep < repetitions; ++rep) {
            if (rep % 2 == 0) {
                ref.push_back(TimeOf(reference, op));
                lib.push_back(TimeOf(library, op));
            } else {
                lib.push_back(TimeOf(library, op));
                ref.push_back(TimeOf(reference, op));
            }
        }
        const LineCost cost = costOf(op);
        const double limit = cost.limit.count();
        const double r = Median(ref);
        const double l = Median(lib);
        std::printf("| %s | %u/%u | %.2f |", std::string(Name(op)).c_str(), cost.bytesOut,
                    cost.bytesIn, limit);
        const double chip = chipLimitOf ? chipLimitOf(op).count() : 0;
        if (chipLimitOf) {
            std::printf(" %.2f |", chip);
        }
        std::printf(" %.2f | %.2f | %.3f | %.3f |", r, l, l / r, l / limit);
        if (chipLimitOf) {
            std::printf(" %.3f |", l / chip);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

std::unique_ptr<EmulatorProcess> StartSerialEmulator() {
    auto emulator = EmulatorProcess::Start(RFENC_EMU_SERIAL_PATH, {});
    if (!emulator) {
        std::fprintf(stderr, "bench_line: cannot start %s\n", RFENC_EMU_SERIAL_PATH);
    }
    return emulator;
}

int RunCorvex(int repetitions) {
    // One emulator each, so the reference never waits for the library's port or the other way.
    auto forLibrary = StartSerialEmulator();
    auto forReference = StartSerialEmulator();
    if (!forLibrary || !forReference) {
        return 1;
    }
    auto library = corvex::OpenLibrary(RFENC_CORVEX_LIBRARY, forLibrary->PtyPath());
    auto reference = corvex::OpenReference(forReference->PtyPath());
    if (!library || !reference) {
        std::fprintf(stderr, "bench_line: cannot open the serial encoder hosts\n");
        return 1;
    }
    Compare("corvex: serial encoder emulator (rfenc-emu-serial, paced at 57600 baud both ways)",
            *reference, *library, corvex::CostOf, repetitions);
    return 0;
}

int RunPendrel(int repetitions) {
    setenv("RFENC_EMU_PACING", "1", 1);
    unsetenv("RFENC_EMU_CARD");
    unsetenv("RFENC_EMU_FAULTS");
    unsetenv("RFENC_EMU_NO_CARD");
    const auto* libraries = pendrel::LoadLibraries(RFENC_D2XX_EMU_PATH, RFENC_PENDREL_LIBRARY);
    if (libraries == nullptr) {
        std::fprintf(stderr, "bench_line: cannot load %s or %s\n", RFENC_D2XX_EMU_PATH,
                     RFENC_PENDREL_LIBRARY);
        return 1;
    }
    struct Setting {
        const char* title;
        const char* devices;  // the library opens the first, the reference the second
        unsigned referenceLatencyMs;
    };
    const Setting settings[] = {
        {"pendrel before: USB chip model, latency timer left at 16 ms (the device refuses "
         "FT_SetLatencyTimer)",
         "RFQ9EMU1:nolatency,RFQ9EMU2", 0},
        {"pendrel at 2 ms: USB chip model, a driver that takes 2 ms and more, as FTDI's D2XX "
         "driver (the library falls back to 2 ms; the reference sets 2 ms)",
         "RFQ9EMU1:latency2,RFQ9EMU2", 2},
        {"pendrel after: USB chip model, 16 ms at opening, the library sets 1 ms (the reference "
         "too)",
         "RFQ9EMU1,RFQ9EMU2", 1},
    };
    for (const Setting& setting : settings) {
        setenv("RFENC_EMU_DEVICES", setting.devices, 1);
        auto library = pendrel::OpenLibrary(*libraries);
        auto reference = pendrel::OpenReference(*libraries, "RFQ9EMU2", setting.referenceLatencyMs);
        if (!library || !reference) {
            std::fprintf(stderr, "bench_line: cannot open the USB encoder hosts\n");
            return 1;
        }
        const unsigned latencyMs =
            setting.referenceLatencyMs != 0 ? setting.referenceLatencyMs : kChipDefaultLatencyMs;
        Compare(setting.title, *reference, *library, pendrel::CostOf, repetitions,
                [latencyMs](Operation op) { return pendrel::ChipLimitOf(op, latencyMs); });
    }
    return 0;
}

// One operation only, for instruction and system call counts.
int RunLoop(const std::string& which, int count, Operation op) {
    auto emulator = StartSerialEmulator();
    if (!emulator) {
        return 1;
    }
    const bool isLibrary = which == "corvex-library";
    if (!isLibrary && which != "corvex-reference") {
        std::fprintf(stderr, "bench_line: --loop takes corvex-library or corvex-reference\n");
        return 2;
    }
    auto host = isLibrary ? corvex::OpenLibrary(RFENC_CORVEX_LIBRARY, emulator->PtyPath())
                          : corvex::OpenReference(emulator->PtyPath());
    if (!host || !host->Run(Operation::kLoadKey) || !host->Run(Operation::kAuthenticate)) {
        std::fprintf(stderr, "bench_line: cannot open and authenticate\n");
        return 1;
    }
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const bool ok = isLibrary || op != Operation::kRead ? host->Run(op)
                                                            : bench_reference_read(host.get()) == 0;
        failed += ok ? 0 : 1;
    }
    std::printf("%d times %s, %d failed\n", count, std::string(Name(op)).c_str(), failed);
    return failed == 0 ? 0 : 1;
}

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--reps" && hasValue) {
            options.repetitions = std::atoi(argv[++i]);
        } else if (arg == "--only" && hasValue) {
            options.only = argv[++i];
        } else if (arg == "--loop" && hasValue) {
            options.loop = argv[++i];
        } else if (arg == "--count" && hasValue) {
            options.count = std::atoi(argv[++i]);
        } else if (arg == "--op" && hasValue) {
            const std::string_view op = argv[++i];
            const auto found = std::find_if(kOperations.begin(), kOperations.end(),
                                            [op](Operation o) { return ShortName(o) == op; });
            if (found == kOperations.end()) {
                return false;
            }
            options.op = *found;
        } else {
            return false;
        }
    }
    return options.repetitions >= 1 &&
           (options.only.empty() || options.only == "corvex" || options.only == "pendrel");
}

}  // namespace
}  // namespace rfenc::bench

int main(int argc, char** argv) {
    using namespace rfenc::bench;
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--reps N] [--only corvex|pendrel]\n"
                     "       %s --loop corvex-library|corvex-reference --count N "
                     "[--op card|key|auth|read|write|dump]\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (!options.loop.empty()) {
        return RunLoop(options.loop, options.count, options.op);
    }
    int status = 0;
    if (options.only.empty() || options.only == "corvex") {
        status |= RunCorvex(options.repetitions);
    }
    if (options.only.empty() || options.only == "pendrel") {
        status |= RunPendrel(options.repetitions);
    }
    return status;
}
