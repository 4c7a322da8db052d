// SPDX-License-Identifier: MIT
// The stack probe (probe.S) and the calls it makes: each export with its argument count taken
// from the declaration hosts compile against, harmless arguments and the result those arguments
// are documented to give.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace rfenc::stackcheck {

// What probe.S records about one call.
struct ProbeRecord {
    std::uint32_t espAtCall;
    std::uint32_t espAfter;
    std::uint32_t eax;
    std::array<std::uint32_t, 4> given;  // EBX ESI EDI EBP handed to the callee
    std::array<std::uint32_t, 4> after;  // the same registers after it returned
};
static_assert(sizeof(ProbeRecord) == 44, "probe.S writes this layout");

inline constexpr std::array<const char*, 4> kSavedRegisterNames = {"EBX", "ESI", "EDI", "EBP"};
inline constexpr std::size_t kMaxSlots = 9;  // rf_changeb3

// The argument count of a __stdcall function pointer type; only 4-byte (or smaller) arguments,
// so each takes one stack slot. A declaration without __stdcall does not match.
template <typename Fn>
struct StdcallSlots;
template <typename R, typename... Args>
struct StdcallSlots<R(__stdcall*)(Args...)> {
    static_assert(((sizeof(Args) <= 4) && ...), "every argument takes one 4-byte slot");
    static constexpr std::size_t value = sizeof...(Args);
};

struct ExportCall {
    const char* name;
    std::size_t slots;
    std::array<std::uint32_t, kMaxSlots> args;
    std::uint32_t expectedEax;
    // A call that opens this COM port (nullptr: none). It is made only where the test prefix
    // leads the port to a file of its own. Its result is a port handle or INVALID_HANDLE_VALUE,
    // not a fixed value: Wine hands out a handle even for a port that leads to a missing path,
    // where Windows refuses. A handle is closed after the call.
    const char* opensPort = nullptr;
};

template <typename T>
std::uint32_t ToSlot(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    } else if constexpr (std::is_null_pointer_v<T>) {
        return 0;
    } else {
        return static_cast<std::uint32_t>(value);
    }
}

// One call of the export declared as Fn: exactly one argument per declared parameter.
template <typename Fn, typename Result, typename... Args>
ExportCall MakeCall(const char* name, Result expected, Args... args) {
    static_assert(sizeof...(Args) == StdcallSlots<Fn>::value, "one argument per parameter");
    static_assert(sizeof...(Args) <= kMaxSlots);
    return ExportCall{name, sizeof...(Args), {ToSlot(args)...}, ToSlot(expected)};
}

inline ExportCall OpeningPort(ExportCall call, const char* port) {
    call.opensPort = port;
    return call;
}

// Buffers handed to exports that must not get a null pointer: zeroed before every call.
struct Scratch {
    std::array<std::uint8_t, 64> input{};
    std::array<std::uint8_t, 64> output{};
};
Scratch& SharedScratch();

std::vector<ExportCall> CorvexCalls();
std::vector<ExportCall> PendrelCalls();
std::vector<ExportCall> Ftd2xxCalls();

}  // namespace rfenc::stackcheck

// A call of the export `fn` declared in the included library header.
#define RFENC_STACK_CALL(fn, expected, ...) \
    ::rfenc::stackcheck::MakeCall<decltype(&::fn)>(#fn, expected, __VA_ARGS__)

extern "C" void rfenc_stdcall_probe(const void* function, const std::uint32_t* args,
                                    std::uint32_t count, rfenc::stackcheck::ProbeRecord* record);
