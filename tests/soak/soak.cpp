// SPDX-License-Identifier: MIT
#include "tests/soak/soak.h"

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "emulator/card.h"
#include "emulator/card_file.h"
#include "emulator/serial_emulator.h"
#include "tests/soak/beliefs.h"
#include "tests/soak/cycle_plan.h"

namespace soak {

namespace {

constexpr std::array<std::uint8_t, 6> kKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The sector the threads share, its data blocks (one per writer) and its trailer.
constexpr int kSharedSector = 5;
constexpr int kSharedFirstBlock = kSharedSector * 4;
constexpr int kSharedTrailer = kSharedFirstBlock + 3;
constexpr unsigned kWarmupCycles = 20;  // at most
// A cycle with no fault near it may still fail now and then on a loaded machine (the emulator
// not scheduled in time); this many in a row mean the link stays out of step.
constexpr unsigned kMaxCleanFailingRun = 2;
// Replies a cycle of a thread asks for: detect, load key, authenticate, write, read.
constexpr unsigned kRepliesPerThreadCycle = 5;

long OpenDescriptors() {
    long count = 0;
    if (DIR* dir = opendir("/proc/self/fd"); dir != nullptr) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

std::string BlockText(const Block& block) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : block) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

Block RandomBlock(std::mt19937_64& rng, bool nonZero) {
    Block block{};
    std::uniform_int_distribution<int> byte(nonZero ? 1 : 0, 255);
    for (auto& b : block) {
        b = static_cast<std::uint8_t>(byte(rng));
    }
    return block;
}

// The card, the encoder under test and its emulator, and the running totals.
class Run {
  public:
    Run(const SoakOptions& options, EncoderApi& api, Beliefs& beliefs, SoakReport& report)
        : options_(options), api_(api), beliefs_(beliefs), report_(report) {}

    // One issuing cycle of a writer on `block`.
    void WriterCycle(std::mt19937_64& rng, int block) {
        OpenSector(block / 4);
        WriteAndNote(rng, block);
        ReadAndCheck(rng, block, true);
    }

    // Two writes and two reads in a row on blocks of one sector, whose replies look alike; with
    // `reopen`, the link is closed and opened again between the writes.
    void PairCycle(std::mt19937_64& rng, int first, int second, bool reopen) {
        OpenSector(first / 4);
        WriteAndNote(rng, first);
        if (reopen) {
            Reopen();
        }
        WriteAndNote(rng, second);
        ReadAndCheck(rng, first, true);
        ReadAndCheck(rng, second, true);
    }

    // A reader of blocks that others write: every success must show a value the block has held.
    void ReaderCycle(std::mt19937_64& rng, int writers) {
        OpenSector(kSharedSector);
        ReadAndCheck(rng, kSharedTrailer, false);
        const auto pick = rng() % static_cast<std::uint64_t>(writers);
        ReadAndCheck(rng, kSharedFirstBlock + static_cast<int>(pick), false);
    }

    // Readers that do not write a block accept any value it has held or may hold. The record
    // is kept only for the blocks given here, in room taken before the run, so that the memory
    // check measures the library and not this record.
    void KeepHistory(int block, std::size_t values) {
        std::lock_guard lock(mutex_);
        std::vector<Block>& history = history_[block];
        history.resize(values);  // written, so that its pages count before the warm-up
        history.clear();
    }

    void NoteHistory(int block, const Block& value) {
        std::lock_guard lock(mutex_);
        if (auto kept = history_.find(block); kept != history_.end()) {
            kept->second.push_back(value);
        }
    }

    void Violation(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (report_.violations.size() < 50) {
            report_.violations.push_back(text);
        }
    }

    std::array<std::uint8_t, 4> serial{};
    std::map<int, Block> trailerViews;

  private:
    template <typename F>
    void Count(F f) {
        std::lock_guard lock(mutex_);
        f(report_);
    }

    // Runs one call, timed, and checks that its result is documented.
    template <typename Call>
    Outcome Check(const char* what, Call call) {
        const auto started = std::chrono::steady_clock::now();
        const Outcome outcome = call();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        Count([&](SoakReport& r) {
            ++r.calls;
            (outcome.ok() ? r.successes : r.failures)++;
            r.longestCallMs = std::max(r.longestCallMs, ms);
        });
        if (!api_.Documented(outcome.code)) {
            Violation(std::string(what) + " gave the undocumented result " +
                      std::to_string(outcome.code));
        }
        return outcome;
    }

    void Detect() {
        std::uint32_t value = 0;
        if (Check("detect", [&] { return api_.DetectCard(&value); }).ok() &&
            value != api_.SerialValue(serial)) {
            Violation("detect reported success with serial " + std::to_string(value));
        }
    }

    void OpenSector(int sector) {
        Detect();
        Check("load key", [&] { return api_.LoadKeyA(sector, kKey); });
        Check("authenticate", [&] { return api_.Authenticate(sector); });
    }

    void WriteAndNote(std::mt19937_64& rng, int block) {
        const bool writeAsText = (rng() & 1u) != 0;
        // corvex's raw write refuses a zero byte; its hex-text form takes any block.
        const Block data = RandomBlock(rng, options_.library == Library::kCorvex && !writeAsText);
        NoteHistory(block, data);
        if (Check("write", [&] { return api_.Write(block, data, writeAsText); }).ok()) {
            beliefs_.Settle(block, data);
            Count([](SoakReport& r) { ++r.writesConfirmed; });
        } else {
            beliefs_.AddPossible(block, data);  // it may have reached the card anyway
        }
    }

    void Reopen() {
        api_.Close();
        Count([](SoakReport& r) { ++r.reopens; });
        if (!api_.Open()) {
            Violation("rf_init failed on reopening");
        }
    }

    // `owned`: the caller is the block's only writer, so a read settles what it holds.
    void ReadAndCheck(std::mt19937_64& rng, int block, bool owned) {
        Block got{};
        const bool asText = (rng() & 1u) != 0;
        const Outcome read = Check("read", [&] { return api_.Read(block, &got, asText); });
        if (!read.ok()) {
            return;
        }
        Count([](SoakReport& r) { ++r.readsChecked; });
        bool possible = false;
        if (owned) {
            possible = beliefs_.Possible(block, got);
        } else if (auto view = trailerViews.find(block); view != trailerViews.end()) {
            possible = got == view->second;
        } else {
            std::lock_guard lock(mutex_);
            if (auto kept = history_.find(block); kept != history_.end()) {
                possible =
                    std::find(kept->second.begin(), kept->second.end(), got) != kept->second.end();
            }
        }
        if (!possible) {
            Violation("read of block " + std::to_string(block) +
                      " reported success with data the card does not hold: " + BlockText(got));
            return;
        }
        if (owned) {
            beliefs_.Settle(block, got);
        }
    }

    const SoakOptions& options_;
    EncoderApi& api_;
    Beliefs& beliefs_;
    SoakReport& report_;
    std::mutex mutex_;
    std::map<int, std::vector<Block>> history_;
};

// A card whose data blocks all differ, so that one block's data never passes for another's.
rfenc::emu::Card StartingCard(std::mt19937_64& rng) {
    rfenc::emu::Card card = rfenc::emu::Card::New();
    for (int block = 1; block < rfenc::emu::kBlocks; ++block) {
        if (!rfenc::emu::IsTrailer(block)) {
            card.Write(block, RandomBlock(rng, false));
        }
    }
    return card;
}

Block AsBlock(const rfenc::emu::Block& b) {
    Block block{};
    std::copy(b.begin(), b.end(), block.begin());
    return block;
}

}  // namespace

SoakReport RunSoak(const SoakOptions& options) {
    SoakReport report;
    std::mt19937_64 rng(options.seed);
    const int threads = std::clamp(options.threads, 1, kMaxThreads);
    const std::string cardFile = options.workDir + "/soak-card.bin";
    const rfenc::emu::Card startCard = StartingCard(rng);
    std::string error;
    if (!rfenc::emu::SaveCardFile(cardFile, startCard, &error)) {
        report.violations.push_back("cannot write the card image: " + error);
        return report;
    }
    const double pairRate = options.pairRate < 0 ? options.faultRate : options.pairRate;
    CyclePlan plan;
    std::string faults;
    if (threads == 1) {
        plan = PlanCycles(rng, options.library, options.cycles, options.faultRate, pairRate);
        faults = plan.faults;
        report.faultsPlanned = plan.faultCount;
        report.latePairsPlanned = plan.latePairs;
    } else {
        faults = PlanThreadFaults(
            rng, options.library,
            options.cycles * kRepliesPerThreadCycle * static_cast<unsigned>(threads),
            options.faultRate, pairRate, &report.faultsPlanned, &report.latePairsPlanned);
    }

    // The emulator the library will reach: the serial encoder on a pty in this process, or the
    // D2XX driver library that pendrel loads.
    std::unique_ptr<rfenc::emu::SerialEncoderEmulator> serial;
    if (options.library == Library::kCorvex) {
        serial = std::make_unique<rfenc::emu::SerialEncoderEmulator>(
            rfenc::emu::SerialEmulatorOptions{.faults = faults, .pacing = options.pacing});
        if (!serial->Start(&error)) {
            report.violations.push_back("cannot start the emulator: " + error);
            return report;
        }
        serial->SetCard(startCard);
        setenv("RFENC_COM1", serial->SlavePath().c_str(), 1);
    } else {
        setenv("RFENC_D2XX", options.d2xxPath.c_str(), 1);
        setenv("RFENC_EMU_CARD", cardFile.c_str(), 1);
        setenv("RFENC_EMU_FAULTS", faults.c_str(), 1);
        setenv("RFENC_EMU_PACING", options.pacing ? "1" : "0", 1);
        unsetenv("RFENC_EMU_NO_CARD");
    }

    auto api = EncoderApi::Load(options.library, options.libraryPath, &error);
    if (!api || !api->Open()) {
        report.violations.push_back("cannot open the encoder: " + (api ? "rf_init gave 0" : error));
        return report;
    }

    Beliefs beliefs;
    for (int block = 0; block < rfenc::emu::kBlocks; ++block) {
        beliefs.Settle(block, AsBlock(startCard.RawBlock(block)));
    }
    Run run(options, *api, beliefs, report);
    run.serial = startCard.SerialNumber();
    const auto trailer = startCard.Read(kSharedTrailer);
    run.trailerViews[kSharedTrailer] = AsBlock(*trailer);
    for (int i = 0; i < 3; ++i) {
        if (threads > 1) {
            run.KeepHistory(kSharedFirstBlock + i, options.cycles + 1);
        }
        run.NoteHistory(kSharedFirstBlock + i, AsBlock(startCard.RawBlock(kSharedFirstBlock + i)));
    }

    const auto started = std::chrono::steady_clock::now();
    long fdsAfterWarmup = 0;
    long rssAfterWarmup = 0;
    // Short runs warm up in their first half.
    const unsigned warmupCycles = std::clamp(options.cycles / 2, 1u, kWarmupCycles);
    auto noteWarmup = [&](unsigned cycle) {
        if (cycle + 1 == warmupCycles) {
            fdsAfterWarmup = OpenDescriptors();
            rssAfterWarmup = ResidentKb();
        }
    };

    if (threads == 1) {
        unsigned failingRun = 0;
        unsigned cleanFailingRun = 0;
        for (unsigned cycle = 0; cycle < options.cycles; ++cycle) {
            // Data blocks outside sector 0, whose block 0 is read-only.
            const int sector = 1 + static_cast<int>(rng() % 15);
            const int first = static_cast<int>(rng() % 3);
            const int second = (first + 1 + static_cast<int>(rng() % 2)) % 3;
            const unsigned failuresBefore = report.failures;
            const CycleKind kind = plan.kinds[cycle];
            if (kind == CycleKind::kSingle) {
                run.WriterCycle(rng, sector * 4 + first);
            } else {
                run.PairCycle(rng, sector * 4 + first, sector * 4 + second,
                              kind == CycleKind::kReopen);
            }
            const bool failed = report.failures != failuresBefore;
            const bool failedClean = failed && !plan.faultNear[cycle];
            report.failedCleanCycles += failedClean ? 1 : 0;
            cleanFailingRun = failedClean ? cleanFailingRun + 1 : 0;
            if (cleanFailingRun == kMaxCleanFailingRun + 1) {
                run.Violation(std::to_string(cleanFailingRun) +
                              " cycles in a row with no fault near them had a failed call (up to "
                              "cycle " +
                              std::to_string(cycle) + "): the link did not come back in step");
            }
            failingRun = failed ? failingRun + 1 : 0;
            report.longestFailingRun = std::max(report.longestFailingRun, failingRun);
            noteWarmup(cycle);
        }
    } else {
        // Writers own one block each of the shared sector; the other threads only read.
        const int writers = std::min(threads, 3);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                std::mt19937_64 own(options.seed * 7919 + static_cast<std::uint64_t>(t));
                for (unsigned cycle = 0; cycle < options.cycles; ++cycle) {
                    if (t < writers) {
                        run.WriterCycle(own, kSharedFirstBlock + t);
                    } else {
                        run.ReaderCycle(own, writers);
                    }
                    if (t == 0) {
                        noteWarmup(cycle);
                    }
                }
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
    }
    report.fdGrowth = OpenDescriptors() - fdsAfterWarmup;
    report.rssGrowthKb = ResidentKb() - rssAfterWarmup;
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report.cycles = options.cycles * static_cast<unsigned>(threads);
    api->Close();

    // The card as the emulator left it must match what the host believes.
    std::optional<rfenc::emu::Card> endCard;
    if (serial) {
        endCard = serial->CardSnapshot();
        serial->Stop();
    } else {
        endCard = rfenc::emu::LoadCardFile(cardFile).card;
    }
    if (!endCard) {
        report.violations.push_back("cannot read the card image at the end");
        return report;
    }
    for (const auto& [block, possible] : beliefs.All()) {
        const Block held = AsBlock(endCard->RawBlock(block));
        if (!possible.contains(held)) {
            report.violations.push_back("block " + std::to_string(block) + " holds " +
                                        BlockText(held) + ", which the host never believed");
        }
    }
    return report;
}

}  // namespace soak
