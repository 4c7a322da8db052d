// SPDX-License-Identifier: MIT
#include "bench/line/pendrel_hosts.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <array>
#include <span>
#include <vector>

#include "emulator/chip_receive_queue.h"
#include "include/pendrel.h"
#include "pendrel/requests.h"
#include "platform/d2xx.h"

namespace rfenc::bench::pendrel {

namespace {

namespace op = rfenc::pendrel::opcode;
using rfenc::pendrel::MakeRequest;

// Runs the same card operations against the USB encoder in two ways and works out how fast the
// line lets them be. LoadLibraries brings the driver and the library into the process, and
// OpenLibrary and OpenReference each turn them into a Host whose Run does one operation. Library
// goes through the exported rf_ functions, while Reference builds the requests itself and hands
// them to the driver. CostOf and ChipLimitOf share one set of byte counts, which must stay in step
// with what Reference sends and expects.
constexpr unsigned kHeader = 5;
// The key load body: key type, sector, the 6 key bytes; then its sum.
constexpr unsigned kKeyLoadRequest = kHeader + 2 + 6 + 1;
// Header, 16 data bytes and their sum: 5 + 16 + 1 = 22 bytes, against 14 for the key load.
constexpr unsigned kWriteRequest = kHeader + 16 + 1;

// Each cost is the bytes sent, then the bytes received. The reply lengths 5, 2 and 17 are also the
// ones Reference passes to Transact, so the two places have to change together.
constexpr ExchangeCost kCardCost{kHeader, 5};
constexpr ExchangeCost kAuthenticateCost{kHeader, 2};
constexpr ExchangeCost kLoadKeyCost{kKeyLoadRequest, 2};
constexpr ExchangeCost kReadCost{kHeader, 17};
constexpr ExchangeCost kWriteCost{kWriteRequest, 2};

// dlsym gives null for a name the library does not export, and the cast keeps it null. Nothing is
// reported here, so Open and Complete test the pointers before the first call.
template <typename Function>
Function Symbol(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

class Library final : public Host {
  public:
    explicit Library(void* pendrel)
        : init_(Symbol<decltype(&rf_init)>(pendrel, "rf_init")),
          exit_(Symbol<decltype(&rf_exit)>(pendrel, "rf_exit")),
          card_(Symbol<decltype(&rf_card)>(pendrel, "rf_card")),
          loadKey_(Symbol<decltype(&rf_load_key_hex)>(pendrel, "rf_load_key_hex")),
          authenticate_(Symbol<decltype(&rf_authentication)>(pendrel, "rf_authentication")),
          read_(Symbol<decltype(&rf_read)>(pendrel, "rf_read")),
          write_(Symbol<decltype(&rf_write)>(pendrel, "rf_write")) {}
    // A missing rf_exit is not called: Open returns before rf_init when a pointer is null, which
    // leaves reader_ at 0. The same test covers an rf_init that failed.
    ~Library() override {
        if (reader_ != 0) {
            exit_(reader_);
        }
    }
    bool Open() {
        if (!(init_ && exit_ && card_ && loadKey_ && authenticate_ && read_ && write_)) {
            return false;
        }
        reader_ = init_(0, static_cast<int32_t>(kBaud));
        return reader_ != 0;
    }

    bool Run(Operation operation) override {
        switch (operation) {
            case Operation::kCard: {
                uint32_t serial = 0;
                return card_(reader_, 0, &serial) == PENDREL_OK;
            }
            case Operation::kAuthenticate:
                return authenticate_(reader_, 0, kSector) == PENDREL_OK;
            case Operation::kLoadKey:
                return loadKey_(reader_, 0, kSector, kKeyHex) == PENDREL_OK;
            case Operation::kRead:
                return Read(kReadBlock);
            case Operation::kWrite:
                return write_(reader_, kWriteBlock, kBlockData.data()) == PENDREL_OK;
            case Operation::kDump:
                // The first failing call ends the dump, so true means that 16 key loads, 16
                // authentications and 64 reads all went through.
                for (unsigned s = 0; s < kSectors; ++s) {
                    const auto sector = static_cast<uint8_t>(s);
                    if (loadKey_(reader_, 0, sector, kKeyHex) != PENDREL_OK ||
                        authenticate_(reader_, 0, sector) != PENDREL_OK) {
                        return false;
                    }
                    for (unsigned b = 0; b < kBlocksPerSector; ++b) {
                        // Block numbers run on across the sectors: sector 2 with b = 3 is 2 * 4 +
                        // 3 = 11, and the last is 15 * 4 + 3 = 63.
                        if (!Read(static_cast<uint8_t>(s * kBlocksPerSector + b))) {
                            return false;
                        }
                    }
                }
                return true;
        }
        return false;
    }

  private:
    // The block lands in a local array and is dropped, because Run reports only whether the call
    // succeeded.
    bool Read(uint8_t block) {
        std::array<uint8_t, PENDREL_BLOCK_SIZE> data{};
        return read_(reader_, block, data.data()) == PENDREL_OK;
    }

    ReaderHandle reader_ = 0;
    decltype(&rf_init) init_;
    decltype(&rf_exit) exit_;
    decltype(&rf_card) card_;
    decltype(&rf_load_key_hex) loadKey_;
    decltype(&rf_authentication) authenticate_;
    decltype(&rf_read) read_;
    decltype(&rf_write) write_;
};

// Plain function pointers, so a copy is as good as the original for as long as the driver library
// stays loaded. Reference relies on this and keeps its own copy.
struct Driver {
    FT_OpenEx_t openEx;
    FT_SetBaudRate_t setBaudRate;
    FT_SetDataCharacteristics_t setDataCharacteristics;
    FT_SetTimeouts_t setTimeouts;
    FT_SetLatencyTimer_t setLatencyTimer;
    FT_Write_t write;
    FT_Read_t read;
    FT_Close_t close;

    explicit Driver(void* library)
        : openEx(Symbol<FT_OpenEx_t>(library, "FT_OpenEx")),
          setBaudRate(Symbol<FT_SetBaudRate_t>(library, "FT_SetBaudRate")),
          setDataCharacteristics(
              Symbol<FT_SetDataCharacteristics_t>(library, "FT_SetDataCharacteristics")),
          setTimeouts(Symbol<FT_SetTimeouts_t>(library, "FT_SetTimeouts")),
          setLatencyTimer(Symbol<FT_SetLatencyTimer_t>(library, "FT_SetLatencyTimer")),
          write(Symbol<FT_Write_t>(library, "FT_Write")),
          read(Symbol<FT_Read_t>(library, "FT_Read")),
          close(Symbol<FT_Close_t>(library, "FT_Close")) {}
    bool Complete() const {
        return openEx && setBaudRate && setDataCharacteristics && setTimeouts && setLatencyTimer &&
               write && read && close;
    }
};

// A host with nothing but the driver calls: the request out, the reply in.
class Reference final : public Host {
  public:
    Reference(const Driver& driver, FT_HANDLE handle) : driver_(driver), handle_(handle) {}
    ~Reference() override { driver_.close(handle_); }

    bool Run(Operation operation) override {
        switch (operation) {
            case Operation::kCard:
                return Transact(MakeRequest(op::kCard, 0), 5);
            case Operation::kAuthenticate:
                return Transact(MakeRequest(op::kAuthenticate, 0, kSector), 2);
            case Operation::kLoadKey:
                return LoadKey(kSector);
            case Operation::kRead:
                return Transact(MakeRequest(op::kReadBlock, kReadBlock), 17);
            case Operation::kWrite:
                return Transact(MakeRequest(op::kWriteBlock, kWriteBlock, 0, kBlockData), 2);
            case Operation::kDump:
                for (unsigned s = 0; s < kSectors; ++s) {
                    const auto sector = static_cast<uint8_t>(s);
                    if (!LoadKey(sector) ||
                        !Transact(MakeRequest(op::kAuthenticate, 0, sector), 2)) {
                        return false;
                    }
                    for (unsigned b = 0; b < kBlocksPerSector; ++b) {
                        const auto block = static_cast<uint8_t>(s * kBlocksPerSector + b);
                        if (!Transact(MakeRequest(op::kReadBlock, block), 17)) {
                            return false;
                        }
                    }
                }
                return true;
        }
        return false;
    }

  private:
    // Key type 0, the sector and the six bytes of kKey make a body of 8, which is also the count
    // given to MakeRequest.
    bool LoadKey(uint8_t sector) {
        const std::array<uint8_t, 8> body{0,       sector,  kKey[0], kKey[1],
                                          kKey[2], kKey[3], kKey[4], kKey[5]};
        return Transact(MakeRequest(op::kLoadKeyAlternate, 8, 0, body), 2);
    }

    // Sends one request and waits for its reply before returning, so exchanges do not overlap. The
    // caller must know the reply length, at most the 32 bytes of the buffer, and that length also
    // picks the check: 2 means an acknowledgement, anything else data with a closing sum.
    template <std::size_t N>
    bool Transact(std::array<uint8_t, N> request, uint32_t replyLength) {
        uint32_t written = 0;
        if (driver_.write(handle_, request.data(), N, &written) != FT_OK || written != N) {
            return false;
        }
        std::array<uint8_t, 32> reply{};
        uint32_t received = 0;
        // A read that times out can still return FT_OK with fewer bytes, so the count is tested as
        // well as the status.
        if (driver_.read(handle_, reply.data(), replyLength, &received) != FT_OK ||
            received != replyLength) {
            return false;
        }
        // An acknowledgement must say done; data must match its sum.
        if (replyLength == 2) {
            return reply[0] == 0x02 && reply[1] == 0x4F;
        }
        // For a block read this sums bytes 0 to 15 and compares with byte 16; for a card, bytes 0
        // to 3 with byte 4.
        return rfenc::pendrel::Sum8(std::span(reply).first(replyLength - 1)) ==
               reply[replyLength - 1];
    }

    Driver driver_;
    FT_HANDLE handle_;
};

}  // namespace

LineCost CostOf(Operation operation) {
    return OperationCost(operation,
                         {.card = kCardCost,
                          .authenticate = kAuthenticateCost,
                          .loadKey = kLoadKeyCost,
                          .read = kReadCost,
                          .write = kWriteCost},
                         kBaud);
}

// When the last byte of one exchange's reply reaches the host, its request sent at time 0.
Duration ChipTime(const ExchangeCost& exchange, unsigned latencyMs) {
    using TimePoint = emu::ChipReceiveQueue::TimePoint;
    // A new queue for each exchange, so no hold carries over from the one before.
    emu::ChipReceiveQueue chip(true);
    chip.SetLatency(std::chrono::milliseconds(latencyMs));
    const auto byteTime = std::chrono::duration_cast<std::chrono::nanoseconds>(ByteTime(kBaud));
    for (unsigned i = 0; i < exchange.bytesIn; ++i) {
        // The reply is taken to follow the request without a gap. For a card, 5 bytes out put the
        // first reply byte at 6 byte times and the fifth at 10.
        chip.Arrive(0, TimePoint{} + byteTime * (exchange.bytesOut + i + 1));
    }
    return chip.ReadableAt(exchange.bytesIn - 1) - TimePoint{};
}

Duration ChipLimitOf(Operation operation, unsigned latencyMs) {
    switch (operation) {
        case Operation::kCard:
            return ChipTime(kCardCost, latencyMs);
        case Operation::kAuthenticate:
            return ChipTime(kAuthenticateCost, latencyMs);
        case Operation::kLoadKey:
            return ChipTime(kLoadKeyCost, latencyMs);
        case Operation::kRead:
            return ChipTime(kReadCost, latencyMs);
        case Operation::kWrite:
            return ChipTime(kWriteCost, latencyMs);
        case Operation::kDump:
            // The chip's hold applies to each exchange separately, so a dump adds up 6 exchanges
            // for each of 16 sectors, 96 in all.
            return (ChipTime(kLoadKeyCost, latencyMs) + ChipTime(kAuthenticateCost, latencyMs) +
                    ChipTime(kReadCost, latencyMs) * kBlocksPerSector) *
                   kSectors;
    }
    return Duration{0};
}

const Libraries* LoadLibraries(const std::string& driverPath, const std::string& pendrelPath) {
    static Libraries libraries;
    // pendrel stays null until its load succeeds, so a failed load is tried again on the next
    // call. After a success the same pair comes back and the paths passed in are ignored.
    if (libraries.pendrel == nullptr) {
        // This has to come before the library is loaded, because the library binds its driver at
        // that moment.
        setenv("RFENC_D2XX", driverPath.c_str(), 1);
        libraries.driver = dlopen(driverPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        libraries.pendrel = dlopen(pendrelPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return libraries.driver != nullptr && libraries.pendrel != nullptr ? &libraries : nullptr;
}

std::unique_ptr<Host> OpenLibrary(const Libraries& libraries) {
    auto host = std::make_unique<Library>(libraries.pendrel);
    return host->Open() ? std::move(host) : nullptr;
}

std::unique_ptr<Host> OpenReference(const Libraries& libraries, const std::string& serial,
                                    unsigned latencyMs) {
    const Driver driver(libraries.driver);
    if (!driver.Complete()) {
        return nullptr;
    }
    // FT_OpenEx takes a non-const pointer to a terminated string, so the serial is copied into a
    // writable buffer and given its zero.
    std::vector<char> name(serial.begin(), serial.end());
    name.push_back('\0');
    FT_HANDLE handle = nullptr;
    if (driver.openEx(name.data(), FT_OPEN_BY_SERIAL_NUMBER, &handle) != FT_OK) {
        return nullptr;
    }
    // The host takes over the handle before the port is set up, so a setting that fails below
    // returns through ~Reference, which closes the device.
    auto host = std::make_unique<Reference>(driver, handle);
    // The timeouts are in milliseconds: a reply that does not come ends the read after about a
    // second, and Transact then returns false.
    if (driver.setBaudRate(handle, kBaud) != FT_OK ||
        driver.setDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_SPACE) !=
            FT_OK ||
        driver.setTimeouts(handle, 1000, 1000) != FT_OK ||
        (latencyMs != 0 &&
         driver.setLatencyTimer(handle, static_cast<uint8_t>(latencyMs)) != FT_OK)) {
        return nullptr;
    }
    return host;
}

}  // namespace rfenc::bench::pendrel
