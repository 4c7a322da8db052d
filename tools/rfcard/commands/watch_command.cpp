// SPDX-License-Identifier: MIT
// watch: a line per card placed on the encoder and removed from it, until interrupted.
#include <ctime>

#include "tools/cardkit/library/result_messages.h"
#include "tools/cardkit/run/card_wait.h"
#include "tools/cardkit/text/hex.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/cli/stop_signals.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/commands/commands.h"

namespace rfcard {

namespace {

// Local time as ISO 8601 with milliseconds and the offset: 2026-12-17T10:31:05.123+01:00.
std::string TimeText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[32];
    char zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);  // +0100
    const std::string offset(zone);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%s:%s", date, static_cast<int>(millis),
                  offset.substr(0, 3).c_str(), offset.substr(3).c_str());
    return text;
}

}  // namespace

int RunWatch(CommandEnv& env) {
    const StopOnSignals stop;  // from the start: a Ctrl-C never leaves the encoder open
    if (const int code = OpenEncoder(env); code != kExitOk) {
        return code;
    }
    env.output.StreamLines();
    env.output.Note("watching for cards on the encoder; Ctrl-C stops");
    CardPoll poll;
    poll.stopRequested = [&stop] { return stop.Requested(); };
    const WatchEnd end = WatchCards(*env.library, poll, [&](const CardEvent& event) {
        const char* kind = event.kind == CardEventKind::kPlaced ? "placed" : "removed";
        const std::string serial = ToHex(event.serial.bytes);
        const std::string time = TimeText(event.when);
        env.output.Line(time + " " + kind + " " + serial);
        JsonObject line;
        line.Add("event", kind).Add("serial", serial).Add("time", time);
        env.output.JsonLine(line);
    });
    env.encoder->Close();
    env.output.Fields().Add("cards_placed", end.placed);
    if (end.stopped) {
        env.output.Fields().Add("stopped_by", stop.SignalName());
        env.output.Note(std::string("watch: stopped by ") + stop.SignalName() + "; " +
                        std::to_string(end.placed) + " card" + (end.placed == 1 ? "" : "s") +
                        " placed");
        return kExitOk;
    }
    return env.output.FailCall(env.library->Kind(), *end.failure);
}

}  // namespace rfcard
