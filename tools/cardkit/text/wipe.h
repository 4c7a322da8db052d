// SPDX-License-Identifier: MIT
// Overwrites memory that held key material before it is given back. The writes go through a
// volatile pointer, so the compiler cannot drop them as dead stores.
#pragma once

#include <cstddef>

namespace cardkit {

inline void Wipe(void* data, std::size_t size) {
    volatile auto* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = 0;
    }
}

// A string, an array or a vector of bytes or characters, whole.
template <typename Container>
void WipeAll(Container& container) {
    Wipe(container.data(), container.size() * sizeof(*container.data()));
}

}  // namespace cardkit
