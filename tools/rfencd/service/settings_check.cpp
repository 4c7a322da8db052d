// SPDX-License-Identifier: MIT
#include "tools/rfencd/service/settings_check.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "tools/cardkit/card/card_template.h"
#include "tools/cardkit/library/library_binding.h"

namespace rfencd {

namespace {

// The COM ports corvex opens (rf_init: COM1 to COM10).
constexpr int kHighestSerialPort = 10;
constexpr int kMostRetries = 10;
constexpr std::size_t kMostQueued = 1000;
constexpr Milliseconds kShortestPoll{10};

std::optional<std::string> CheckLimits(const ServiceSettings& s) {
    if (s.queueLimit < 1 || s.queueLimit > kMostQueued) {
        return "queue limit " + std::to_string(s.queueLimit) + ": must be from 1 to " +
               std::to_string(kMostQueued);
    }
    if (s.defaultDeadline.count() < 1 || s.defaultDeadline > s.maxDeadline) {
        return "default deadline " + std::to_string(s.defaultDeadline.count()) +
               " ms: must be at least 1 ms and at most the longest deadline (" +
               std::to_string(s.maxDeadline.count()) + " ms)";
    }
    if (s.maxLease.count() < 1) {
        return "longest lease: must be at least 1 ms";
    }
    if (s.cardPoll < kShortestPoll) {
        return "card poll " + std::to_string(s.cardPoll.count()) + " ms: must be at least " +
               std::to_string(kShortestPoll.count()) + " ms";
    }
    if (s.reconnectMin.count() < 1 || s.reconnectMin > s.reconnectMax) {
        return "reconnect back-off " + std::to_string(s.reconnectMin.count()) + " to " +
               std::to_string(s.reconnectMax.count()) +
               " ms: the shortest must be at least 1 ms and at most the longest";
    }
    if (s.retries < 0 || s.retries > kMostRetries) {
        return "retries " + std::to_string(s.retries) + ": must be from 0 to " +
               std::to_string(kMostRetries);
    }
    return std::nullopt;
}

std::optional<std::string> CheckEncoder(const EncoderSettings& e) {
    if (!cardkit::IsKeyName(e.name)) {
        return std::string("an encoder's name must be ") + cardkit::kKeyNameRule;
    }
    const std::string where = "encoder '" + e.name + "': ";
    if (e.library.empty()) {
        return where + "no library named (corvex, pendrel or the path of a library file)";
    }
    if (!e.emulate && (e.emulatorCard || e.emulatorFaults)) {
        return where + "an emulator card or fault list is given, but the encoder is not emulated";
    }
    if (cardkit::NamedKind(e.library) == cardkit::LibraryKind::kCorvex &&
        (e.port < 1 || e.port > kHighestSerialPort)) {
        return where + "port COM" + std::to_string(e.port) + ": corvex opens COM1 to COM" +
               std::to_string(kHighestSerialPort);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckSettings(const ServiceSettings& settings) {
    if (auto problem = CheckLimits(settings)) {
        return problem;
    }
    std::set<std::string> names;
    std::set<std::string> libraries;
    for (const EncoderSettings& encoder : settings.encoders) {
        if (auto problem = CheckEncoder(encoder)) {
            return problem;
        }
        if (!names.insert(encoder.name).second) {
            return "two encoders are named '" + encoder.name + "'";
        }
        if (!libraries.insert(encoder.library).second) {
            return "encoder '" + encoder.name + "': another encoder uses the library " +
                   encoder.library + " too, which drives one encoder per process";
        }
    }
    if (settings.templateDir) {
        std::error_code ignored;
        if (!std::filesystem::is_directory(*settings.templateDir, ignored)) {
            return "template folder " + *settings.templateDir + ": not a folder";
        }
    }
    return std::nullopt;
}

std::optional<std::string> CheckLoadedEncoders(
    const std::vector<std::pair<const EncoderSettings*, cardkit::LibraryKind>>& encoders) {
    const EncoderSettings* seen[2] = {nullptr, nullptr};
    for (const auto& [encoder, kind] : encoders) {
        const EncoderSettings*& first = seen[kind == cardkit::LibraryKind::kCorvex ? 0 : 1];
        if (first != nullptr) {
            return "encoders '" + first->name + "' and '" + encoder->name + "' both use " +
                   cardkit::LibraryName(kind) +
                   (kind == cardkit::LibraryKind::kCorvex
                        ? ", whose link is library-wide: one serial encoder per service"
                        : ", which opens the first USB encoder it finds: one USB encoder per "
                          "service");
        }
        first = encoder;
        if (kind == cardkit::LibraryKind::kCorvex &&
            (encoder->port < 1 || encoder->port > kHighestSerialPort)) {
            return "encoder '" + encoder->name + "': port COM" + std::to_string(encoder->port) +
                   ": corvex opens COM1 to COM" + std::to_string(kHighestSerialPort);
        }
    }
    return std::nullopt;
}

}  // namespace rfencd
