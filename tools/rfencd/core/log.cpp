// SPDX-License-Identifier: MIT
#include "tools/rfencd/core/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace rfencd {

namespace {

std::atomic<LogLevel> gMinimum{LogLevel::kInfo};
std::mutex gSinkMutex;
std::function<void(const std::string&)> gSink;  // guarded by gSinkMutex

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::kDebug:
            return "debug";
        case LogLevel::kInfo:
            return "info";
        case LogLevel::kWarning:
            return "warning";
        case LogLevel::kError:
            return "error";
    }
    return "info";
}

// UTC with milliseconds, as ISO 8601.
std::string TimeNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char full[48];
    std::snprintf(full, sizeof full, "%.*s.%03dZ", static_cast<int>(length), text,
                  static_cast<int>(millis));
    return full;
}

}  // namespace

void Log(LogLevel level, std::string_view event, const Json& fields) {
    if (level < gMinimum.load(std::memory_order_relaxed)) {
        return;
    }
    Json line{{"time", TimeNow()}, {"level", LevelName(level)}, {"event", std::string(event)}};
    if (fields.is_object()) {
        for (const auto& [name, value] : fields.items()) {
            if (!line.contains(name)) {
                line[name] = value;
            }
        }
    }
    // Bytes that are no UTF-8 (a port path, say) are replaced rather than thrown about.
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    const std::lock_guard lock(gSinkMutex);
    if (gSink) {
        gSink(text);
        return;
    }
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void SetLogMinimum(LogLevel minimum) {
    gMinimum.store(minimum, std::memory_order_relaxed);
}

void SetLogSink(std::function<void(const std::string& line)> sink) {
    const std::lock_guard lock(gSinkMutex);
    gSink = std::move(sink);
}

}  // namespace rfencd
