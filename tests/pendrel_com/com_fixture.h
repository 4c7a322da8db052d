// SPDX-License-Identifier: MIT
// A COM-port device on the scripted OS layer: the port opened by initC and a separate handle for
// the first frame byte, so that every test sees which byte went where.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "include/pendrel.h"
#include "platform/fake/fake_os.h"

namespace pendrel_com_test {

namespace os = rfenc::os;
using rfenc::fake::FakeOs;
using rfenc::fake::Op;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kUntouched = 0xEE;

class ComDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake().Reset();
        port = initC(0, 0);
        firstByte = initC(1, 0);
        ASSERT_NE(port, -1);
        ASSERT_NE(firstByte, -1);
        fake().ClearCalls();
    }
    static FakeOs& fake() { return FakeOs::Get(); }
    os::Handle Port() const { return reinterpret_cast<os::Handle>(port); }
    os::Handle FirstByte() const { return reinterpret_cast<os::Handle>(firstByte); }

    // Bytes scheduled to arrive on the port, `delayMs` from now and `gapMs` apart.
    void DeviceSends(const Bytes& bytes, std::uint64_t delayMs, std::uint64_t gapMs = 0) {
        fake().Deliver(Port(), bytes, delayMs, gapMs);
    }
    // The writes that reached the line, as (went through the first-byte handle, bytes).
    std::vector<std::pair<bool, Bytes>> Writes() const {
        std::vector<std::pair<bool, Bytes>> out;
        for (const auto& w : fake().LineWrites()) {
            out.emplace_back(w.handle == FirstByte(), w.bytes);
        }
        return out;
    }
    std::size_t Reads() const { return fake().Count(Op::ReadFile); }

    intptr_t port = -1;
    intptr_t firstByte = -1;
};

}  // namespace pendrel_com_test
