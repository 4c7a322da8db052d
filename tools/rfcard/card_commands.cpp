// info, card, read, write, dump and restore: the commands that work on the encoder and its card.
#include <cstdlib>
#include <sstream>

#include "tools/rfcard/card_image.h"
#include "tools/rfcard/command_context.h"
#include "tools/rfcard/dump_restore.h"
#include "tools/rfcard/exit_codes.h"
#include "tools/rfcard/hex.h"
#include "tools/rfcard/key_source.h"
#include "tools/rfcard/port_report.h"
#include "tools/rfcard/progress.h"
#include "tools/rfcard/result_messages.h"
#include "tools/rfcard/session.h"

namespace rfcard {

namespace {

std::string BlockList(const std::vector<int>& blocks) {
    // Runs of consecutive blocks as "a-b".
    std::string text;
    for (std::size_t i = 0; i < blocks.size();) {
        std::size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) {
            ++j;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(blocks[i]);
        if (j > i) {
            text += "-" + std::to_string(blocks[j]);
        }
        i = j + 1;
    }
    return text;
}

std::string SerialText(const CardSerial& serial) {
    return ToHex(serial.bytes);
}

// Loads the keys and opens the encoder: the common start of the commands on blocks.
int StartBlockCommand(CommandEnv& env, std::optional<SectorKeys>* keys) {
    std::string error;
    *keys = LoadKeys(env.line.keyFile, env.run.getEnv, &error);
    if (!*keys) {
        return env.output.Fail(kExitUsage, error);
    }
    return OpenEncoder(env);
}

ProgressFn DrawOn(ProgressBar& bar) {
    return [&bar](int done, int total) { bar.Update(done, total); };
}

bool ProgressWanted(const CommandEnv& env) {
    return env.run.progressOnTerminal && !env.line.json;
}

}  // namespace

int RunInfo(CommandEnv& env) {
    CardLibrary& lib = *env.library;
    env.output.Line(std::string("library: ") + LibraryName(lib.Kind()) + " (" + env.libraryPath +
                    ")");
    env.output.Fields().Add("library_path", env.libraryPath);
    if (lib.Kind() == LibraryKind::kCorvex) {
        const PortResolution port = ResolvePort(env.line.port, SystemPortSources());
        env.output.Line("port: COM" + std::to_string(env.line.port) + " -> " +
                        port.path.value_or("(unresolvable)"));
        env.output.Fields().Add("port", "COM" + std::to_string(env.line.port));
    }
    if (const int code = OpenEncoder(env); code != kExitOk) {
        return code;
    }
    env.output.Line("encoder: open");
    std::string status;
    const Outcome outcome = lib.Status(&status);
    if (outcome.notOffered) {
        env.output.Line("status: not offered by this library");
        env.output.Fields().AddNull("status");
        return kExitOk;
    }
    if (!outcome.ok) {
        return env.output.FailCall(lib.Kind(), outcome);
    }
    env.output.Line("status: " + status + " (the encoder's clock was set to this PC's time)");
    env.output.Fields().Add("status", status);
    return kExitOk;
}

int RunCard(CommandEnv& env) {
    if (const int code = OpenEncoder(env); code != kExitOk) {
        return code;
    }
    CardSerial serial;
    const Outcome outcome = env.library->DetectCard(&serial);
    if (!outcome.ok) {
        return env.output.FailCall(env.library->Kind(), outcome);
    }
    char value[16];
    std::snprintf(value, sizeof value, "0x%08X", serial.value);
    env.output.Line("card serial: " + SerialText(serial) + " (library value " + value + ")");
    env.output.Fields().Add("serial", SerialText(serial));
    env.output.Fields().Add("serial_value", static_cast<std::int64_t>(serial.value));
    return kExitOk;
}

int RunRead(CommandEnv& env) {
    std::optional<SectorKeys> keys;
    if (const int code = StartBlockCommand(env, &keys); code != kExitOk) {
        return code;
    }
    CardSession session(*env.library, *keys, env.line.keyType);
    Block data{};
    const Outcome outcome = session.Read(env.line.block, &data);
    if (!outcome.ok) {
        return env.output.FailCall(env.library->Kind(), outcome);
    }
    env.output.Line("block " + std::to_string(env.line.block) + ": " + ToHex(data));
    env.output.Fields().Add("block", env.line.block);
    env.output.Fields().Add("data", ToHex(data));
    return kExitOk;
}

int RunWrite(CommandEnv& env) {
    std::optional<SectorKeys> keys;
    if (const int code = StartBlockCommand(env, &keys); code != kExitOk) {
        return code;
    }
    CardSession session(*env.library, *keys, env.line.keyType);
    const Outcome outcome = session.Write(env.line.block, env.line.data);
    if (!outcome.ok) {
        return env.output.FailCall(env.library->Kind(), outcome);
    }
    // The data is not echoed: a trailer carries keys.
    env.output.Line("block " + std::to_string(env.line.block) + " written");
    env.output.Fields().Add("block", env.line.block);
    return kExitOk;
}

int RunDump(CommandEnv& env) {
    std::optional<SectorKeys> keys;
    if (const int code = StartBlockCommand(env, &keys); code != kExitOk) {
        return code;
    }
    CardSession session(*env.library, *keys, env.line.keyType);
    DumpResult result;
    {
        ProgressBar bar(stderr, ProgressWanted(env), "dump   ");
        result = DumpCard(session, env.library->Kind(), DrawOn(bar));
    }
    if (result.BlocksRead() == 0) {
        return env.output.FailCall(env.library->Kind(), result.firstFailure->outcome);
    }
    const bool complete = result.missing.empty();
    const std::string file = complete ? env.line.file : env.line.file + ".partial";
    std::string error;
    if (!WriteImageFile(file, result.image, &error)) {
        return env.output.Fail(kExitFileError, error);
    }
    if (session.Serial()) {
        env.output.Line("card serial: " + SerialText(*session.Serial()));
        env.output.Fields().Add("serial", SerialText(*session.Serial()));
    }
    std::string view = HexView(result.image, result.present);
    view.pop_back();  // Line() ends the line
    env.output.Line(view);
    std::vector<std::string> blocks;
    for (int b = 0; b < kBlocks; ++b) {
        blocks.push_back(result.present[static_cast<std::size_t>(b)]
                             ? ToHex(BlockOf(result.image, b))
                             : std::string());
    }
    env.output.Fields().Add("file", file);
    env.output.Fields().Add("blocks_read", result.BlocksRead());
    env.output.Fields().Add("missing", result.missing);
    env.output.Fields().AddStrings("blocks", blocks);
    if (complete) {
        env.output.Line("dump: all 64 blocks read, image written to " + file);
        return kExitOk;
    }
    env.output.Line("dump: " + std::to_string(result.BlocksRead()) + " of 64 blocks read; " +
                    "partial image written to " + file + " (missing blocks as zeros); " +
                    env.line.file + " left as it was");
    env.output.Line("missing blocks: " + BlockList(result.missing));
    const BlockFailure& failure = *result.firstFailure;
    env.output.FailCall(env.library->Kind(), failure.outcome);
    return env.output.Fail(kExitPartial, "dump incomplete: first failure at block " +
                                             std::to_string(failure.block) + "; missing blocks " +
                                             BlockList(result.missing));
}

int RunRestore(CommandEnv& env) {
    std::string error;
    const auto image = ReadImageFile(env.line.file, &error);
    if (!image) {
        return env.output.Fail(kExitFileError, error);
    }
    std::optional<SectorKeys> keys;
    if (const int code = StartBlockCommand(env, &keys); code != kExitOk) {
        return code;
    }
    CardSession session(*env.library, *keys, env.line.keyType);
    RestoreResult result;
    {
        ProgressBar bar(stderr, ProgressWanted(env), "restore");
        result = RestoreCard(session, env.library->Kind(), *image, env.line.includeTrailers,
                             DrawOn(bar));
    }
    std::vector<int> skipped{0};
    if (!env.line.includeTrailers) {
        for (int s = 0; s < kSectors; ++s) {
            skipped.push_back(s * kBlocksPerSector + kBlocksPerSector - 1);
        }
    }
    env.output.Fields().Add("file", env.line.file);
    env.output.Fields().Add("written", result.written);
    env.output.Fields().Add("not_written", result.notWritten);
    env.output.Fields().Add("skipped", skipped);
    env.output.Line(
        "restore: " + std::to_string(result.written.size()) + " blocks written from " +
        env.line.file + "; never written: block 0" +
        (env.line.includeTrailers ? "" : "; trailers skipped (use --include-trailers)"));
    if (!result.firstFailure) {
        return kExitOk;
    }
    env.output.Line("not written: " + BlockList(result.notWritten));
    const int code = env.output.FailCall(env.library->Kind(), result.firstFailure->outcome);
    if (result.written.empty()) {
        return code;
    }
    return env.output.Fail(kExitPartial, "restore incomplete: first failure at block " +
                                             std::to_string(result.firstFailure->block) +
                                             "; not written " + BlockList(result.notWritten));
}

}  // namespace rfcard
