// SPDX-License-Identifier: MIT
// rfenc-soak: the soak as a program.
//
//   rfenc-soak --lib corvex|pendrel [--cycles N] [--threads T] [--fault-rate P] [--seed S]
//              [--pacing] [--library PATH] [--d2xx PATH]
//
// --library soaks another build of the library (by default the one built beside the soak).
//
// Exit status 0 when the run found nothing wrong, 1 when it did (each finding is printed), 2 on
// bad options.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/soak/soak.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: rfenc-soak --lib corvex|pendrel [--cycles N] [--threads 1-4] "
                 "[--fault-rate P] [--seed S] [--pacing] [--library PATH] [--d2xx PATH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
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
    if (options.threads < 1 || options.threads > 4 || options.faultRate < 0 ||
        options.faultRate > 1) {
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
        "%s: %u cycles, %u threads, seed %llu, %zu faults planned, %.1f s\n"
        "  calls %u: %u succeeded (%u reads checked, %u writes confirmed), %u failed\n"
        "  longest run of failing cycles %u; descriptors %+ld, resident memory %+ld kB since "
        "warm-up\n",
        library.c_str(), report.cycles, static_cast<unsigned>(options.threads),
        static_cast<unsigned long long>(options.seed), report.faultsPlanned, report.seconds,
        report.calls, report.successes, report.readsChecked, report.writesConfirmed,
        report.failures, report.longestFailingRun, report.fdGrowth, report.rssGrowthKb);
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
    // A fault costs the command it hits and, for a late reply, the few it overlaps; a long run of
    // failing cycles means the link stayed out of step.
    constexpr unsigned kMaxFailingRun = 6;
    if (report.longestFailingRun > kMaxFailingRun) {
        std::printf("  WRONG: %u cycles in a row failed: the link did not come back in step\n",
                    report.longestFailingRun);
        bad = true;
    }
    if (report.readsChecked == 0) {
        std::printf("  WRONG: no read ever succeeded, so nothing was checked\n");
        bad = true;
    }
    std::printf("%s\n", bad ? "FAILED" : "passed");
    return bad ? 1 : 0;
}
