// SPDX-License-Identifier: MIT
// The program's configuration file: JSON with a "server" part (ServerSettings), a "service" part
// (ServiceSettings: the encoders, the key file, the templates, the limits) and a "log" part.
// Every member is optional and has its default; a member the file may not hold is an error
// that names it, so a typo never goes unnoticed. Paths in the file are taken from its folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/rfencd/core/log.h"
#include "tools/rfencd/core/settings.h"

namespace rfencd {

struct Config {
    ServerSettings server;
    ServiceSettings service;
    LogLevel logLevel = LogLevel::kInfo;
    std::string file;  // the file it was read from ("" when none was there)
};

// Where the configuration is looked for when --config names none: the user's
// ($XDG_CONFIG_HOME/rfencd/rfencd.conf, default ~/.config), then the system's
// (/etc/rfencd/rfencd.conf); the first that exists. The user's when neither does.
std::string DefaultConfigFile(bool* exists);

// Reads `file` (`mustExist`: else a missing file gives the defaults). The token file defaults
// to "token" beside the configuration file, the page folder to the installed page.
std::optional<Config> ReadConfig(const std::string& file, bool mustExist, std::string* error);

// Reads the configuration from JSON text; `folder` is where relative paths start.
std::optional<Config> ParseConfig(std::string_view text, const std::string& folder,
                                  std::string* error);

// An origin as browsers send it: scheme "http" or "https", a host, a port unless the scheme's
// own, nothing after ("https://pms.example", "http://127.0.0.1:8080"). Letters are made lower
// case, a trailing '/' and a default port are dropped; nothing, with why, for anything else
// ("*", "null", a path).
std::optional<std::string> CanonicalOrigin(std::string_view text, std::string* why);

}  // namespace rfencd
