#include "tests/pendrel/fake_driver.h"

#include <algorithm>
#include <cstring>

namespace rfenc::pendrel::test {

namespace {

FakeDriver g_fake;

#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr std::uintptr_t kHandleBase = 0xABCD'0000'0000u;
#else
constexpr std::uintptr_t kHandleBase = 0xAB00'0000u;
#endif
constexpr std::uintptr_t kHandleStep = 0x10;

std::string SerialOfHandle(FT_HANDLE handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value < kHandleBase + kHandleStep || (value - kHandleBase) % kHandleStep != 0) {
        return {};
    }
    const std::size_t index = (value - kHandleBase) / kHandleStep - 1;
    return index < g_fake.listed.size() ? g_fake.listed[index] : std::string{};
}

Call Record(Op op, FT_HANDLE handle, std::uint32_t a = 0, std::uint32_t b = 0,
            std::uint32_t c = 0) {
    Call call;
    call.op = op;
    call.handle = handle;
    call.a = a;
    call.b = b;
    call.c = c;
    return call;
}

FT_STATUS StatusFor(const std::map<std::string, FT_STATUS>& table, const std::string& serial) {
    const auto it = table.find(serial);
    return it == table.end() ? FT_OK : it->second;
}

FT_STATUS ListDevices(void* arg1, void* arg2, std::uint32_t flags) {
    g_fake.calls.push_back(Record(Op::List, nullptr, flags));
    if (g_fake.listStatus != FT_OK) {
        return g_fake.listStatus;
    }
    auto** buffers = static_cast<char**>(arg1);
    std::uint32_t written = 0;
    for (const std::string& serial : g_fake.listed) {
        if (buffers[written] == nullptr) {
            break;
        }
        const std::size_t length = std::min<std::size_t>(serial.size(), 15);
        std::memcpy(buffers[written], serial.data(), length);
        buffers[written][length] = '\0';
        ++written;
    }
    *static_cast<std::uint32_t*>(arg2) = g_fake.reportCount ? g_fake.reportedCount : written;
    return FT_OK;
}

FT_STATUS OpenEx(void* arg, std::uint32_t flags, FT_HANDLE* handle) {
    const std::string serial(static_cast<const char*>(arg));
    Call call = Record(Op::Open, nullptr, flags);
    call.serial = serial;
    g_fake.calls.push_back(call);
    const FT_STATUS status = StatusFor(g_fake.openStatus, serial);
    if (status == FT_OK) {
        const auto it = std::find(g_fake.listed.begin(), g_fake.listed.end(), serial);
        *handle = FakeDriver::HandleOf(static_cast<std::size_t>(it - g_fake.listed.begin()));
    }
    return status;
}

FT_STATUS SetBaudRate(FT_HANDLE handle, std::uint32_t baud) {
    g_fake.calls.push_back(Record(Op::SetBaudRate, handle, baud));
    return StatusFor(g_fake.baudStatus, SerialOfHandle(handle));
}

FT_STATUS SetCharacteristics(FT_HANDLE handle, std::uint8_t bits, std::uint8_t stop,
                             std::uint8_t parity) {
    g_fake.calls.push_back(Record(Op::SetCharacteristics, handle, bits, stop, parity));
    return StatusFor(g_fake.characteristicsStatus, SerialOfHandle(handle));
}

FT_STATUS SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) {
    g_fake.calls.push_back(Record(Op::SetTimeouts, handle, readMs, writeMs));
    return FT_OK;
}

FT_STATUS Write(FT_HANDLE handle, void* buffer, std::uint32_t count, std::uint32_t* written) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    Call call = Record(Op::Write, handle, count);
    call.bytes.assign(bytes, bytes + count);
    g_fake.calls.push_back(call);
    *written = g_fake.writeStatus == FT_OK ? count : 0;
    return g_fake.writeStatus;
}

FT_STATUS Read(FT_HANDLE handle, void* buffer, std::uint32_t count, std::uint32_t* read) {
    g_fake.calls.push_back(Record(Op::Read, handle, count));
    const std::size_t delivered = std::min<std::size_t>(count, g_fake.replyBytes.size());
    const auto end = g_fake.replyBytes.begin() + static_cast<std::ptrdiff_t>(delivered);
    std::copy(g_fake.replyBytes.begin(), end, static_cast<std::uint8_t*>(buffer));
    g_fake.replyBytes.erase(g_fake.replyBytes.begin(), end);
    *read = static_cast<std::uint32_t>(delivered);
    return g_fake.readStatus;
}

FT_STATUS Close(FT_HANDLE handle) {
    g_fake.calls.push_back(Record(Op::Close, handle));
    return g_fake.closeStatus;
}

constexpr D2xxDriver kFakeTable{ListDevices, OpenEx, SetBaudRate, SetCharacteristics,
                                SetTimeouts, Write,  Read,        Close};

}  // namespace

std::vector<Call> FakeDriver::CallsOf(Op op) const {
    std::vector<Call> selected;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(selected),
                 [op](const Call& call) { return call.op == op; });
    return selected;
}

std::vector<Op> FakeDriver::Ops() const {
    std::vector<Op> ops;
    for (const Call& call : calls) {
        ops.push_back(call.op);
    }
    return ops;
}

FT_HANDLE FakeDriver::HandleOf(std::size_t index) {
    return reinterpret_cast<FT_HANDLE>(kHandleBase + kHandleStep * (index + 1));
}

FakeDriver& Fake() {
    return g_fake;
}

void ResetFakeDriver() {
    g_fake = FakeDriver{};
}

}  // namespace rfenc::pendrel::test

namespace rfenc::pendrel {
const D2xxDriver* BoundDriver() {
    return test::Fake().bound ? &test::kFakeTable : nullptr;
}
}  // namespace rfenc::pendrel
