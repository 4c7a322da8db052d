// SPDX-License-Identifier: MIT
#include "tools/cardkit/library/library_binding.h"

#include "tools/cardkit/library/corvex_library.h"
#include "tools/cardkit/library/exports.h"
#include "tools/cardkit/library/locations.h"
#include "tools/cardkit/library/pendrel_library.h"

namespace cardkit {

namespace {

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

}  // namespace

std::optional<LibraryKind> NamedKind(const std::string& choice) {
    if (choice == "corvex") {
        return LibraryKind::kCorvex;
    }
    if (choice == "pendrel") {
        return LibraryKind::kPendrel;
    }
    return std::nullopt;
}

std::optional<BoundLibrary> BindLibrary(const std::string& choice, std::string* error) {
    std::string path = choice;
    std::string searched;  // a library left to the loader's search: its file name
    const auto named = NamedKind(choice);
    if (named) {
        const auto found = FindArtifact(choice, error);
        if (found) {
            path = found->string();
        } else {
            searched = LibraryRuntimeName(choice);
        }
    }
    std::string reason;
    auto file =
        searched.empty() ? LoadLibraryFile(path, &reason) : LoadLibrarySearched(searched, &reason);
    if (!file && !searched.empty()) {
        *error += "; the library search found no " + searched + ": " + reason;
        return std::nullopt;
    }
    if (!file) {
        *error = "cannot load library " + path + ": " + reason;
        return std::nullopt;
    }
    if (!searched.empty()) {
        path = file->Path();
    }
    LibraryKind kind;
    if (named) {
        kind = *named;
    } else if (file->Symbol("GetDevVersion") != nullptr) {
        kind = LibraryKind::kCorvex;
    } else if (file->Symbol("initC") != nullptr) {
        kind = LibraryKind::kPendrel;
    } else {
        *error = path + " is neither a corvex nor a pendrel library (no GetDevVersion, no initC)";
        return std::nullopt;
    }
    std::vector<std::string> missing;
    std::unique_ptr<CardLibrary> api;
    if (kind == LibraryKind::kCorvex) {
        CorvexExports table{};
        if (ResolveCorvexExports(*file, &table, &missing)) {
            api = std::make_unique<CorvexLibrary>(table);
        }
    } else {
        PendrelExports table{};
        if (ResolvePendrelExports(*file, &table, &missing)) {
            api = std::make_unique<PendrelLibrary>(table);
        }
    }
    if (!api) {
        *error = path + " lacks the export(s) " + Joined(missing);
        return std::nullopt;
    }
    return BoundLibrary(std::move(file), std::move(api));
}

}  // namespace cardkit
