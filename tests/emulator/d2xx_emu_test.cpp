// SPDX-License-Identifier: MIT
// The D2XX emulator library as the USB encoder library sees it: loaded with dlopen.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "emulator/card.h"
#include "platform/d2xx.h"
#include "test_frames.h"

namespace rfenc::emu {
namespace {

using Clock = std::chrono::steady_clock;
using test::Concat;
using test::UsbRequest;
using test::WithSum;

// The driver's entry points as found by name at run time. A pointer stays null when the library or
// the name is not found, so SetUp checks before a test calls through it.
struct D2xx {
    void* lib = nullptr;
    FT_ListDevices_t list = nullptr;
    FT_OpenEx_t open = nullptr;
    FT_SetBaudRate_t baud = nullptr;
    FT_SetDataCharacteristics_t data = nullptr;
    FT_SetTimeouts_t timeouts = nullptr;
    FT_Write_t write = nullptr;
    FT_Read_t read = nullptr;
    FT_Close_t close = nullptr;
    FT_SetLatencyTimer_t setLatency = nullptr;
    FT_GetLatencyTimer_t getLatency = nullptr;
};

// Looks a name up in the library and casts it to the given function type. Nothing checks that type
// against the real function, and a name that is not exported gives null.
template <typename T>
T Bind(void* lib, const char* name) {
    return reinterpret_cast<T>(dlsym(lib, name));
}

const D2xx& Driver() {
    // Loaded once, on first use, and kept for all tests of the process. Settings therefore cannot
    // be tied to loading: tests change environment variables and then list or open devices again.
    static const D2xx d = [] {
        D2xx x;
        // RTLD_LOCAL keeps the library's symbols out of the global scope, so they are reached only
        // through this handle.
        x.lib = dlopen(RFENC_D2XX_EMU_PATH, RTLD_NOW | RTLD_LOCAL);
        if (x.lib == nullptr) {
            return x;
        }
        x.list = Bind<FT_ListDevices_t>(x.lib, "FT_ListDevices");
        x.open = Bind<FT_OpenEx_t>(x.lib, "FT_OpenEx");
        x.baud = Bind<FT_SetBaudRate_t>(x.lib, "FT_SetBaudRate");
        x.data = Bind<FT_SetDataCharacteristics_t>(x.lib, "FT_SetDataCharacteristics");
        x.timeouts = Bind<FT_SetTimeouts_t>(x.lib, "FT_SetTimeouts");
        x.write = Bind<FT_Write_t>(x.lib, "FT_Write");
        x.read = Bind<FT_Read_t>(x.lib, "FT_Read");
        x.close = Bind<FT_Close_t>(x.lib, "FT_Close");
        x.setLatency = Bind<FT_SetLatencyTimer_t>(x.lib, "FT_SetLatencyTimer");
        x.getLatency = Bind<FT_GetLatencyTimer_t>(x.lib, "FT_GetLatencyTimer");
        return x;
    }();
    return d;
}

class D2xxEmu : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(Driver().lib, nullptr) << dlerror();
        ASSERT_NE(Driver().close, nullptr);
        // Settings inherited from the user's shell would change what the emulator does, so each
        // test starts with none of them.
        for (const char* name : kVars) {
            unsetenv(name);
        }
        char pattern[] = "/tmp/rfenc-d2xx-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // Closes the device while its settings and folder still exist, then removes both. A test
        // that closes the device itself must set handle_ to null, or it would be closed twice.
        if (handle_ != nullptr) {
            d_.close(handle_);
        }
        for (const char* name : kVars) {
            unsetenv(name);
        }
        std::filesystem::remove_all(dir_);
    }

    // Opens the emulated encoder and sets its line as the USB library does.
    void OpenConfigured(const char* serial = "RFQ9EMU1") {
        // A failed ASSERT here leaves only this helper; the calling test goes on. Variables read
        // at opening must be set before this call.
        ASSERT_EQ(d_.open(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &handle_), FT_OK);
        ASSERT_EQ(d_.baud(handle_, 57600), FT_OK);
        // 8 data bits, 1 stop bit and space parity. The emulated encoder gets a request only when
        // these and the baud rate fit.
        ASSERT_EQ(d_.data(handle_, 8, 0, 4), FT_OK);
        d_.timeouts(handle_, 1000, 1000);
    }
    // Writes the request and reads up to replyLength bytes. The read returns FT_OK even when the
    // time-out ends it early, so the shortfall shows only in the size of the result: empty means
    // no answer. Asking for more than the encoder sends costs the whole time-out.
    Bytes Transact(const Bytes& request, std::uint32_t replyLength) {
        Bytes out(replyLength);
        std::uint32_t written = 0;
        std::uint32_t got = 0;
        EXPECT_EQ(d_.write(handle_, const_cast<std::uint8_t*>(request.data()),
                           static_cast<std::uint32_t>(request.size()), &written),
                  FT_OK);
        EXPECT_EQ(written, request.size());
        EXPECT_EQ(d_.read(handle_, out.data(), replyLength, &got), FT_OK);
        out.resize(got);
        return out;
    }
    // Loads six FF bytes, the key of a new card, as the sector's key and then authenticates with
    // it. Both steps must be acknowledged before blocks of that sector can be used.
    void Authenticate(std::uint8_t sector) {
        const Bytes key{0, sector, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        ASSERT_EQ(Transact(UsbRequest(0x81, 8, 0, key), 2), (Bytes{0x02, 0x4F}));
        ASSERT_EQ(Transact(UsbRequest(0x83, 0, sector), 2), (Bytes{0x02, 0x4F}));
    }

    static constexpr const char* kVars[] = {
        "RFENC_EMU_DEVICES", "RFENC_EMU_CARD",  "RFENC_EMU_NO_CARD", "RFENC_EMU_FAULTS",
        "RFENC_EMU_PACING",  "RFENC_EMU_STATE", "RFENC_EMU_FIELD"};
    const D2xx& d_ = Driver();
    FT_HANDLE handle_ = nullptr;
    std::filesystem::path dir_;
};

// dlsym finds exported names only, so null means the symbol stays inside. The first name is the
// mangled form of Card::New with its parameter type in it, so it has to follow any change of that
// signature to keep testing something.
TEST_F(D2xxEmu, OnlyTheEightDriverFunctionsAreVisible) {
    EXPECT_EQ(dlsym(d_.lib, "_ZN5rfenc3emu4Card3NewERKSt5arrayIhLm4EE"), nullptr);
    EXPECT_EQ(dlsym(d_.lib, "ListedDevices"), nullptr);
}

TEST_F(D2xxEmu, ListsTheEncoderAndConfiguredDecoys) {
    std::array<char, 16> buffers[4]{};
    // The null after the last buffer marks the end of the array for the driver. count starts at 99
    // so that the result 1 must have been written by the call.
    char* pointers[5] = {buffers[0].data(), buffers[1].data(), buffers[2].data(), buffers[3].data(),
                         nullptr};
    std::uint32_t count = 99;
    ASSERT_EQ(d_.list(pointers, &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER), FT_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(buffers[0].data(), "RFQ9EMU1");

    // The list is read again at each call, with no need to reopen anything. The 16-character
    // serial would not fit a 16-byte buffer with its closing zero; the other three keep their
    // order.
    setenv("RFENC_EMU_DEVICES", "DECOY1,ABCDEFGHIJKLMNOP,RFQ9EMU1,XQ9", 1);  // 16 chars: ignored
    ASSERT_EQ(d_.list(pointers, &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER), FT_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(buffers[0].data(), "DECOY1");
    EXPECT_STREQ(buffers[1].data(), "RFQ9EMU1");
    EXPECT_STREQ(buffers[2].data(), "XQ9");
    std::uint32_t number = 0;
    // In this form the first argument receives the number of devices and the second is not used.
    ASSERT_EQ(d_.list(&number, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(number, 3u);

    char* shortArray[2] = {buffers[0].data(), nullptr};
    ASSERT_EQ(d_.list(shortArray, &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER), FT_OK);
    EXPECT_EQ(count, 1u) << "stops at the array's null entry";
}

TEST_F(D2xxEmu, OpensBySerialNumberOnceAndHonoursFailureFlags) {
    // A flag after the colon makes one step fail: noopen the opening, nobaud the baud rate, nodata
    // the line format. The steps before it still work, which is why RFQ9ODD accepts its baud rate
    // first.
    setenv("RFENC_EMU_DEVICES", "RFQ9EMU1,RFQ9NOPE:noopen,RFQ9SLOW:nobaud,RFQ9ODD:nodata", 1);
    FT_HANDLE h = nullptr;
    EXPECT_EQ(d_.open(const_cast<char*>("MISSING"), FT_OPEN_BY_SERIAL_NUMBER, &h),
              FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(d_.open(const_cast<char*>("RFQ9NOPE"), FT_OPEN_BY_SERIAL_NUMBER, &h),
              FT_DEVICE_NOT_OPENED);
    ASSERT_EQ(d_.open(const_cast<char*>("RFQ9SLOW"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_NE(d_.baud(h, 57600), FT_OK);
    EXPECT_EQ(d_.close(h), FT_OK);
    ASSERT_EQ(d_.open(const_cast<char*>("RFQ9ODD"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_EQ(d_.baud(h, 57600), FT_OK);
    EXPECT_NE(d_.data(h, 8, 0, 4), FT_OK);
    EXPECT_EQ(d_.close(h), FT_OK);

    // The device in use is held in handle_ while h tries to open it a second time.
    OpenConfigured();
    EXPECT_EQ(d_.open(const_cast<char*>("RFQ9EMU1"), FT_OPEN_BY_SERIAL_NUMBER, &h),
              FT_DEVICE_NOT_OPENED)
        << "already open";
    ASSERT_EQ(d_.close(handle_), FT_OK);
    // A closed handle is reported as invalid by both close and read. It is then set to null so
    // that TearDown leaves it alone.
    EXPECT_EQ(d_.close(handle_), FT_INVALID_HANDLE);
    std::uint32_t n = 0;
    std::uint8_t byte = 0;
    EXPECT_EQ(d_.read(handle_, &byte, 1, &n), FT_INVALID_HANDLE);
    handle_ = nullptr;
}

TEST_F(D2xxEmu, AnswersRequestsInProcess) {
    OpenConfigured();
    Bytes reply = Transact(UsbRequest(0x82), 5);
    ASSERT_EQ(reply.size(), 5u);
    // The serial itself is not fixed here; the check is that the fifth byte is the sum of the four
    // before it.
    EXPECT_EQ(reply, WithSum({reply[0], reply[1], reply[2], reply[3]}));
    EXPECT_EQ(Transact(UsbRequest(0x87), 1), (Bytes{0x00}));
}

TEST_F(D2xxEmu, ReadWaitsForTheTimeOutThenReturnsFewerBytes) {
    OpenConfigured();
    d_.timeouts(handle_, 150, 0);
    auto start = Clock::now();
    // Five bytes are there at once, but the read waits for the sixth until the 150 ms are over.
    // The lower limit of 140 ms leaves some room for timer rounding.
    Bytes reply = Transact(UsbRequest(0x82), 6);  // one byte more than the reply
    auto waited = Clock::now() - start;
    EXPECT_EQ(reply.size(), 5u);
    EXPECT_GE(waited, std::chrono::milliseconds(140));
    EXPECT_LT(waited, std::chrono::seconds(10));  // only to catch a hang

    // With a time-out of 0 the read returns at once with what is there. got starts at 7 so that
    // the 0 must come from the driver.
    d_.timeouts(handle_, 0, 0);
    start = Clock::now();
    std::uint8_t byte = 0;
    std::uint32_t got = 7;
    EXPECT_EQ(d_.read(handle_, &byte, 1, &got), FT_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST_F(D2xxEmu, PacingMakesReplyBytesArriveAtTheLineRate) {
    setenv("RFENC_EMU_PACING", "1", 1);
    OpenConfigured();
    auto start = Clock::now();
    // The sector has not been authenticated, so only the length of the reply is checked and not
    // its content.
    EXPECT_EQ(Transact(UsbRequest(0x84, 1), 17).size(), 17u);
    // 17 bytes at 57600 baud, 11 bits each, take at least 3.2 ms.
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(3200));
}

// The chip takes 1 to 255 ms; a device listed with :latency2 stands for FTDI's driver, which
// takes 2 to 255.
struct LatencyRange {
    const char* devices;
    std::vector<int> refused;
    std::vector<int> accepted;
};

TEST_F(D2xxEmu, LatencyTimerStartsAt16MsAndTakesWhatTheDriverTakes) {
    ASSERT_NE(d_.setLatency, nullptr);
    ASSERT_NE(d_.getLatency, nullptr);
    for (const LatencyRange& range : {LatencyRange{"RFQ9EMU1", {0}, {1, 2, 255}},
                                      LatencyRange{"RFQ9EMU1:latency2", {0, 1}, {2, 255}}}) {
        setenv("RFENC_EMU_DEVICES", range.devices, 1);
        OpenConfigured();
        std::uint8_t value = 0;
        ASSERT_EQ(d_.getLatency(handle_, &value), FT_OK);
        EXPECT_EQ(value, 16) << range.devices;
        for (int refused : range.refused) {
            EXPECT_EQ(d_.setLatency(handle_, static_cast<std::uint8_t>(refused)),
                      FT_INVALID_PARAMETER)
                << range.devices << " " << refused;
        }
        ASSERT_EQ(d_.getLatency(handle_, &value), FT_OK);
        EXPECT_EQ(value, 16) << "a refused value changes nothing";
        for (int accepted : range.accepted) {
            ASSERT_EQ(d_.setLatency(handle_, static_cast<std::uint8_t>(accepted)), FT_OK);
            ASSERT_EQ(d_.getLatency(handle_, &value), FT_OK);
            EXPECT_EQ(value, accepted) << range.devices;
        }
        EXPECT_EQ(d_.getLatency(handle_, nullptr), FT_INVALID_PARAMETER);
        EXPECT_EQ(d_.setLatency(&value, 2), FT_INVALID_HANDLE);
        ASSERT_EQ(d_.close(handle_), FT_OK);
        handle_ = nullptr;
    }
}

TEST_F(D2xxEmu, ADeviceListedWithNolatencyRefusesTheTimer) {
    setenv("RFENC_EMU_DEVICES", "RFQ9EMU1:nolatency", 1);
    OpenConfigured();
    // Only setting the timer fails: it can still be read, and it keeps its starting value of 16.
    EXPECT_EQ(d_.setLatency(handle_, 2), FT_IO_ERROR);
    std::uint8_t value = 0;
    ASSERT_EQ(d_.getLatency(handle_, &value), FT_OK);
    EXPECT_EQ(value, 16);
    EXPECT_EQ(Transact(UsbRequest(0x87), 1), (Bytes{0x00})) << "otherwise a working device";
}

// Lower bounds only: a loaded machine may always take longer.
TEST_F(D2xxEmu, ThePacedChipHoldsAShortReplyUntilItsTimerExpires) {
    // Pacing has to be on before the device is opened. The one-byte reply is far below the 62
    // bytes that would be passed on at once, so the timer alone decides when it can be read: 16 ms
    // at first, then 40 ms after the change.
    setenv("RFENC_EMU_PACING", "1", 1);
    OpenConfigured();
    auto start = Clock::now();
    EXPECT_EQ(Transact(UsbRequest(0x87), 1), (Bytes{0x00}));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(16));

    ASSERT_EQ(d_.setLatency(handle_, 40), FT_OK);
    start = Clock::now();
    EXPECT_EQ(Transact(UsbRequest(0x87), 1), (Bytes{0x00}));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
}

TEST_F(D2xxEmu, PacingChargesTheRequestBytesToo) {
    setenv("RFENC_EMU_PACING", "1", 1);
    OpenConfigured();
    Authenticate(1);
    // The shortest timer is needed here: with the initial 16 ms the wait would exceed the limit
    // below even if the request bytes cost nothing.
    ASSERT_EQ(d_.setLatency(handle_, 2), FT_OK);
    const auto start = Clock::now();
    // 22 request bytes reach the encoder before its 2-byte answer starts back; the chip then
    // holds the answer for 2 ms from its first byte.
    EXPECT_EQ(Transact(UsbRequest(0x85, 5, 0, Bytes(16, 0x5A)), 2), (Bytes{0x02, 0x4F}));
    // 22 request bytes and the first answer byte at about 190 microseconds each make 4370, and the
    // 2000 of the timer bring the limit to 6370. The second answer byte arrives while the timer
    // runs and adds nothing.
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(23 * 190 + 2000));
}

TEST_F(D2xxEmu, WrongLineSettingsLoseTheRequest) {
    // Opened by hand, since OpenConfigured would set the line correctly. The two requests sent
    // with wrong settings are lost and not kept, so the last call gets exactly its own answer.
    ASSERT_EQ(d_.open(const_cast<char*>("RFQ9EMU1"), FT_OPEN_BY_SERIAL_NUMBER, &handle_), FT_OK);
    d_.timeouts(handle_, 50, 0);
    EXPECT_TRUE(Transact(UsbRequest(0x87), 1).empty()) << "still at the chip's 9600 baud";
    ASSERT_EQ(d_.baud(handle_, 57600), FT_OK);
    ASSERT_EQ(d_.data(handle_, 8, 0, 0), FT_OK);
    EXPECT_TRUE(Transact(UsbRequest(0x87), 1).empty()) << "no parity instead of space";
    ASSERT_EQ(d_.data(handle_, 8, 0, 4), FT_OK);
    EXPECT_EQ(Transact(UsbRequest(0x87), 1), (Bytes{0x00}));
}

TEST_F(D2xxEmu, LateReplyStaysQueuedForTheNextRead) {
    // The fault delays the first reply by 300 ms. The first read gives up after 50 ms, and the
    // second needs no new request to get the byte. byte starts at AA so that the 0 must have been
    // read.
    setenv("RFENC_EMU_FAULTS", "delay=300@1", 1);
    OpenConfigured();
    d_.timeouts(handle_, 50, 0);
    EXPECT_TRUE(Transact(UsbRequest(0x87), 1).empty());
    d_.timeouts(handle_, 2000, 0);
    std::uint8_t byte = 0xAA;
    std::uint32_t got = 0;
    EXPECT_EQ(d_.read(handle_, &byte, 1, &got), FT_OK);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 0x00);
}

// The encoder does not know the host closed its handle: a reply on its way comes in after the next
// open, and the session (the key loaded) goes on. What had reached the host goes with the handle.
TEST_F(D2xxEmu, TheDeviceOutlivesTheHandle) {
    setenv("RFENC_EMU_FAULTS", "delay=300@2", 1);
    OpenConfigured();
    const Bytes key{0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(Transact(UsbRequest(0x81, 8, 0, key), 2), (Bytes{0x02, 0x4F}));
    d_.timeouts(handle_, 50, 0);
    EXPECT_TRUE(Transact(UsbRequest(0x87), 1).empty()) << "the halt's reply is late";
    ASSERT_EQ(d_.close(handle_), FT_OK);
    handle_ = nullptr;

    OpenConfigured();
    d_.timeouts(handle_, 2000, 0);
    std::uint8_t byte = 0xAA;
    std::uint32_t got = 0;
    EXPECT_EQ(d_.read(handle_, &byte, 1, &got), FT_OK);
    EXPECT_EQ(got, 1u) << "the late reply comes in on the new handle";
    EXPECT_EQ(byte, 0x00);
    EXPECT_EQ(Transact(UsbRequest(0x83, 0, 2), 2), (Bytes{0x02, 0x4F}))
        << "the key is still loaded";
}

// Other settings make another device: a new session.
TEST_F(D2xxEmu, ChangedSettingsStartAFreshDevice) {
    OpenConfigured();
    const Bytes key{0, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(Transact(UsbRequest(0x81, 8, 0, key), 2), (Bytes{0x02, 0x4F}));
    ASSERT_EQ(d_.close(handle_), FT_OK);
    handle_ = nullptr;
    setenv("RFENC_EMU_STATE", (dir_ / "state.txt").c_str(), 1);
    OpenConfigured();
    EXPECT_EQ(Transact(UsbRequest(0x83, 0, 3), 2), (Bytes{0x02, 0x4E})) << "no key loaded";
}

TEST_F(D2xxEmu, BadFaultListOrCardImageRefusesToOpen) {
    FT_HANDLE h = nullptr;
    setenv("RFENC_EMU_FAULTS", "explode@1", 1);
    EXPECT_EQ(d_.open(const_cast<char*>("RFQ9EMU1"), FT_OPEN_BY_SERIAL_NUMBER, &h),
              FT_DEVICE_NOT_OPENED);
    // The bad fault list is removed first, so that the second refusal can come only from the
    // 100-byte card file, which is not the 1024 bytes of a card.
    unsetenv("RFENC_EMU_FAULTS");
    auto card = dir_ / "short.mfd";
    std::ofstream(card, std::ios::binary) << std::string(100, '\0');
    setenv("RFENC_EMU_CARD", card.c_str(), 1);
    EXPECT_EQ(d_.open(const_cast<char*>("RFQ9EMU1"), FT_OPEN_BY_SERIAL_NUMBER, &h),
              FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(std::filesystem::file_size(card), 100u) << "the user's file is left alone";
}

// The card file does not exist at the first opening, so the device starts with a new card.
TEST_F(D2xxEmu, CardFileIsSavedAfterEachWriteAndLoadedAtOpen) {
    auto card = dir_ / "card.mfd";
    setenv("RFENC_EMU_CARD", card.c_str(), 1);
    OpenConfigured();
    Authenticate(1);
    Bytes block(16, 0x5A);
    ASSERT_EQ(Transact(UsbRequest(0x85, 5, 0, block), 2), (Bytes{0x02, 0x4F}));
    {
        // Read while the device is still open, which proves that the write itself saved the file
        // and not the closing. Block 5 starts at byte 5 * 16 = 80.
        std::ifstream in(card, std::ios::binary);
        std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(image.size(), kImageSize);
        EXPECT_EQ(image.substr(5 * 16, 16), std::string(16, '\x5A'));
    }
    ASSERT_EQ(d_.close(handle_), FT_OK);
    handle_ = nullptr;
    // The new opening has to find the block in the file. The sector is authenticated again before
    // the read, and the reply is the 16 bytes with their sum.
    OpenConfigured();
    Authenticate(1);
    EXPECT_EQ(Transact(UsbRequest(0x84, 5), 17), WithSum(block));
}

TEST_F(D2xxEmu, NoCardAndStateFileWithDisplay) {
    auto state = dir_ / "state.txt";
    setenv("RFENC_EMU_NO_CARD", "1", 1);
    setenv("RFENC_EMU_STATE", state.c_str(), 1);
    OpenConfigured();
    // Four zero bytes have the sum 0, so the closing 1 does not match: without a card the reply
    // has its full length but a wrong sum.
    EXPECT_EQ(Transact(UsbRequest(0x82), 5), (Bytes{0, 0, 0, 0, 1}));
    // Seven digits followed by the magnitude; the state file lists the two on separate lines.
    const Bytes digits{0, 1, 2, 3, 4, 5, 6, 1};
    EXPECT_EQ(Transact(UsbRequest(0x88, 0, 0, digits), 2), (Bytes{0x02, 0x4F}));
    // The device is still open here, so the state must be in the file by the time the display
    // request is acknowledged.
    std::ifstream in(state);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("display=0 1 2 3 4 5 6\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("display_magnitude=1\n"), std::string::npos);
    EXPECT_NE(text.str().find("card_present=0\n"), std::string::npos);
    EXPECT_NE(text.str().find("serial=RFQ9EMU1\n"), std::string::npos);
}

}  // namespace
}  // namespace rfenc::emu
