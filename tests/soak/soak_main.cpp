// SPDX-License-Identifier: MIT
// rfenc-soak: the soak as a program.
//
//   rfenc-soak --lib corvex|pendrel [--cycles N] [--threads T] [--fault-rate P] [--pair-rate P]
//              [--seed S] [--pacing] [--library PATH] [--d2xx PATH]
//
// --fault-rate puts a random fault on about that share of the replies; --pair-rate (by default
// the fault rate) a late reply with the next one lost on about that share of the neighbouring
// replies of the same shape. --library soaks another build of the library (by default the one
// built beside the soak). Reported: the longest any one call took, waiting for the link included.
//
// Exit status 0 when the run found nothing wrong, 1 when it did (each finding is printed), 2 on
// bad options.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/posix/standard_streams.h"
#include "tests/soak/soak.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: rfenc-soak --lib corvex|pendrel [--cycles N] [--threads 1-%d] "
                 "[--fault-rate P] [--pair-rate P] [--seed S] [--pacing] [--library PATH] "
                 "[--d2xx PATH]\n",
                 soak::kMaxThreads);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    rfenc::os::posix::EnsureStandardStreamsOpen();
    soak::SoakOptions options;
    std::string library;
    std::string libraryPath;
    std::string d2xxPath = RFENC_SOAK_D2XX;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        try {
            if (arg == "--lib" && hasValue) {
                library = argv[++i];
            } else if (arg == "--cycles" && hasValue) {
                options.cycles = static_cast<unsigned>(std::stoul(argv[++i]));
            } else if (arg == "--threads" && hasValue) {
                options.threads = std::stoi(argv[++i]);
            } else if (arg == "--fault-rate" && hasValue) {
                options.faultRate = std::stod(argv[++i]);
            } else if (arg == "--pair-rate" && hasValue) {
                options.pairRate = std::stod(argv[++i]);
            } else if (arg == "--seed" && hasValue) {
                options.seed = std::stoull(argv[++i]);
            } else if (arg == "--library" && hasValue) {
                libraryPath = argv[++i];
            } else if (arg == "--d2xx" && hasValue) {
                d2xxPath = argv[++i];
            } else if (arg == "--pacing") {
                options.pacing = true;
            } else {
                return Usage();
            }
        } catch (const std::exception&) {
            return Usage();
        }
    }
    if (library == "corvex") {
        options.library = soak::Library::kCorvex;
        options.libraryPath = libraryPath.empty() ? RFENC_SOAK_CORVEX : libraryPath;
    } else if (library == "pendrel") {
        options.library = soak::Library::kPendrel;
        options.libraryPath = libraryPath.empty() ? RFENC_SOAK_PENDREL : libraryPath;
        options.d2xxPath = d2xxPath;
    } else {
        return Usage();
    }
    if (options.threads < 1 || options.threads > soak::kMaxThreads || options.faultRate < 0 ||
        options.faultRate > 1 || options.pairRate > 1) {
        return Usage();
    }

    char dirTemplate[] = "/tmp/rfenc-soak-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (dir == nullptr) {
        std::perror("rfenc-soak: mkdtemp");
        return 1;
    }
    options.workDir = dir;
    const soak::SoakReport report = soak::RunSoak(options);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);

    std::printf(
        "%s: %u cycles, %u threads, seed %llu, %zu faults planned (%zu late-then-lost pairs), %u "
        "reopens, %.1f s\n"
        "  calls %u: %u succeeded (%u reads checked, %u writes confirmed), %u failed\n"
        "  longest call %.0f ms; longest run of failing cycles %u; cycles failed with no fault "
        "near %u; descriptors %+ld, resident memory %+ld kB since warm-up\n",
        library.c_str(), report.cycles, static_cast<unsigned>(options.threads),
        static_cast<unsigned long long>(options.seed), report.faultsPlanned,
        report.latePairsPlanned, report.reopens, report.seconds, report.calls, report.successes,
        report.readsChecked, report.writesConfirmed, report.failures, report.longestCallMs,
        report.longestFailingRun, report.failedCleanCycles, report.fdGrowth, report.rssGrowthKb);
    bool bad = !report.violations.empty();
    for (const std::string& violation : report.violations) {
        std::printf("  WRONG: %s\n", violation.c_str());
    }
    if (report.fdGrowth > 0) {
        std::printf("  WRONG: %ld file descriptors more than after warm-up\n", report.fdGrowth);
        bad = true;
    }
    // Generous: the allocator keeps some memory; a leak per call would show in the megabytes.
    constexpr long kMaxGrowthKb = 16 * 1024;
    if (report.rssGrowthKb > kMaxGrowthKb) {
        std::printf("  WRONG: resident memory grew by %ld kB\n", report.rssGrowthKb);
        bad = true;
    }
    if (report.readsChecked == 0) {
        std::printf("  WRONG: no read ever succeeded, so nothing was checked\n");
        bad = true;
    }
    std::printf("%s\n", bad ? "FAILED" : "passed");
    return bad ? 1 : 0;
}
