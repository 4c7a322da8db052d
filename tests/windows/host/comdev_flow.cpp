// SPDX-License-Identifier: MIT
// pendrel.dll's COM-port device link on COM2, which the test maps to the COM-port device
// emulator's pty. The frames' contents follow the emulator's small command set.
#include <windows.h>

#include <array>
#include <cstring>

#include "include/pendrel.h"
#include "tests/windows/host/check.h"
#include "tests/windows/host/scenarios.h"

namespace rfenc::wintest {
namespace {

constexpr std::int32_t kCom2 = 1;
constexpr intptr_t kInvalidPort = -1;
constexpr std::uint8_t kGetId = 0x01;
constexpr std::uint8_t kGetCounter = 0x02;
constexpr std::uint8_t kGetBlock = 0x03;
constexpr std::uint8_t kHeader = 0xA0;
constexpr std::uint8_t kBlockType = 0xC5;
constexpr int kGetdataNoReply = 3;
constexpr int kSenddataNoAnswer = 3;

struct ComDevice {
    HMODULE module = LoadLibraryA("pendrel.dll");
    decltype(&::initC) init = ByOrdinal<decltype(init)>(module, 16);
    decltype(&::getdata) getdata = ByOrdinal<decltype(getdata)>(module, 2);
    decltype(&::senddata) senddata = ByName<decltype(senddata)>(module, "senddata");

    ComDevice() = default;
    ComDevice(const ComDevice&) = delete;
    ComDevice& operator=(const ComDevice&) = delete;
    ~ComDevice() {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    bool Loaded() const { return CHECK(module != nullptr) && CHECK(init && getdata && senddata); }
};

// The port handle belongs to the caller, who closes it.
class Port {
  public:
    explicit Port(intptr_t handle) : handle_(handle) {}
    ~Port() {
        if (handle_ != kInvalidPort) {
            CloseHandle(reinterpret_cast<HANDLE>(handle_));
        }
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    intptr_t get() const { return handle_; }

  private:
    intptr_t handle_;
};

}  // namespace

int RunComDeviceFlow() {
    ComDevice lib;
    if (!lib.Loaded()) {
        return 1;
    }
    Port port(lib.init(kCom2, 0));
    if (!CHECK(port.get() != kInvalidPort)) {
        return 1;
    }
    const intptr_t h = port.get();
    // (Windows refuses a second open of the port; Wine does not enforce the share mode on serial
    // devices, so that is left to the unit tests on the scripted OS layer.)

    std::array<std::uint8_t, 2> request{kGetId, 0};
    std::array<std::uint8_t, 9> id{};
    CHECK_EQ(lib.getdata(1, request.data(), 8, id.data(), h, h), 0);
    CHECK_EQ(request[1], kGetId);  // the request's checksum, stored behind it
    CHECK(std::memcmp(id.data(), "RFCD0001", 8) == 0);

    // A data block under type 0xC5 is always 10 bytes, whatever length is given.
    std::array<std::uint8_t, 4> header{kHeader, kBlockType, 10, 0};
    std::array<std::uint8_t, 11> block{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
    CHECK_EQ(lib.senddata(3, header.data(), 3, block.data(), h, h), 0);
    CHECK_EQ(header[3], static_cast<std::uint8_t>(kHeader + kBlockType + 10));
    CHECK_EQ(block[0], 0x02);
    CHECK_EQ(block[1], 0x4F);
    CHECK_EQ(block[10], 55);  // 1 + 2 + ... + 10

    std::array<std::uint8_t, 2> readBack{kGetBlock, 0};
    std::array<std::uint8_t, 11> stored{};
    CHECK_EQ(lib.getdata(1, readBack.data(), 10, stored.data(), h, h), 0);
    const std::array<std::uint8_t, 10> expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    CHECK(std::memcmp(stored.data(), expected.data(), expected.size()) == 0);

    std::array<std::uint8_t, 2> count{kGetCounter, 0};
    std::array<std::uint8_t, 5> counter{};
    CHECK_EQ(lib.getdata(1, count.data(), 4, counter.data(), h, h), 0);
    CHECK(counter[0] == 0 && counter[1] == 0 && counter[2] == 0 && counter[3] == 1);
    return g_failures == 0 ? 0 : 1;
}

int RunComDeviceSilent() {
    ComDevice lib;
    if (!lib.Loaded()) {
        return 1;
    }
    Port port(lib.init(kCom2, 0));
    if (!CHECK(port.get() != kInvalidPort)) {
        return 1;
    }
    const intptr_t h = port.get();
    const ULONGLONG start = GetTickCount64();
    std::array<std::uint8_t, 2> request{kGetId, 0};
    std::array<std::uint8_t, 9> id{};
    CHECK_EQ(lib.getdata(1, request.data(), 8, id.data(), h, h), kGetdataNoReply);

    std::array<std::uint8_t, 4> header{kHeader, kBlockType, 10, 0};
    std::array<std::uint8_t, 11> block{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
    CHECK_EQ(lib.senddata(3, header.data(), 10, block.data(), h, h), kSenddataNoAnswer);
    CHECK(ElapsedMs(start) < 20000);
    return g_failures == 0 ? 0 : 1;
}

}  // namespace rfenc::wintest
