// SPDX-License-Identifier: MIT
// Cards swapped from outside the emulators: the field file read at every card detection, in the
// serial encoder emulator (on its pty) and in the USB encoder's driver library.
#include "emulator/card_field.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "emulator/card_file.h"
#include "emulator/serial_emulator.h"
#include "platform/d2xx.h"
#include "test_frames.h"

namespace rfenc::emu {
namespace {

namespace fs = std::filesystem;

class CardFieldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/rfenc-field-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        field_ = dir_ / "field";
        for (const auto& [name, serial] :
             {std::pair{"a.bin", Serial{1, 2, 3, 4}}, std::pair{"b.bin", Serial{5, 6, 7, 8}}}) {
            ASSERT_TRUE(SaveCardFile((dir_ / name).string(), Card::New(serial), nullptr));
        }
    }
    void TearDown() override { fs::remove_all(dir_); }
    void Place(const std::string& text) { std::ofstream(field_, std::ios::trunc) << text; }

    fs::path dir_, field_;
};

TEST_F(CardFieldTest, TellsEachChangeOnceAndReadsTheCardItNames) {
    CardField field(field_.string());
    std::string error;
    auto content = field.Look(&error);  // no field file yet: an empty field
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->card);
    EXPECT_FALSE(field.Look(&error)) << "nothing changed";

    Place("a.bin\n");  // relative to the field file's folder
    content = field.Look(&error);
    ASSERT_TRUE(content && content->card);
    EXPECT_EQ(content->card->SerialNumber(), (Serial{1, 2, 3, 4}));
    EXPECT_EQ(content->cardFile, (dir_ / "a.bin").string());
    EXPECT_FALSE(field.Look(&error));

    Place("  " + (dir_ / "b.bin").string() + "  \n");
    content = field.Look(&error);
    ASSERT_TRUE(content && content->card);
    EXPECT_EQ(content->card->SerialNumber(), (Serial{5, 6, 7, 8}));

    std::ofstream(dir_ / "short.bin") << "not a card";
    Place("short.bin");
    content = field.Look(&error);
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->card) << "an unreadable card leaves the field empty";
    EXPECT_NE(error.find("is not 1024 bytes long"), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(dir_ / "short.bin"), 10u) << "and is never overwritten";

    Place("");
    content = field.Look(&error);
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->card);
}

// The serial the serial encoder reports to a card detection over its pty, or "" for no card.
std::string DetectOverPty(int fd) {
    const Bytes command = test::SerialCommand(1);
    if (::write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
        return "write failed";
    }
    Bytes reply;
    while (reply.size() < 13) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) {
            break;
        }
        std::uint8_t buffer[32];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        reply.insert(reply.end(), buffer, buffer + n);
        if (reply.size() >= 3 && reply[2] == kKindNoCard && reply.size() >= 7) {
            return "";
        }
    }
    return reply.size() == 13 ? std::string(reply.begin() + 3, reply.begin() + 11) : "no reply";
}

TEST_F(CardFieldTest, TheSerialEmulatorSwapsCardsAndSavesEachToItsOwnFile) {
    Place("a.bin");
    SerialEncoderEmulator emu({.fieldFile = field_.string(), .pacing = false});
    std::string error;
    ASSERT_TRUE(emu.Start(&error)) << error;
    const int fd = ::open(emu.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);

    EXPECT_EQ(DetectOverPty(fd), "01020304");
    Place("b.bin");
    EXPECT_EQ(DetectOverPty(fd), "05060708");
    emu.WithCore([](SerialEncoderCore& core) {
        Encoder& encoder = core.GetEncoder();
        ASSERT_TRUE(encoder.LoadKey(1, KeyType::kA, kTransportKey));
        ASSERT_TRUE(encoder.Authenticate(1, KeyType::kA));
    });
    // A write through the protocol saves the card in the field to its own file.
    Bytes write(17, 0x21);
    write[0] = 5;
    const Bytes frame = test::SerialCommand(3, write);
    ASSERT_EQ(::write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    Bytes answer(7);
    std::size_t got = 0;
    while (got < answer.size()) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 3000), 0);
        const ssize_t n = ::read(fd, answer.data() + got, answer.size() - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    Place("");
    EXPECT_EQ(DetectOverPty(fd), "");
    ::close(fd);
    emu.Stop();
    EXPECT_EQ(LoadCardFile((dir_ / "b.bin").string()).card->RawBlock(5)[0], 0x21);
    EXPECT_EQ(LoadCardFile((dir_ / "a.bin").string()).card->RawBlock(5)[0], 0x00);
}

TEST_F(CardFieldTest, TheUsbDriverLibrarySwapsCardsAtEachDetection) {
    void* lib = dlopen(RFENC_D2XX_EMU_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const auto open = reinterpret_cast<FT_OpenEx_t>(dlsym(lib, "FT_OpenEx"));
    const auto baud = reinterpret_cast<FT_SetBaudRate_t>(dlsym(lib, "FT_SetBaudRate"));
    const auto data =
        reinterpret_cast<FT_SetDataCharacteristics_t>(dlsym(lib, "FT_SetDataCharacteristics"));
    const auto timeouts = reinterpret_cast<FT_SetTimeouts_t>(dlsym(lib, "FT_SetTimeouts"));
    const auto write = reinterpret_cast<FT_Write_t>(dlsym(lib, "FT_Write"));
    const auto read = reinterpret_cast<FT_Read_t>(dlsym(lib, "FT_Read"));
    const auto close = reinterpret_cast<FT_Close_t>(dlsym(lib, "FT_Close"));
    ASSERT_TRUE(open && baud && data && timeouts && write && read && close);
    for (const char* name : {"RFENC_EMU_DEVICES", "RFENC_EMU_CARD", "RFENC_EMU_NO_CARD",
                             "RFENC_EMU_FAULTS", "RFENC_EMU_PACING", "RFENC_EMU_STATE"}) {
        unsetenv(name);
    }
    setenv("RFENC_EMU_CARD", (dir_ / "ignored.bin").c_str(), 1);  // the field decides
    setenv("RFENC_EMU_FIELD", field_.c_str(), 1);
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(open(const_cast<char*>("RFQ9EMU1"), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
    ASSERT_EQ(baud(handle, 57600), FT_OK);
    ASSERT_EQ(data(handle, 8, 0, 4), FT_OK);
    timeouts(handle, 1000, 1000);
    const auto detect = [&] {
        Bytes request = test::UsbRequest(0x82);
        std::uint32_t count = 0;
        EXPECT_EQ(write(handle, request.data(), static_cast<std::uint32_t>(request.size()), &count),
                  FT_OK);
        Bytes reply(5);
        EXPECT_EQ(read(handle, reply.data(), 5, &count), FT_OK);
        return reply;
    };
    EXPECT_EQ(detect(), (Bytes{0, 0, 0, 0, 1})) << "no field file yet: no card";
    Place("a.bin");
    EXPECT_EQ(detect(), test::WithSum({1, 2, 3, 4}));
    Place("b.bin");
    EXPECT_EQ(detect(), test::WithSum({5, 6, 7, 8}));
    EXPECT_EQ(close(handle), FT_OK);
    EXPECT_FALSE(fs::exists(dir_ / "ignored.bin"));
    unsetenv("RFENC_EMU_FIELD");
    unsetenv("RFENC_EMU_CARD");
    dlclose(lib);
}

}  // namespace
}  // namespace rfenc::emu
