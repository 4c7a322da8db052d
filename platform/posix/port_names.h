// SPDX-License-Identifier: MIT
// Turns a Windows COM port name into the path of the serial device that stands for it.
//
// Only "COMn", "COMn:" and "\\.\COMn" with n from 1 to 255 are port names. Each resolves through
//   1. the environment variable RFENC_COMn,
//   2. a line "COMn=/path" in $XDG_CONFIG_HOME/rfenc/ports.conf ($HOME/.config when unset),
//   3. a line "COMn=/path" in /etc/rfenc/ports.conf,
//   4. else /dev/ttyS(n-1).
// The first source holding an entry for the port decides; an entry that is not an absolute path
// makes the name unresolvable. Anything else is no port name, so a caller can never reach an
// arbitrary path through CreateFileA.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rfenc::os::posix {

// The port number of a COM port name, or nullopt when `name` is none.
std::optional<unsigned> ParseComPortNumber(std::string_view name);

// Where resolution looks, so tests can inject their own environment and system folder.
struct PortNameSources {
    std::function<std::optional<std::string>(const std::string& variable)> getEnv;
    std::filesystem::path systemConfigDir;
};

// The process environment and /etc/rfenc.
PortNameSources SystemPortNameSources();

// Which of the four sources decided a port's path.
enum class PortNameSource { kEnvironment, kUserFile, kSystemFile, kDefault };

struct PortNameResolution {
    std::optional<std::string> path;  // nullopt: the deciding entry is no absolute path
    PortNameSource source = PortNameSource::kDefault;
    std::string origin;  // the variable ("RFENC_COM3") or ports.conf file that decided; "" default
};

// How a COM port name resolves and which source decided, or nullopt when the name is invalid.
std::optional<PortNameResolution> ResolvePortName(std::string_view name,
                                                  const PortNameSources& sources);

// The device path for a COM port name, or nullopt when the name is invalid or maps to nothing.
std::optional<std::string> ResolvePortPath(std::string_view name, const PortNameSources& sources);

// Looks `port` (e.g. "COM3") up in a ports.conf file: '#' starts a comment line, blank lines are
// skipped, spaces around the name and the path are trimmed. nullopt when the file or the line is
// missing; the first line for the port wins.
std::optional<std::string> LookUpPortsFile(const std::filesystem::path& file,
                                           std::string_view port);

}  // namespace rfenc::os::posix
