// SPDX-License-Identifier: MIT
// dump and restore: the whole card into a file and back.
#include <array>
#include <ostream>

#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/card/dump_formats.h"
#include "tools/cardkit/run/serial_check.h"
#include "tools/cardkit/text/file_io.h"
#include "tools/cardkit/text/hex.h"
#include "tools/cardkit/text/values.h"
#include "tools/rfcard/cli/argument_values.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/commands/access_view.h"
#include "tools/rfcard/commands/card_run.h"
#include "tools/rfcard/commands/card_view.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/commands/commands.h"
#include "tools/rfcard/commands/confirmation.h"
#include "tools/rfcard/system/terminal.h"

namespace rfcard {

namespace {

bool ToStandardOutput(const std::string& file) {
    return file == kStandardStream;
}

// "sectors 0-3, 5: TEXT" lines for runs of sectors that share a text ("" for none).
std::vector<std::string> BySector(const std::array<std::string, kSectors>& texts) {
    std::vector<std::string> lines;
    std::vector<bool> done(kSectors, false);
    for (int s = 0; s < kSectors; ++s) {
        if (done[static_cast<std::size_t>(s)] || texts[static_cast<std::size_t>(s)].empty()) {
            continue;
        }
        std::vector<int> same;
        for (int t = s; t < kSectors; ++t) {
            if (texts[static_cast<std::size_t>(t)] == texts[static_cast<std::size_t>(s)]) {
                same.push_back(t);
                done[static_cast<std::size_t>(t)] = true;
            }
        }
        lines.push_back(std::string(same.size() > 1 ? "sectors " : "sector ") + BlockList(same) +
                        ": " + texts[static_cast<std::size_t>(s)]);
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += (text.empty() ? "" : "\n  ") + line;
    }
    return text;
}

// The access conditions of each sector whose trailer was read.
void ShowAccess(CommandEnv& env, const CardDump& dump) {
    JsonObject perSector;
    std::array<std::string, kSectors> texts{};
    for (int sector = 0; sector < kSectors; ++sector) {
        const int trailer = sector * kBlocksPerSector + kBlocksPerSector - 1;
        if (!dump.present[static_cast<std::size_t>(trailer)]) {
            continue;
        }
        const AccessBytes bytes = AccessBytesOf(BlockOf(dump.image, trailer));
        std::string error;
        const auto bits = DecodeAccessBytes(bytes, &error);
        auto& text = texts[static_cast<std::size_t>(sector)];
        if (!bits) {
            text = ToHex(bytes) + " MALFORMED (inverted copies do not match)";
            JsonObject bad;
            bad.Add("access_bytes", ToHex(bytes)).Add("malformed", true);
            perSector.Add(std::to_string(sector), bad);
            continue;
        }
        text = ToHex(bytes) + " " + AccessSummary(*bits);
        perSector.Add(std::to_string(sector), AccessJson(bytes, *bits));
    }
    for (const std::string& line : BySector(texts)) {
        env.output.Line("access " + line);
    }
    env.output.Fields().Add("access", perSector);
}

// Which key opened each sector (by where it came from, never the key).
void ShowKeysUsed(CommandEnv& env, CardSession& session) {
    JsonObject perSector;
    std::array<std::string, kSectors> texts{};
    for (int sector = 0; sector < kSectors; ++sector) {
        if (const KeyCandidate* opened = session.OpenedWith(sector)) {
            texts[static_cast<std::size_t>(sector)] = opened->Text();
            perSector.Add(std::to_string(sector), opened->Text());
        }
    }
    for (const std::string& line : BySector(texts)) {
        env.output.Line("opened " + line);
    }
    env.output.Fields().Add("opened_with", perSector);
}

}  // namespace

std::optional<std::string> FileArgument(const Arguments& arguments, CommandLine* line) {
    if (auto error = WrongCount(line->CommandName(), arguments.size(), 1, 1)) {
        return error;
    }
    if (arguments[0].empty()) {
        return std::string("FILE must not be empty");
    }
    line->file = arguments[0];
    return std::nullopt;
}

int RunDump(CommandEnv& env) {
    const std::string& file = env.line.file;
    const DumpFormat format = DumpFormatFor(file, env.line.format);
    const bool toStdout = ToStandardOutput(file);
    if (toStdout) {
        if (env.line.json) {
            return env.output.Fail(kExitUsage,
                                   "dump - writes the image to standard output, which --json "
                                   "needs for itself");
        }
        if (format == DumpFormat::kRaw && StandardOutputIsTerminal()) {
            return env.output.Fail(kExitUsage,
                                   "not writing a binary image to a terminal: redirect standard "
                                   "output, or use --format eml");
        }
        env.output.LinesToStderr();
    } else if (const auto problem = OutputPathProblem(file)) {
        return env.output.Fail(kExitFileError, *problem);  // before the card is read
    }
    CardRun run(env);
    if (const int code = run.LoadKeysAndStart(); code != kExitOk) {
        return code;
    }
    DumpResult result;
    {
        ProgressBar bar(stderr, ProgressWanted(env), "dump   ");
        result = DumpCard(run.Session(), DrawOn(bar));
    }
    if (result.BlocksRead() == 0) {
        return FailBlock(env, *result.report.FirstFailure());
    }
    const std::vector<int> missing = result.Missing();
    const bool complete = missing.empty();
    const std::string target = toStdout   ? std::string("standard output")
                               : complete ? file
                                          : file + ".partial";
    if (toStdout) {
        const std::string content = EncodeDump(result.dump, format);
        env.run.out.write(content.data(), static_cast<std::streamsize>(content.size()));
        env.run.out.flush();
        if (!env.run.out) {
            return env.output.Fail(kExitFileError, "cannot write the image to standard output");
        }
    } else if (std::string error; !WriteDumpFile(target, result.dump, format, &error)) {
        return env.output.Fail(kExitFileError, error);
    }
    if (result.dump.serial) {
        env.output.Line("card serial: " + ToHex(*result.dump.serial));
        env.output.Fields().Add("serial", ToHex(*result.dump.serial));
    }
    if (!toStdout) {
        std::string view = HexView(result.dump.image, result.dump.present, env.line.showKeys);
        view.pop_back();  // Line() ends the line
        env.output.Line(view);
    }
    ShowAccess(env, result.dump);
    ShowKeysUsed(env, run.Session());
    ReportBlocks(env, result.report, "read");
    std::vector<std::string> blocks;
    for (int b = 0; b < kBlocks; ++b) {
        blocks.push_back(
            result.dump.present[static_cast<std::size_t>(b)]
                ? ViewHex(BlockOf(result.dump.image, b), IsTrailer(b), env.line.showKeys)
                : std::string());
    }
    env.output.Fields().Add("file", toStdout ? std::string("-") : target);
    env.output.Fields().Add("format", DumpFormatName(format));
    env.output.Fields().Add("blocks_read", result.BlocksRead());
    env.output.Fields().Add("missing", missing);
    env.output.Fields().Add("retried", result.report.Retried());
    env.output.Fields().Add("keys_shown", env.line.showKeys);
    env.output.Fields().AddStrings("blocks", blocks);
    const std::string formatText = std::string(" (") + DumpFormatName(format) + ")";
    if (complete) {
        env.output.Line("dump: all 64 blocks read, image written to " + target + formatText +
                        (env.line.showKeys || toStdout
                             ? ""
                             : "; keys are hidden in this view, not in the file"));
        return kExitOk;
    }
    env.output.Line("dump: " + std::to_string(result.BlocksRead()) + " of 64 blocks read; " +
                    "partial image written to " + target + formatText +
                    " (missing blocks as zeros)" +
                    (toStdout ? std::string() : "; " + file + " left as it was"));
    env.output.Line("missing blocks: " + BlockList(missing));
    const BlockFailure& failure = *result.report.FirstFailure();
    FailBlock(env, failure);
    return env.output.Fail(kExitPartial, "dump incomplete: first failure at block " +
                                             std::to_string(failure.block) + "; missing blocks " +
                                             BlockList(missing));
}

int RunRestore(CommandEnv& env) {
    const CommandLine& line = env.line;
    std::string error;
    const auto image = ReadDumpFile(line.file, line.format, &error);
    if (!image) {
        return env.output.Fail(kExitFileError, error);
    }
    if (line.includeTrailers) {
        // Every trailer is checked before anything is sent.
        const TrailerProblems problems = CheckImageTrailers(*image, line.keyType);
        if (!problems.malformed.empty()) {
            return env.output.Fail(kExitUsage,
                                   "nothing written: the image holds malformed "
                                   "access bytes:\n  " +
                                       Joined(problems.malformed));
        }
        if (!problems.lockOuts.empty() && !line.force) {
            return env.output.Fail(kExitUsage,
                                   "nothing written: warning: these trailers can lock you out "
                                   "for good (--force writes them anyway):\n  " +
                                       Joined(problems.lockOuts));
        }
        const int code = Confirm(env,
                                 "restore --include-trailers writes the image's keys and access "
                                 "bits into the card's trailers; keys that are not the card's "
                                 "lock you out of a sector");
        if (code != kExitOk) {
            return code;
        }
    }
    CardRun run(env);
    if (const int code = run.LoadKeysAndStart(); code != kExitOk) {
        return code;
    }
    // A dump of another card is written all the same (block 0 is never written), and said so.
    const CardSerial onEncoder = *run.Session().Serial();
    env.output.Fields().Add("card_serial", ToHex(onEncoder.bytes));
    if (const auto imageSerial = ImageSerial(*image)) {
        env.output.Fields().Add("image_serial", ToHex(*imageSerial));
    }
    if (const auto mismatch = CompareSerial(*image, onEncoder)) {
        env.output.Line("restore: the image is of card " + ToHex(mismatch->image) +
                        "; the card on the encoder is " + ToHex(mismatch->card) +
                        " (it keeps its own serial: block 0 is never written)");
        env.output.Fields().Add("serial_matches", false);
    } else {
        env.output.Fields().Add("serial_matches", true);
    }
    RunReport report;
    std::vector<std::string> trailerNotes;
    {
        ProgressBar bar(stderr, ProgressWanted(env), "restore");
        const RestoreSettings settings{line.includeTrailers, line.force, line.keyType};
        report =
            RestoreCard(run.Session(), *image, run.Keys(), settings, &trailerNotes, DrawOn(bar));
    }
    const std::vector<int> written = report.Blocks(BlockState::kDone);
    const std::vector<int> notWritten = NotDone(report);
    std::vector<int> skipped{0};
    if (!line.includeTrailers) {
        for (int s = 0; s < kSectors; ++s) {
            skipped.push_back(s * kBlocksPerSector + kBlocksPerSector - 1);
        }
    }
    for (const std::string& note : trailerNotes) {
        env.output.Line(note);
    }
    ReportBlocks(env, report, "written");
    env.output.Fields().Add("file", line.file);
    env.output.Fields().Add("written", written);
    env.output.Fields().Add("not_written", notWritten);
    env.output.Fields().Add("skipped", skipped);
    env.output.Fields().Add("retried", report.Retried());
    env.output.Fields().AddStrings("trailer_keys", trailerNotes);
    const std::string source =
        line.file == kStandardStream ? std::string("standard input") : line.file;
    env.output.Line("restore: " + std::to_string(written.size()) +
                    " blocks written and verified from " + source + "; never written: block 0" +
                    (line.includeTrailers ? "" : "; trailers skipped (use --include-trailers)"));
    return EndWriteRun(env, report, "restore", /*nameFirstFailure=*/true);
}

}  // namespace rfcard
