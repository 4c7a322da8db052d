// SPDX-License-Identifier: MIT
// Where the program's files are on this system: the user's configuration folder, the system's
// configuration file, and the installed service page. One implementation per system
// (program_paths_posix.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace rfencd {

// $XDG_CONFIG_HOME/rfencd, else ~/.config/rfencd (Windows: %APPDATA%\rfencd).
std::filesystem::path UserConfigDir();

// /etc/rfencd/rfencd.conf (Windows: %ProgramData%\rfencd\rfencd.conf).
std::string SystemConfigFile();

// Where the configuration is looked for without --config, as help says it.
std::string ConfigSearchText();

// The service page beside the program: PREFIX/share/rfencd/www for PREFIX/bin/rfencd, or the
// page's source folder for a program in a build tree; nothing when neither is there.
std::optional<std::string> InstalledPageDir();

// Makes the process ready, first thing in main(): closed standard streams get a stand-in before
// anything is opened, and a client that goes away never ends it with SIGPIPE.
void PrepareProcess();

}  // namespace rfencd
