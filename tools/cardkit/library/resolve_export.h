// SPDX-License-Identifier: MIT
// Looks one export up by name into a typed function-pointer slot.
#pragma once

#include <string>
#include <vector>

#include "tools/cardkit/library/loader.h"

namespace cardkit {

template <typename Fn>
void ResolveExport(LoadedLibrary& library, const char* name, Fn* slot,
                   std::vector<std::string>* missing) {
    void* address = library.Symbol(name);
    if (address == nullptr) {
        missing->push_back(name);
    }
    // The export has exactly the type the library's header declares (checked where the table is
    // filled), so calling it through this pointer is sound.
    *slot = reinterpret_cast<Fn>(address);
}

}  // namespace cardkit
