// SPDX-License-Identifier: MIT
// loader.h on Windows: LoadLibraryEx and GetProcAddress, as a Windows host loads corvex.dll and
// pendrel.dll. Paths are UTF-8 and go to the wide-character calls. The current folder is never
// searched (anyone could put a corvex.dll or an FTD2XX.dll there): a library named by path
// finds what it depends on (FTD2XX.dll beside pendrel.dll) in its own folder, the program's and
// the system folder; a library named by file name is looked for in the program's folder and the
// system folder.
#include <windows.h>

#include <filesystem>
#include <string>

#include "tools/cardkit/library/loader.h"
#include "tools/cardkit/text/windows_text.h"

namespace cardkit {

namespace {

// The file a loaded module came from.
std::string ModulePath(HMODULE module, const std::string& fallback) {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return fallback;
    }
    path.resize(length);
    return Utf8Text(path);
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
    // A name without a folder would make Windows search for it; callers pass paths. The flags
    // below need a full path.
    std::error_code ignored;
    const std::wstring target = std::filesystem::absolute(WideText(path), ignored).wstring();
    const HMODULE module =
        LoadLibraryExW(target.c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr) {
        const DWORD code = GetLastError();
        *error = WindowsErrorText(code);
        std::error_code missing;
        if (code == ERROR_MOD_NOT_FOUND && std::filesystem::is_regular_file(target, missing)) {
            *error +=
                "; the file is there, so a DLL it needs is missing (pendrel.dll needs "
                "FTD2XX.dll, the D2XX driver)";
        }
        return nullptr;
    }
    return std::make_unique<WindowsLibrary>(module, ModulePath(module, Utf8Text(target)));
}

std::unique_ptr<LoadedLibrary> LoadLibrarySearched(const std::string& fileName,
                                                   std::string* error) {
    if (fileName.empty() || fileName.find_first_of("/\\:") != std::string::npos) {
        *error = "not a bare library file name: " + fileName;
        return nullptr;
    }
    const HMODULE module =
        LoadLibraryExW(WideText(fileName).c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        *error = "cannot load " + fileName + ": " + WindowsErrorText(GetLastError());
        return nullptr;
    }
    return std::make_unique<WindowsLibrary>(module, ModulePath(module, fileName));
}

}  // namespace cardkit
