// SPDX-License-Identifier: MIT
// file_io.h on Windows. Paths are UTF-8 and go to the wide-character calls. A file the tool
// creates (a dump holds keys) gets a protected access list that lets only the user running the
// tool open it: the Windows form of mode 0600, whatever the folder would pass on to it.
// windows.h first: sddl.h builds on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "tools/cardkit/text/file_io.h"
#include "tools/cardkit/text/windows_text.h"

namespace cardkit {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

UniqueHandle Owned(HANDLE handle) {
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

std::string LastError() {
    return WindowsErrorText(GetLastError());
}

std::wstring FolderOf(const std::wstring& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::wstring(L".") : parent.wstring();
}

// The attributes of `path`, or INVALID_FILE_ATTRIBUTES when it is not there.
DWORD AttributesOf(const std::wstring& path) {
    return GetFileAttributesW(path.c_str());
}

// A security descriptor whose protected access list grants the current user everything and no
// one else anything (nothing inherited from the folder).
class OwnerOnlySecurity {
  public:
    OwnerOnlySecurity() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return;
        }
        const UniqueHandle owned(token);
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size);
        wchar_t* sid = nullptr;
        if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size) ||
            !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            return;
        }
        const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
        LocalFree(sid);
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                 &descriptor_, nullptr)) {
            attributes_.lpSecurityDescriptor = descriptor_;
        }
    }
    ~OwnerOnlySecurity() { LocalFree(descriptor_); }
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    // Null when it could not be made: the caller refuses to create the file then.
    SECURITY_ATTRIBUTES* Attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// A name beside `path` that no other writer of this process or another one picks.
std::wstring TemporaryName(const std::wstring& path) {
    static std::atomic<unsigned> counter{0};
    return path + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1));
}

std::optional<std::string> ReadStandardInput(std::size_t limit, std::string* content) {
    _setmode(_fileno(stdin), _O_BINARY);  // every byte as it is, no CR LF translation
    std::vector<char> buffer(4096);
    while (true) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), stdin);
        content->append(buffer.data(), n);
        if (content->size() > limit) {
            return "larger than " + std::to_string(limit) + " bytes, which no card file is";
        }
        if (n < buffer.size()) {
            return std::ferror(stdin) != 0 ? std::optional<std::string>("a read failed")
                                           : std::nullopt;
        }
    }
}

}  // namespace

std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t limit,
                                         std::string* error) {
    std::string content;
    if (path == kStandardStream) {
        if (const auto problem = ReadStandardInput(limit, &content)) {
            *error = "cannot read standard input: " + *problem;
            return std::nullopt;
        }
        return content;
    }
    const std::wstring wide = WideText(path);
    const DWORD attributes = AttributesOf(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *error = "cannot read " + path + ": it is a folder, not a file";
        return std::nullopt;
    }
    const UniqueHandle file =
        Owned(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        *error = "cannot read " + path + ": " + LastError();
        return std::nullopt;
    }
    std::vector<char> buffer(4096);
    while (true) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
            *error = "cannot read " + path + ": " + LastError();
            return std::nullopt;
        }
        if (n == 0) {
            return content;
        }
        content.append(buffer.data(), n);
        if (content.size() > limit) {
            *error = "cannot read " + path + ": larger than " + std::to_string(limit) +
                     " bytes, which no card file is";
            return std::nullopt;
        }
    }
}

std::optional<std::string> OutputPathProblem(const std::string& path) {
    if (path == kStandardStream) {
        return std::nullopt;
    }
    const std::wstring wide = WideText(path);
    const DWORD attributes = AttributesOf(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return "cannot write " + path + ": it is a folder";
        }
        if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
            // Replacing a link or a device would not write into what it names.
            return "cannot write " + path + ": it exists and is not a regular file";
        }
    }
    const std::wstring folder = FolderOf(wide);
    const DWORD folderAttributes = AttributesOf(folder);
    if (folderAttributes == INVALID_FILE_ATTRIBUTES) {
        return "cannot write " + path + ": folder " + Utf8Text(folder) + ": " + LastError();
    }
    if ((folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return "cannot write " + path + ": " + Utf8Text(folder) + " is not a folder";
    }
    return std::nullopt;
}

bool WritePrivateFile(const std::string& path, std::string_view bytes, std::string* error) {
    if (const auto problem = OutputPathProblem(path)) {
        *error = *problem;
        return false;
    }
    const std::wstring target = WideText(path);
    const std::wstring temporary = TemporaryName(target);
    OwnerOnlySecurity security;
    if (security.Attributes() == nullptr) {
        *error = "cannot write " + path + ": no access list for the current user: " + LastError();
        return false;
    }
    {
        const UniqueHandle file =
            Owned(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, security.Attributes(),
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            *error = "cannot write " + path + ": " + LastError();
            return false;
        }
        if (!WriteAll(file.get(), bytes) || !FlushFileBuffers(file.get())) {
            *error = "cannot write " + path + ": " + LastError();
            DeleteFileW(temporary.c_str());
            return false;
        }
    }
    // One step from the old content to the new; the file keeps the temporary's access list.
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = "cannot write " + path + ": " + LastError();
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> AppendableFileProblem(const std::string& path) {
    OwnerOnlySecurity security;
    const UniqueHandle file =
        Owned(CreateFileW(WideText(path).c_str(), FILE_APPEND_DATA,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          security.Attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return LastError();
    }
    return std::nullopt;
}

}  // namespace cardkit
