// SPDX-License-Identifier: MIT
// The service's own files on Windows. A file's access is its ACL there, not a mode: a token file
// is refused when its ACL lets Everyone, Authenticated Users or Users read it, and is written with
// an ACL of the owner, SYSTEM and the administrators alone (one that replaces a private file
// keeps that file's list, so a service's token stays readable by the service); other files take
// their folder's. Random bytes come from BCryptGenRandom.
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "tools/rfencd/server/os_files.h"
#include "tools/rfencd/server/os_files_windows.h"

namespace rfencd {

namespace fs = std::filesystem;

namespace {

std::string Reason(DWORD error) {
    return std::system_category().message(static_cast<int>(error));
}

// True when the ACE's trustee is one of the groups every user is in.
bool EveryoneLike(PSID sid) {
    for (const WELL_KNOWN_SID_TYPE type :
         {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid}) {
        BYTE buffer[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof buffer;
        if (CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t limit, bool* missing,
                                         std::string* error) {
    std::error_code failure;
    *missing = !fs::exists(path, failure);
    if (*missing) {
        *error = "cannot read " + path + ": no such file";
        return std::nullopt;
    }
    if (!fs::is_regular_file(path, failure)) {
        *error = "cannot read " + path + ": not a regular file";
        return std::nullopt;
    }
    const auto size = fs::file_size(path, failure);
    if (failure || size > limit) {
        *error = "cannot read " + path + ": larger than " + std::to_string(limit) + " bytes";
        return std::nullopt;
    }
    std::ifstream stream(fs::path(path), std::ios::binary);
    std::string content(static_cast<std::size_t>(size), '\0');
    if (!stream.read(content.data(), static_cast<std::streamsize>(content.size()))) {
        *error = "cannot read " + path;
        return std::nullopt;
    }
    return content;
}

std::optional<std::string> OpenToOthers(const std::string& path) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD result =
        GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &acl, nullptr, &descriptor);
    if (result != ERROR_SUCCESS) {
        return path + ": " + Reason(result);
    }
    std::optional<std::string> problem;
    if (acl == nullptr) {
        problem = path + " has no access list: everyone may read it";
    }
    for (DWORD i = 0; !problem && acl != nullptr && i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry)) {
            continue;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) != 0 &&
            EveryoneLike(reinterpret_cast<PSID>(&allowed->SidStart))) {
            problem = path + ": all users may read it (remove Users and Everyone from its access)";
        }
    }
    LocalFree(descriptor);
    return problem;
}

std::optional<unsigned> ModeOf(const std::string& path) {
    std::error_code failure;
    if (!fs::exists(path, failure)) {
        return std::nullopt;
    }
    return 0644U;  // no mode on Windows: the file keeps the ACL of its folder
}

namespace {

struct LocalMemory {
    void operator()(void* memory) const { LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalMemory>;

// The security descriptor of an SDDL text; nothing when the text is none.
SecurityDescriptor FromSddl(const std::string& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return nullptr;
    }
    return SecurityDescriptor(descriptor);
}

// The access list of a private file that `path` replaces, as SDDL ("" when there is none, or
// when others may read it).
std::string KeptAccess(const std::string& path) {
    std::error_code failure;
    if (!fs::exists(path, failure) || OpenToOthers(path)) {
        return "";
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return "";
    }
    const SecurityDescriptor owned(descriptor);
    char* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return "";
    }
    std::string sddl(text);
    LocalFree(text);
    // Protected, so that nothing the folder passes on joins it.
    if (sddl.starts_with("D:") && !sddl.starts_with("D:P")) {
        sddl.insert(2, "P");
    }
    return sddl;
}

// Writes `bytes` to `path` through a new file (`sddl`: its access list; "": its folder's).
bool WriteReplacing(const std::string& path, std::string_view bytes, const std::string& sddl,
                    std::string* error) {
    const std::string temporary = path + ".tmp";
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    const SecurityDescriptor descriptor = sddl.empty() ? nullptr : FromSddl(sddl);
    if (!sddl.empty() && !descriptor) {
        *error = "cannot write " + path + ": its access list " + sddl + " is not valid (" +
                 Reason(GetLastError()) + ")";
        return false;
    }
    attributes.lpSecurityDescriptor = descriptor.get();
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot write " + path + ": " + Reason(GetLastError());
        return false;
    }
    bool written = true;
    while (written && !bytes.empty()) {
        DWORD done = 0;
        written =
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) != 0 &&
            done > 0;
        bytes.remove_prefix(done);
    }
    written = written && FlushFileBuffers(file) != 0;
    const DWORD reason = GetLastError();
    CloseHandle(file);
    if (!written || !MoveFileExA(temporary.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = "cannot write " + path + ": " + Reason(written ? GetLastError() : reason);
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view bytes, unsigned mode,
                    std::string* error) {
    // A file for its owner alone (a token: mode 0600) gets an access list of its own: the one of
    // the private file it replaces, else the owner, SYSTEM and the administrators, nothing
    // inherited from its folder.
    std::string sddl;
    if ((mode & 077U) == 0) {
        sddl = KeptAccess(path);
        if (sddl.empty()) {
            sddl = "D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)";
        }
    }
    return WriteReplacing(path, bytes, sddl, error);
}

bool WriteWholeFileWithAccess(const std::string& path, std::string_view bytes,
                              const std::string& sddl, std::string* error) {
    return WriteReplacing(path, bytes, sddl, error);
}

bool MakeFolderWithAccess(const std::string& folder, const std::string& sddl, std::string* error) {
    const SecurityDescriptor descriptor = FromSddl(sddl);
    if (!descriptor) {
        *error = "the access list " + sddl + " is not valid (" + Reason(GetLastError()) + ")";
        return false;
    }
    std::error_code failure;
    if (fs::is_directory(folder, failure)) {
        PACL acl = nullptr;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        GetSecurityDescriptorDacl(descriptor.get(), &present, &acl, &defaulted);
        const DWORD result =
            SetNamedSecurityInfoA(const_cast<char*>(folder.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl, nullptr);
        if (result != ERROR_SUCCESS) {
            *error = "cannot set the access of " + folder + ": " + Reason(result);
            return false;
        }
        return true;
    }
    const fs::path parent = fs::path(folder).parent_path();
    if (!parent.empty() && !MakeFolders(parent.string(), 0755, error)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    if (!CreateDirectoryA(folder.c_str(), &attributes)) {
        *error = "cannot create the folder " + folder + ": " + Reason(GetLastError());
        return false;
    }
    return true;
}

bool MakeFolders(const std::string& folder, unsigned, std::string* error) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) {
        *error = "cannot create the folder " + folder + ": " + failure.message();
        return false;
    }
    return true;
}

bool FillRandom(std::span<std::uint8_t> bytes, std::string* error) {
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) {
        *error = "no random bytes from the system (BCryptGenRandom failed)";
        return false;
    }
    return true;
}

}  // namespace rfencd
