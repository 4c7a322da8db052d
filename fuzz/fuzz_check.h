// SPDX-License-Identifier: MIT
// Invariant checks for the fuzz targets. They stay on in every build type (assert would vanish
// under NDEBUG) and abort, so libFuzzer keeps the input that broke the invariant.
#pragma once

#include <sanitizer/asan_interface.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace rfenc::fuzz {

// A heap buffer of exactly `size` bytes (none for 0), so that ASan reports any access past it.
inline std::unique_ptr<unsigned char[]> ExactBuffer(std::size_t size, unsigned char fill) {
    auto buffer = std::make_unique<unsigned char[]>(size);
    for (std::size_t i = 0; i < size; ++i) {
        buffer[i] = fill;
    }
    return buffer;
}

// Marks [begin, end) of an object as off limits while it lives: ASan reports any read or write
// there. The region must end on the object's end (ASan cannot fence off the front of a granule).
class Fence {
  public:
    Fence(const void* begin, const void* end) : begin_(begin), size_(Size(begin, end)) {
        ASAN_POISON_MEMORY_REGION(begin_, size_);
    }
    ~Fence() { ASAN_UNPOISON_MEMORY_REGION(begin_, size_); }
    Fence(const Fence&) = delete;
    Fence& operator=(const Fence&) = delete;

  private:
    static std::size_t Size(const void* begin, const void* end) {
        return static_cast<std::size_t>(static_cast<const unsigned char*>(end) -
                                        static_cast<const unsigned char*>(begin));
    }
    const void* begin_;
    std::size_t size_;
};

}  // namespace rfenc::fuzz
