// Loading a shared library as a host does, behind a small interface: dlopen/dlsym here
// (loader_posix.cpp); a LoadLibrary/GetProcAddress twin can stand beside it for Windows.
#pragma once

#include <memory>
#include <string>

namespace rfcard {

class LoadedLibrary {
  public:
    virtual ~LoadedLibrary() = default;
    // The address of an export, or null when the library has none of that name.
    virtual void* Symbol(const char* name) = 0;
    virtual const std::string& Path() const = 0;
};

// Loads the library at `path` (a path, never searched for); null with the reason in *error.
std::unique_ptr<LoadedLibrary> LoadLibraryFile(const std::string& path, std::string* error);

}  // namespace rfcard
