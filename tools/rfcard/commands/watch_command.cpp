// SPDX-License-Identifier: MIT
// watch: a line per card placed on the encoder and removed from it, until interrupted.
#include <chrono>
#include <cstdint>
#include <cstdio>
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

// A broken-down time read as if it were UTC, in seconds since the epoch.
std::int64_t AsIfUtc(const std::tm& t) {
    namespace chrono = std::chrono;
    const chrono::sys_days date = chrono::year{t.tm_year + 1900} /
                                  chrono::month{static_cast<unsigned>(t.tm_mon + 1)} /
                                  chrono::day{static_cast<unsigned>(t.tm_mday)};
    return chrono::duration_cast<chrono::seconds>(date.time_since_epoch()).count() +
           t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

// Local time as ISO 8601 with milliseconds and the offset: 2026-12-17T10:31:05.123+01:00. The
// offset is worked out from local and UTC time, as strftime's %z is not the same everywhere.
std::string TimeText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    std::tm local{};
    std::tm utc{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
    gmtime_s(&utc, &seconds);
#else
    localtime_r(&seconds, &local);
    gmtime_r(&seconds, &utc);
#endif
    const std::int64_t offsetMinutes = (AsIfUtc(local) - AsIfUtc(utc)) / 60;
    const std::int64_t magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%c%02d:%02d", date, static_cast<int>(millis),
                  offsetMinutes < 0 ? '-' : '+', static_cast<int>(magnitude / 60),
                  static_cast<int>(magnitude % 60));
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
