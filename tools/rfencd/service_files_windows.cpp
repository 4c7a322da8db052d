// SPDX-License-Identifier: MIT
#include "tools/rfencd/service_files_windows.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

#include "tools/rfencd/core/log.h"
#include "tools/rfencd/program_paths.h"
#include "tools/rfencd/server/os_files.h"
#include "tools/rfencd/server/os_files_windows.h"
#include "tools/rfencd/server/token.h"

namespace rfencd {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kLogRotateBytes = 8 * 1024 * 1024;

// The access lists: SYSTEM and the administrators may do everything, the service's account
// read the folder and its files (the configuration, a key file put there), write its logs, and
// read the token; nobody else anything. Folders pass theirs on to what is made in them.
std::string FolderAccess() {
    return std::string("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;") +
           kServiceAccountSddl + ")";  // read and list
}

std::string LogFolderAccess() {
    return std::string("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;") +
           kServiceAccountSddl + ")";  // read, write, delete (to move an old log aside)
}

std::string TokenAccess() {
    return std::string("D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;") + kServiceAccountSddl + ")";
}

// What a new installation starts from: the administrator names the encoders and the allowed
// origins (rfencd allow ORIGIN).
constexpr const char* kStartingConfig =
    "{\n"
    "  \"server\": {\"port\": 7519, \"allowedOrigins\": []},\n"
    "  \"service\": {\"encoders\": []},\n"
    "  \"log\": {\"level\": \"info\"}\n"
    "}\n";

void Wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

}  // namespace

fs::path ServiceDataDir() {
    return fs::path(SystemConfigFile()).parent_path();
}

fs::path ServiceLogPath() {
    return ServiceDataDir() / "logs" / "rfencd.log";
}

bool PrepareServiceFolders(std::string* error) {
    return MakeFolderWithAccess(ServiceDataDir().string(), FolderAccess(), error) &&
           MakeFolderWithAccess(ServiceLogPath().parent_path().string(), LogFolderAccess(), error);
}

bool EnsureConfigFile(const std::string& file, bool* made, std::string* error) {
    std::error_code failure;
    *made = !fs::exists(file, failure);
    return !*made || WriteWholeFile(file, kStartingConfig, 0644, error);
}

std::optional<TokenSetup> PrepareServiceToken(const std::string& path, std::string* why,
                                              std::string* error) {
    TokenFile read = ReadTokenFile(path);
    TokenSetup setup = TokenSetup::kKept;
    std::string token = std::move(read.token);
    if (read.status != TokenFileStatus::kRead) {
        setup = read.status == TokenFileStatus::kMissing ? TokenSetup::kMade : TokenSetup::kRenewed;
        if (setup == TokenSetup::kRenewed) {
            *why = read.error;
        }
        auto made = NewToken(error);
        if (!made) {
            return std::nullopt;
        }
        token = std::move(*made);
    }
    const fs::path folder = fs::path(path).parent_path();
    // Written anew even when kept: the access list is given when a file is made.
    const bool written = (folder.empty() || MakeFolders(folder.string(), 0700, error)) &&
                         WriteWholeFileWithAccess(path, token + "\n", TokenAccess(), error);
    Wipe(token);
    if (!written) {
        return std::nullopt;
    }
    return setup;
}

std::unique_ptr<ServiceLogFile> ServiceLogFile::Open(std::string* error) {
    const fs::path path = ServiceLogPath();
    std::error_code failure;
    const std::uintmax_t size = fs::file_size(path, failure);
    if (!failure && size > kLogRotateBytes) {
        const fs::path old = fs::path(path).concat(".1");
        MoveFileExW(path.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot open the log " + path.string() + ": " +
                 std::system_category().message(static_cast<int>(GetLastError())) +
                 " (rfencd service install makes its folder)";
        return nullptr;
    }
    SetLogSink([file](const std::string& line) {
        const std::string text = line + "\n";
        DWORD done = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    });
    return std::unique_ptr<ServiceLogFile>(new ServiceLogFile(file));
}

ServiceLogFile::~ServiceLogFile() {
    SetLogSink({});
    CloseHandle(static_cast<HANDLE>(file_));
}

}  // namespace rfencd
