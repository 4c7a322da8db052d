// SPDX-License-Identifier: MIT
// loader.h on Windows: LoadLibrary and GetProcAddress, as a Windows host loads corvex.dll and
// pendrel.dll. Paths are UTF-8 and go to the wide-character calls.
#include <windows.h>

#include <string>

#include "tools/cardkit/library/loader.h"

namespace cardkit {

namespace {

std::wstring Wide(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            length);
    }
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                            length, nullptr, nullptr);
    }
    return text;
}

std::string Reason(DWORD code) {
    return "Windows error " + std::to_string(code);
}

// The file a loaded module came from.
std::string ModulePath(HMODULE module, const std::string& fallback) {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return fallback;
    }
    path.resize(length);
    return Narrow(path);
}

class WindowsLibrary final : public LoadedLibrary {
  public:
    WindowsLibrary(HMODULE module, std::string path) : module_(module), path_(std::move(path)) {}
    ~WindowsLibrary() override { FreeLibrary(module_); }
    WindowsLibrary(const WindowsLibrary&) = delete;
    WindowsLibrary& operator=(const WindowsLibrary&) = delete;

    void* Symbol(const char* name) override {
        return reinterpret_cast<void*>(GetProcAddress(module_, name));
    }
    const std::string& Path() const override { return path_; }

  private:
    HMODULE module_;
    std::string path_;
};

}  // namespace

std::unique_ptr<LoadedLibrary> LoadLibraryFile(const std::string& path, std::string* error) {
    // A name without a folder would make Windows search for it; callers pass paths. The library's
    // own folder is searched for what it depends on (FTD2XX.dll beside pendrel.dll).
    const bool hasFolder = path.find_first_of("/\\") != std::string::npos;
    const std::string target = hasFolder ? path : ".\\" + path;
    const HMODULE module =
        LoadLibraryExW(Wide(target).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        *error = "cannot load " + target + ": " + Reason(GetLastError());
        return nullptr;
    }
    return std::make_unique<WindowsLibrary>(module, ModulePath(module, target));
}

std::unique_ptr<LoadedLibrary> LoadLibrarySearched(const std::string& fileName,
                                                   std::string* error) {
    if (fileName.empty() || fileName.find_first_of("/\\") != std::string::npos) {
        *error = "not a bare library file name: " + fileName;
        return nullptr;
    }
    const HMODULE module = LoadLibraryW(Wide(fileName).c_str());
    if (module == nullptr) {
        *error = "cannot load " + fileName + ": " + Reason(GetLastError());
        return nullptr;
    }
    return std::make_unique<WindowsLibrary>(module, ModulePath(module, fileName));
}

}  // namespace cardkit
