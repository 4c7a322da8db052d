// SPDX-License-Identifier: MIT
// The Windows service's files under %ProgramData%\rfencd: the folder and its access, the log
// folder, the starting configuration, the token that the service's account may read, and the
// log file the running service writes its JSON lines to. Used by service_mode_windows.cpp.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace rfencd {

// The account the service runs as, and its name in access lists: LocalService, which has no
// rights beyond a user's, enough for a server on loopback, the COM ports and the USB driver.
inline constexpr const wchar_t* kServiceAccount = L"NT AUTHORITY\\LocalService";
inline constexpr const char* kServiceAccountSddl = "LS";

std::filesystem::path ServiceDataDir();  // %ProgramData%\rfencd
std::filesystem::path ServiceLogPath();  // %ProgramData%\rfencd\logs\rfencd.log

// Gives the service's folder its own access (SYSTEM and the administrators: all; the service's
// account: read) and makes its log folder (the account may also write there).
bool PrepareServiceFolders(std::string* error);

// The configuration file, written with the starting settings when it is missing (*made).
bool EnsureConfigFile(const std::string& file, bool* made, std::string* error);

enum class TokenSetup { kKept, kMade, kRenewed };

// The token file for the service: SYSTEM, the administrators and the service's account may read
// it, nobody else. A valid token it holds is kept; a missing one is made; one that others may
// have read, or no valid token, is replaced (*why says why).
std::optional<TokenSetup> PrepareServiceToken(const std::string& path, std::string* why,
                                              std::string* error);

// The running service's log: every line of core/log.h appended to ServiceLogPath() (a log over
// 8 MiB is moved to rfencd.log.1 first), until it is closed.
class ServiceLogFile {
  public:
    static std::unique_ptr<ServiceLogFile> Open(std::string* error);
    ~ServiceLogFile();  // lines go to stderr again
    ServiceLogFile(const ServiceLogFile&) = delete;
    ServiceLogFile& operator=(const ServiceLogFile&) = delete;

  private:
    explicit ServiceLogFile(void* file) : file_(file) {}
    void* file_;  // HANDLE
};

}  // namespace rfencd
