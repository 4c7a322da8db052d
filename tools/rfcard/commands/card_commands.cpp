// SPDX-License-Identifier: MIT
// info, card, read and write: the commands on the encoder and one block of its card.
#include <cstdio>

#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/card/card_image.h"
#include "tools/cardkit/library/result_messages.h"
#include "tools/cardkit/text/hex.h"
#include "tools/rfcard/cli/argument_values.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/commands/card_run.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/commands/commands.h"
#include "tools/rfcard/commands/confirmation.h"
#include "tools/rfcard/system/port_report.h"

namespace rfcard {

namespace {

std::string SerialText(const CardSerial& serial) {
    return ToHex(serial.bytes);
}

}  // namespace

int RunInfo(CommandEnv& env) {
    // Only reads: corvex's status query would set the encoder's clock, so it is `clock`'s.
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
    CardSerial serial;
    const Outcome detected = lib.DetectCard(&serial);
    if (detected.ok) {
        env.output.Line("card: " + SerialText(serial));
        env.output.Fields().Add("card", SerialText(serial));
    } else {
        env.output.Line("card: " + DescribeOutcome(lib.Kind(), detected).message);
        env.output.Fields().AddNull("card");
    }
    if (lib.Kind() == LibraryKind::kCorvex) {
        env.output.Line(
            "status: not read (the library's status query also sets the encoder's clock; "
            "`rfcard clock` sets it and shows the status)");
    } else {
        env.output.Line("status: the pendrel library has no status query");
    }
    return kExitOk;
}

int RunCard(CommandEnv& env) {
    CardRun run(env);  // detection needs no keys
    if (const int code = run.Start(); code != kExitOk) {
        return code;
    }
    const CardSerial serial = *run.Session().Serial();
    char value[16];
    std::snprintf(value, sizeof value, "0x%08X", serial.value);
    env.output.Line("card serial: " + SerialText(serial) + " (library value " + value + ")");
    env.output.Fields().Add("serial", SerialText(serial));
    env.output.Fields().Add("serial_value", static_cast<std::int64_t>(serial.value));
    return kExitOk;
}

namespace {

// BLOCK first, of `count` arguments.
std::optional<std::string> TakeBlock(const Arguments& arguments, std::size_t count,
                                     CommandLine* line) {
    if (auto error = WrongCount(line->CommandName(), arguments.size(), count, count)) {
        return error;
    }
    std::string error;
    const auto block = ParseBlockNumber(arguments[0], &error);
    if (!block) {
        return error;
    }
    line->block = *block;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadArguments(const Arguments& arguments, CommandLine* line) {
    return TakeBlock(arguments, 1, line);
}

std::optional<std::string> WriteArguments(const Arguments& arguments, CommandLine* line) {
    if (auto error = TakeBlock(arguments, 2, line)) {
        return error;
    }
    std::string error;
    if (line->block == 0) {
        return std::string("block 0 holds the serial number and maker data and is never written");
    }
    if (IsTrailer(line->block) && !line->includeTrailers) {
        return "block " + std::to_string(line->block) +
               " is a sector trailer (keys and access bits); writing it needs --include-trailers";
    }
    const auto data = ParseBlockHex(arguments[1], &error);
    if (!data) {
        return error;
    }
    line->data = *data;
    if (IsTrailer(line->block)) {
        // Checked before anything is loaded or sent.
        const TrailerVerdict verdict = CheckTrailer(line->data, line->keyType);
        const std::string where = "block " + std::to_string(line->block) + " (trailer of sector " +
                                  std::to_string(SectorOf(line->block)) + "): ";
        if (verdict.malformed) {
            return where + *verdict.malformed + "; not written";
        }
        if (verdict.lockOut && !line->force) {
            return where + "warning: " + *verdict.lockOut +
                   ". This can lock you out of the sector for good; not written (--force writes "
                   "it anyway)";
        }
    }
    return std::nullopt;
}

int RunRead(CommandEnv& env) {
    CardRun run(env);
    if (const int code = run.LoadKeysAndStart(); code != kExitOk) {
        return code;
    }
    Block data{};
    if (const auto failure = run.Session().Read(env.line.block, &data)) {
        return FailBlock(env, *failure);
    }
    const bool trailer = IsTrailer(env.line.block);
    const std::string shown = ViewHex(data, trailer, env.line.showKeys);
    env.output.Line("block " + std::to_string(env.line.block) + ": " + shown +
                    (trailer && !env.line.showKeys ? "  (trailer: keys hidden; --show-keys)" : ""));
    env.output.Fields().Add("block", env.line.block);
    env.output.Fields().Add("data", shown);
    env.output.Fields().Add("attempts", run.Session().LastAttempts());
    return kExitOk;
}

int RunWrite(CommandEnv& env) {
    if (IsTrailer(env.line.block)) {
        const int code =
            Confirm(env, "write of block " + std::to_string(env.line.block) + " replaces sector " +
                             std::to_string(SectorOf(env.line.block)) +
                             "'s keys and access bits; keys that are lost lock you "
                             "out of the sector");
        if (code != kExitOk) {
            return code;
        }
    }
    CardRun run(env);
    if (const int code = run.LoadKeys(); code != kExitOk) {
        return code;
    }
    std::optional<KeyType> onlyType;
    if (IsTrailer(env.line.block)) {
        // The trailer was checked for --key-type's type (A by default): only that type writes
        // it, or, with no key of it known, key B after the same check.
        const int sector = SectorOf(env.line.block);
        onlyType = env.line.keyType;
        if (!env.line.keyTypeGiven && run.Keys().First(sector, KeyType::kA) == nullptr) {
            onlyType = KeyType::kB;
            const auto lockOut = CheckTrailer(env.line.data, KeyType::kB).lockOut;
            if (lockOut && !env.line.force) {
                return env.output.Fail(
                    kExitUsage, "block " + std::to_string(env.line.block) + " (trailer of sector " +
                                    std::to_string(sector) + "): warning: " + *lockOut +
                                    "; not written (--force "
                                    "writes it anyway)");
            }
        }
    }
    if (const int code = run.Start(onlyType); code != kExitOk) {
        return code;
    }
    if (const auto failure = run.Session().Write(env.line.block, env.line.data)) {
        return FailBlock(env, *failure);
    }
    // The data is not echoed: a trailer carries keys.
    const int attempts = run.Session().LastAttempts();
    env.output.Line("block " + std::to_string(env.line.block) + " written and verified" +
                    (attempts > 1 ? " (after " + std::to_string(attempts - 1) + " retr" +
                                        (attempts == 2 ? "y)" : "ies)")
                                  : std::string()));
    env.output.Fields().Add("block", env.line.block);
    env.output.Fields().Add("verified", true);
    env.output.Fields().Add("attempts", attempts);
    return kExitOk;
}

}  // namespace rfcard
