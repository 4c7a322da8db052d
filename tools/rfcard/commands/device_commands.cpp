// SPDX-License-Identifier: MIT
// beep, clock, display, lock and device: the commands on the encoder itself, the lock codes and
// the COM-port device.
#include <cstdio>
#include <ctime>

#include "tools/cardkit/library/encoder_status.h"
#include "tools/cardkit/library/pendrel_library.h"
#include "tools/cardkit/library/result_messages.h"
#include "tools/cardkit/text/hex.h"
#include "tools/rfcard/cli/argument_values.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/commands/commands.h"

namespace rfcard {

namespace {

// Tells a library that lacks the operation before anything is opened.
bool Offered(CommandEnv& env, LibraryKind wanted, Step step, int* code) {
    if (env.library->Kind() == wanted) {
        return true;
    }
    *code = env.output.FailCall(env.library->Kind(), Outcome::NotOffered(step));
    env.output.Note(std::string("use --lib ") + LibraryName(wanted));
    return false;
}

}  // namespace

std::optional<std::string> BeepArguments(const Arguments& arguments, CommandLine* line) {
    if (auto error = WrongCount(line->CommandName(), arguments.size(), 0, 1)) {
        return error;
    }
    if (!arguments.empty()) {
        const auto units = ParseIntInRange(arguments[0], 1, 255);
        if (!units) {
            return "beep length must be a number from 1 to 255 (got " + Quoted(arguments[0]) + ")";
        }
        line->beepUnits = *units;
    }
    return std::nullopt;
}

std::optional<std::string> DisplayArguments(const Arguments& arguments, CommandLine* line) {
    if (auto error = WrongCount(line->CommandName(), arguments.size(), 1, 1)) {
        return error;
    }
    std::string error;
    const auto number = ParseDisplayNumber(arguments[0], &error);
    if (!number) {
        return error;
    }
    line->number = *number;
    return std::nullopt;
}

std::optional<std::string> LockArguments(const Arguments& arguments, CommandLine* line) {
    if (auto error = WrongCount(line->CommandName(), arguments.size(), 1, 1)) {
        return error;
    }
    std::string error;
    const auto code = ParseLockCode(arguments[0], &error);
    if (!code) {
        return error;
    }
    line->lockCode = *code;
    return std::nullopt;
}

std::optional<std::string> DeviceArguments(const Arguments& arguments, CommandLine* line) {
    if (arguments.empty() || (arguments[0] != "get" && arguments[0] != "send")) {
        return std::string(
            "device needs 'get REQUEST REPLY_LENGTH' or 'send HEADER DATA' (see rfcard device "
            "--help)");
    }
    if (auto error = WrongCount(line->CommandName(), arguments.size(), 3, 3)) {
        return error;
    }
    line->deviceSend = arguments[0] == "send";
    std::string error;
    const auto frame =
        ParseFrame(line->deviceSend ? "HEADER" : "REQUEST", arguments[1], false, &error);
    if (!frame) {
        return error;
    }
    line->deviceFrame = *frame;
    if (line->deviceSend) {
        const auto data = ParseFrame("DATA", arguments[2], true, &error);
        if (!data) {
            return error;
        }
        line->deviceData = *data;
        return std::nullopt;
    }
    const auto length = ParseIntInRange(arguments[2], 0, kMaxDeviceFrame);
    if (!length) {
        return "REPLY_LENGTH must be a number from 0 to " + std::to_string(kMaxDeviceFrame) +
               " (got " + Quoted(arguments[2]) + ")";
    }
    line->replyLength = *length;
    return std::nullopt;
}

int RunBeep(CommandEnv& env) {
    if (const int code = OpenEncoder(env); code != kExitOk) {
        return code;
    }
    const Outcome outcome = env.library->Beep(env.line.beepUnits);
    if (!outcome.ok) {
        return env.output.FailCall(env.library->Kind(), outcome);
    }
    env.output.Line("beep sent");
    return kExitOk;
}

int RunClock(CommandEnv& env) {
    int code = kExitOk;
    // pendrel's clock export sets nothing; saying "done" would be false.
    if (!Offered(env, LibraryKind::kCorvex, Step::kClock, &code)) {
        return code;
    }
    if (code = OpenEncoder(env); code != kExitOk) {
        return code;
    }
    // rf_get_status sets the encoder's clock from this PC and then reads the status back, so the
    // clock it shows tells whether the setting took.
    std::string text;
    const Outcome outcome = env.library->Status(&text);
    if (!outcome.ok) {
        return env.output.FailCall(env.library->Kind(), outcome);
    }
    const std::time_t now = std::time(nullptr);
    env.output.Fields().Add("status", text);
    const auto status = DecodeStatus(text);
    if (!status) {
        env.output.Line("clock set; status " + text + " (not in the expected form, not decoded)");
        env.output.Fields().Add("verified", false);
        return kExitOk;
    }
    char firmware[8];
    std::snprintf(firmware, sizeof firmware, "%02X", status->firmware);
    env.output.Line(std::string("firmware: ") + firmware);
    env.output.Line("encoder clock: " + status->ClockText() + " (month-day hour:minute)");
    env.output.Fields().Add("firmware", firmware);
    env.output.Fields().Add("clock", status->ClockText());
    const bool verified = ClockMatches(*status, now);
    env.output.Fields().Add("verified", verified);
    if (!verified) {
        return env.output.Fail(kExitRefused, "the encoder's clock reads back as " +
                                                 status->ClockText() +
                                                 ", not this PC's time: the setting did not take");
    }
    env.output.Line("clock set to this PC's local time and read back");
    return kExitOk;
}

int RunDisplay(CommandEnv& env) {
    int code = kExitOk;
    if (!Offered(env, LibraryKind::kPendrel, Step::kDisplay, &code)) {
        return code;
    }
    if (code = OpenEncoder(env); code != kExitOk) {
        return code;
    }
    const Outcome outcome = env.library->Display(env.line.number);
    if (!outcome.ok) {
        return env.output.FailCall(env.library->Kind(), outcome);
    }
    env.output.Line("display shows " + std::to_string(env.line.number / 100) + "." +
                    (env.line.number % 100 < 10 ? "0" : "") +
                    std::to_string(env.line.number % 100));
    env.output.Fields().Add("number", static_cast<std::int64_t>(env.line.number));
    return kExitOk;
}

int RunLock(CommandEnv& env) {
    int code = kExitOk;
    if (!Offered(env, LibraryKind::kPendrel, Step::kLock, &code)) {
        return code;
    }
    LockCode lockBytes{};
    const Outcome outcome = env.library->Lock(env.line.plainLock, env.line.lockCode, &lockBytes);
    if (!outcome.ok) {
        return env.output.FailCall(env.library->Kind(), outcome);
    }
    const char* how = env.line.plainLock ? "fakaKeyLock" : "cardLock";
    env.output.Line(std::string("lock bytes: ") + ToHex(lockBytes) + " (" + how + ")");
    env.output.Fields().Add("conversion", how);
    env.output.Fields().Add("lock_bytes", ToHex(lockBytes));
    return kExitOk;
}

int RunDevice(CommandEnv& env) {
    int code = kExitOk;
    if (!Offered(env, LibraryKind::kPendrel, Step::kComOpen, &code)) {
        return code;
    }
    const CommandLine& line = env.line;
    if (line.port > kHighestDevicePort) {
        // initC would quietly open COM1 for any other number.
        return env.output.Fail(kExitUsage, "the COM-port device is on COM1 to COM6; --port " +
                                               std::to_string(line.port) + " is out of range");
    }
    if (line.deviceSend && line.deviceFrame.size() > 1 &&
        line.deviceFrame[1] == kFixedBlockHeader && line.deviceData.size() != kFixedBlockLength) {
        // After this header byte the library always sends 10 data bytes.
        return env.output.Fail(kExitUsage,
                               "header byte 2 is C5: the data block must be exactly 10 bytes");
    }
    CardLibrary& lib = *env.library;
    if (const Outcome opened = lib.ComOpen(line.port - 1); !opened.ok) {
        return env.output.FailCall(lib.Kind(), opened);
    }
    env.output.Fields().Add("port", "COM" + std::to_string(line.port));
    if (!line.deviceSend) {
        std::vector<std::uint8_t> reply;
        const Outcome outcome = lib.ComGet(line.deviceFrame, line.replyLength, &reply);
        if (!outcome.ok) {
            return env.output.FailCall(lib.Kind(), outcome);
        }
        env.output.Line("reply: " + (reply.empty() ? std::string("(none asked)") : ToHex(reply)));
        env.output.Fields().Add("reply", ToHex(reply));
        return kExitOk;
    }
    std::vector<std::uint8_t> answer;
    const Outcome outcome = lib.ComSend(line.deviceFrame, line.deviceData, &answer);
    if (!outcome.ok) {
        if (!answer.empty()) {
            env.output.Fields().Add("answer", ToHex(answer));
        }
        return env.output.FailCall(lib.Kind(), outcome);
    }
    env.output.Line(answer.empty() ? "header sent (no data block)"
                                   : "sent; the device acknowledged (" + ToHex(answer) + ")");
    env.output.Fields().Add("answer", ToHex(answer));
    return kExitOk;
}

}  // namespace rfcard
