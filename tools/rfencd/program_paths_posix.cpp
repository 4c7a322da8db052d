// SPDX-License-Identifier: MIT
#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/posix/standard_streams.h"
#include "tools/cardkit/library/locations.h"
#include "tools/rfencd/program_paths.h"

namespace rfencd {

namespace fs = std::filesystem;

fs::path UserConfigDir() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return fs::path(config) / "rfencd";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::geteuid());
        home = user != nullptr ? user->pw_dir : "/";
    }
    return fs::path(home) / ".config" / "rfencd";
}

std::string SystemConfigFile() {
    return "/etc/rfencd/rfencd.conf";
}

std::string ConfigSearchText() {
    return "$XDG_CONFIG_HOME/rfencd/rfencd.conf, then /etc/rfencd/rfencd.conf";
}

std::optional<std::string> InstalledPageDir() {
    const fs::path program = cardkit::ProgramDir();
    std::error_code ignored;
    const fs::path installed = program.parent_path() / "share" / "rfencd" / "www";
    if (fs::is_directory(installed, ignored)) {
        return installed.string();
    }
#ifdef RFENCD_SOURCE_PAGE_DIR
    // A program in its build tree (BUILD/tools/rfencd) serves the page from the sources.
    if (fs::exists(program.parent_path() / "CMakeCache.txt", ignored) &&
        fs::is_directory(RFENCD_SOURCE_PAGE_DIR, ignored)) {
        return std::string(RFENCD_SOURCE_PAGE_DIR);
    }
#endif
    return std::nullopt;
}

void PrepareProcess() {
    // A closed standard stream gets /dev/null before anything is opened, so that no socket, port
    // or file takes its number and receives the log.
    rfenc::os::posix::EnsureStandardStreamsOpen();
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace rfencd
