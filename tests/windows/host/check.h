// SPDX-License-Identifier: MIT
// Minimal checking for the Win32 host test program: each failed check prints where and why and
// marks the run failed; the program's exit code says whether any check failed.
#pragma once

#include <windows.h>

#include <bit>
#include <cstdio>
#include <string>

namespace rfenc::wintest {

inline int g_failures = 0;

inline void Fail(const char* file, int line, const std::string& what) {
    ++g_failures;
    std::fprintf(stdout, "FAIL %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stdout);
}

template <typename A, typename B>
bool CheckEqual(const char* file, int line, const char* expr, const A& actual, const B& expected) {
    if (actual == expected) {
        return true;
    }
    Fail(file, line,
         std::string(expr) + ": got " + std::to_string(actual) + ", expected " +
             std::to_string(expected));
    return false;
}

// A DLL export resolved by name, with the type of its declaration in the library's header.
template <typename Fn>
Fn ByName(HMODULE module, const char* name) {
    return std::bit_cast<Fn>(GetProcAddress(module, name));
}

// The same export resolved by its ordinal.
template <typename Fn>
Fn ByOrdinal(HMODULE module, unsigned ordinal) {
    return std::bit_cast<Fn>(
        GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))));
}

// Milliseconds since the first call, to bound waits that must end.
inline unsigned long long ElapsedMs(ULONGLONG since) {
    return GetTickCount64() - since;
}

}  // namespace rfenc::wintest

#define CHECK(cond) ((cond) ? true : (::rfenc::wintest::Fail(__FILE__, __LINE__, #cond), false))
#define CHECK_EQ(actual, expected) \
    ::rfenc::wintest::CheckEqual(__FILE__, __LINE__, #actual, (actual), (expected))
