// SPDX-License-Identifier: MIT
#include "platform/posix/port_names.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace rfenc::os::posix {

namespace {

// Reduces a COM port name to its number, rebuilds the plain form "COMn" from it and asks the
// sources in order until one has an entry. ResolvePortName does this walk and records which source
// decided, while ResolvePortPath keeps only the path. The environment is reached through the
// getEnv function of PortNameSources, so a caller can replace it.
constexpr unsigned kHighestPort = 255;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: toupper is undefined for a negative char other than EOF.
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// "1" to "255", without sign or leading zero.
std::optional<unsigned> ParsePortDigits(std::string_view digits) {
    // At most three digits keep the value at 999 or below, so it cannot overflow before the range
    // check. The zero test turns away both "0" and "007".
    if (digits.empty() || digits.size() > 3 || digits.front() == '0') {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > kHighestPort) {
        return std::nullopt;
    }
    return value;
}

// A mapping must name an absolute path; a relative one would depend on the working folder.
std::optional<std::string> AbsolutePathOrNothing(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    return std::string(path);
}

// An unset, empty or relative XDG_CONFIG_HOME falls through to HOME; with neither usable, the
// per-user file is skipped.
std::optional<std::filesystem::path> UserConfigDir(const PortNameSources& sources) {
    if (const auto xdg = sources.getEnv("XDG_CONFIG_HOME");
        xdg && !xdg->empty() && xdg->front() == '/') {
        return std::filesystem::path(*xdg);
    }
    if (const auto home = sources.getEnv("HOME"); home && !home->empty()) {
        return std::filesystem::path(*home) / ".config";
    }
    return std::nullopt;
}

}  // namespace

std::optional<unsigned> ParseComPortNumber(std::string_view name) {
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    bool devicePath = false;
    if (name.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
        name.remove_prefix(kDevicePrefix.size());
        devicePath = true;
    }
    // The shortest name is "COM" plus one character, which also guarantees that back() below has a
    // character to look at.
    if (name.size() < 4 || !EqualsIgnoringCase(name.substr(0, 3), "COM")) {
        return std::nullopt;
    }
    name.remove_prefix(3);
    // After the device prefix the colon stays, and ParsePortDigits then rejects the name.
    if (!devicePath && name.back() == ':') {
        name.remove_suffix(1);  // "COM10:" names the same port as "COM10"
    }
    return ParsePortDigits(name);
}

PortNameSources SystemPortNameSources() {
    return PortNameSources{
        [](const std::string& variable) -> std::optional<std::string> {
            const char* value = std::getenv(variable.c_str());
            if (value == nullptr) {
                return std::nullopt;
            }
            return std::string(value);
        },
        "/etc/rfenc",
    };
}

std::optional<std::string> LookUpPortsFile(const std::filesystem::path& file,
                                           std::string_view port) {
    // A file that cannot be opened makes the first getline fail, so it reads as one without
    // entries.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = Trim(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // Only the first '=' splits the line, so a path may contain others. An entry with nothing
        // after it returns an empty string, not nullopt, and so still ends the caller's search.
        if (EqualsIgnoringCase(Trim(text.substr(0, equals)), port)) {
            return std::string(Trim(text.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

std::optional<PortNameResolution> ResolvePortName(std::string_view name,
                                                  const PortNameSources& sources) {
    const auto number = ParseComPortNumber(name);
    if (!number) {
        return std::nullopt;
    }
    // Built from the number, so "com3" and "COM3:" both look up RFENC_COM3 and the COM3 line.
    const std::string port = "COM" + std::to_string(*number);

    const std::string variable = "RFENC_" + port;
    // An empty variable counts as unset and the search goes on; a relative path decides, and gives
    // no path.
    if (const auto fromEnv = sources.getEnv(variable); fromEnv && !fromEnv->empty()) {
        return PortNameResolution{AbsolutePathOrNothing(*fromEnv), PortNameSource::kEnvironment,
                                  variable};
    }
    if (const auto userDir = UserConfigDir(sources)) {
        const auto file = *userDir / "rfenc" / "ports.conf";
        if (const auto entry = LookUpPortsFile(file, port)) {
            return PortNameResolution{AbsolutePathOrNothing(*entry), PortNameSource::kUserFile,
                                      file.string()};
        }
    }
    const auto systemFile = sources.systemConfigDir / "ports.conf";
    if (const auto entry = LookUpPortsFile(systemFile, port)) {
        return PortNameResolution{AbsolutePathOrNothing(*entry), PortNameSource::kSystemFile,
                                  systemFile.string()};
    }
    // The number is at least 1, so the subtraction cannot wrap: COM1 becomes /dev/ttyS0.
    return PortNameResolution{"/dev/ttyS" + std::to_string(*number - 1), PortNameSource::kDefault,
                              ""};
}

// The result does not tell an invalid name from an entry that is no absolute path; ResolvePortName
// does.
std::optional<std::string> ResolvePortPath(std::string_view name, const PortNameSources& sources) {
    auto resolution = ResolvePortName(name, sources);
    if (!resolution) {
        return std::nullopt;
    }
    return std::move(resolution->path);
}

}  // namespace rfenc::os::posix
