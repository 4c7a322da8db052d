// SPDX-License-Identifier: MIT
#include "tools/cardkit/run/copy_card.h"

#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/run/block_runner.h"

namespace cardkit {

namespace {

// Per sector its data blocks, then (when asked) its trailer, as a restore writes them.
RunReport WriteCopy(CardSession& session, const CardDump& source, const KeyRing& keys,
                    const CopySettings& settings, std::vector<std::string>* notes,
                    const ProgressFn& progress) {
    return RunBlocks(RestorePlan(settings.includeTrailers), session, progress, [&](int block) {
        if (!IsTrailer(block)) {
            return StepOutcome{session.Write(block, BlockOf(source.image, block)), std::nullopt};
        }
        const int sector = SectorOf(block);
        const KeyCandidate* opened = session.OpenedWith(sector);
        std::string reason;
        const auto trailer =
            CopyTrailer(source, sector, keys, opened, &reason, notes, settings.hints.giveKeyA);
        if (!trailer) {
            return StepOutcome{std::nullopt, reason};
        }
        return WriteTrailer(session, block, *trailer, settings.checkedType, settings.force,
                            settings.hints.forceTrailer);
    });
}

}  // namespace

std::optional<Block> CopyTrailer(const CardDump& source, int sector, const KeyRing& keys,
                                 const KeyCandidate* targetOpener, std::string* reason,
                                 std::vector<std::string>* notes, const std::string& giveKeyA) {
    const auto index = static_cast<std::size_t>(sector);
    if (!source.keyA[index]) {
        return TrailerToWrite(source, sector, keys, targetOpener, reason, notes, giveKeyA);
    }
    // The key A that opened the source: the target becomes the same card.
    KeyRing sourceKeys;
    const KeyOrigin fromSource{"the source card", 0};
    sourceKeys.Add(sector, KeyType::kA, *source.keyA[index], fromSource);
    if (source.keyB[index]) {
        sourceKeys.Add(sector, KeyType::kB, *source.keyB[index], fromSource);
    }
    for (const KeyCandidate& candidate : keys.Candidates(sector, KeyType::kB)) {
        sourceKeys.Add(sector, KeyType::kB, candidate.key, candidate.origin);
    }
    return TrailerToWrite(source, sector, sourceKeys, nullptr, reason, notes, giveKeyA);
}

CopyReport CopyCard(CardLibrary& library, const KeyRing& keys, const SessionSettings& session,
                    const CopySettings& settings, const CopyCallbacks& callbacks) {
    CopyReport report;
    CardSession source(library, keys, session);
    CardSerial sourceSerial;
    if (auto failure = source.Start(&sourceSerial)) {
        report.sourceFailure = std::move(failure);
        report.end = CopyEnd::kSourceFailed;
        return report;
    }
    report.source = DumpCard(source, callbacks.readProgress);
    if (!report.source.Missing().empty()) {
        report.end = CopyEnd::kSourceIncomplete;
        return report;
    }
    if (callbacks.read) {
        callbacks.read(report.source);
    }
    if (settings.includeTrailers) {
        report.problems = CheckImageTrailers(report.source.dump, settings.checkedType);
        if (!report.problems.malformed.empty() ||
            (!report.problems.lockOuts.empty() && !settings.force)) {
            report.end = CopyEnd::kTrailerProblems;
            return report;
        }
    }
    if (callbacks.waiting) {
        callbacks.waiting();
    }
    report.wait = WaitForNewCard(library, {sourceSerial}, settings.poll);
    if (report.wait.end != WaitEnd::kCard) {
        report.end = CopyEnd::kNoTarget;
        return report;
    }
    if (callbacks.target) {
        callbacks.target(report.wait.serial);
    }
    SessionSettings targetSettings = session;
    targetSettings.waitSeconds = 0;  // the copy waited for it
    CardSession target(library, keys, targetSettings);
    CardSerial targetSerial;
    if (auto failure = target.Start(&targetSerial)) {
        report.targetFailure = std::move(failure);
        report.end = CopyEnd::kTargetFailed;
        return report;
    }
    report.target = targetSerial;
    report.written = WriteCopy(target, report.source.dump, keys, settings, &report.notes,
                               callbacks.writeProgress);
    report.end = CopyEnd::kCopied;
    return report;
}

}  // namespace cardkit
