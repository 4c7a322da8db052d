// SPDX-License-Identifier: MIT
// Loading the library a front end names (corvex, pendrel or a path) and putting the matching
// adapter in front of it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tools/cardkit/library/card_library.h"
#include "tools/cardkit/library/loader.h"

namespace cardkit {

// The library and its adapter; the adapter goes first, while the library is still loaded.
class BoundLibrary {
  public:
    BoundLibrary(std::unique_ptr<LoadedLibrary> file, std::unique_ptr<CardLibrary> api)
        : file_(std::move(file)), api_(std::move(api)) {}
    ~BoundLibrary() { api_.reset(); }
    BoundLibrary(BoundLibrary&&) = default;
    BoundLibrary& operator=(BoundLibrary&&) = default;

    CardLibrary& Api() { return *api_; }
    const std::string& Path() const { return file_->Path(); }

  private:
    std::unique_ptr<LoadedLibrary> file_;
    std::unique_ptr<CardLibrary> api_;
};

// The kind a library choice names, or nothing for a path.
std::optional<LibraryKind> NamedKind(const std::string& choice);

// Loads `choice` (corvex, pendrel or a path) and resolves its exports; the kind of a library given
// by path is told by its exports (GetDevVersion: corvex, initC: pendrel).
std::optional<BoundLibrary> BindLibrary(const std::string& choice, std::string* error);

}  // namespace cardkit
