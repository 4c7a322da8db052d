// SPDX-License-Identifier: MIT
// Loading a shared library as a host does, behind a small interface with one file per OS:
// dlopen/dlsym (loader_posix.cpp), LoadLibrary/GetProcAddress (loader_windows.cpp). The build
// picks one.
#pragma once

#include <memory>
#include <string>

namespace cardkit {

class LoadedLibrary {
  public:
    virtual ~LoadedLibrary() = default;
    // The address of an export, or null when the library has none of that name.
    virtual void* Symbol(const char* name) = 0;
    virtual const std::string& Path() const = 0;
};

// Loads the library at `path` (a path, never searched for); null with the reason in *error.
std::unique_ptr<LoadedLibrary> LoadLibraryFile(const std::string& path, std::string* error);

// Loads a library by file name (no folder) through the dynamic loader's own search
// (LD_LIBRARY_PATH, the loader cache, the system folders); Path() is the file it found.
std::unique_ptr<LoadedLibrary> LoadLibrarySearched(const std::string& fileName, std::string* error);

}  // namespace cardkit
