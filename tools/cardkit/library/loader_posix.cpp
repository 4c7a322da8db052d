// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <link.h>

#include "tools/cardkit/library/loader.h"

namespace cardkit {

namespace {

class DlLibrary final : public LoadedLibrary {
  public:
    DlLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~DlLibrary() override { dlclose(handle_); }
    DlLibrary(const DlLibrary&) = delete;
    DlLibrary& operator=(const DlLibrary&) = delete;

    void* Symbol(const char* name) override { return dlsym(handle_, name); }
    const std::string& Path() const override { return path_; }

  private:
    void* handle_;
    std::string path_;
};

}  // namespace

std::unique_ptr<LoadedLibrary> LoadLibraryFile(const std::string& path, std::string* error) {
    // A name without a slash would make dlopen search the system folders; callers pass paths.
    const std::string target = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "cannot load " + target;
        return nullptr;
    }
    return std::make_unique<DlLibrary>(handle, target);
}

std::unique_ptr<LoadedLibrary> LoadLibrarySearched(const std::string& fileName,
                                                   std::string* error) {
    if (fileName.empty() || fileName.find('/') != std::string::npos) {
        *error = "not a bare library file name: " + fileName;
        return nullptr;
    }
    void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "cannot load " + fileName;
        return nullptr;
    }
    // Report the file the loader chose, so messages name what was really loaded.
    std::string found = fileName;
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0') {
        found = map->l_name;
    }
    return std::make_unique<DlLibrary>(handle, found);
}

}  // namespace cardkit
