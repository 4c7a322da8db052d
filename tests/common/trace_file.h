// SPDX-License-Identifier: MIT
// For tests of the wire trace inside one test program: RFENC_TRACE names a file in the temporary
// folder before main runs (so before any library code looks), and each test reads the lines its
// own calls appended. Include in exactly one source file of the program.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/key_forms.h"

namespace trace_test {

inline const std::filesystem::path& TraceFile() {
    static const std::filesystem::path path = [] {
        auto file = std::filesystem::temp_directory_path() /
                    ("rfenc_trace_test_" + std::to_string(getpid()) + ".log");
        std::filesystem::remove(file);
        setenv("RFENC_TRACE", file.c_str(), 1);
        return file;
    }();
    return path;
}

inline const bool kTraceFileNamed = !TraceFile().empty();

// The file goes when the program ends.
class TraceFileCleanup : public ::testing::Environment {
  public:
    void TearDown() override { std::filesystem::remove(TraceFile()); }
};
inline ::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new TraceFileCleanup);

inline std::string ReadFrom(std::uintmax_t offset) {
    std::ifstream in(TraceFile(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The trace lines `calls` adds.
inline std::string TraceOf(const std::function<void()>& calls) {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(TraceFile(), ignored);
    calls();
    return ReadFrom(ignored ? 0 : size);
}

// None of `keys` shows in the trace in any form, and every line that masks bytes says so.
inline void ExpectKeysHidden(const std::string& trace,
                             std::initializer_list<std::vector<std::uint8_t>> keys) {
    for (const auto& key : keys) {
        EXPECT_EQ(KeyShown(trace, key), "") << trace;
    }
    EXPECT_EQ(LinesWithoutNote(trace, "******", "(key bytes masked)"), std::vector<std::string>{});
}

}  // namespace trace_test
