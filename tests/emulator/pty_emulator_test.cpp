// SPDX-License-Identifier: MIT
// The emulators on real pseudo-terminals: the in-process API and the executables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "emulator/comdev_emulator.h"
#include "emulator/serial_emulator.h"
#include "test_frames.h"

namespace rfenc::emu {
namespace {

using test::SerialCommand;
using test::WithSum;

// The host's end of a pty, opened raw.
class HostPort {
  public:
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal. Raw mode matters
    // because the default line settings would echo bytes, translate some and hold input back until
    // a newline. A failed open leaves fd_ negative, which ok() reports.
    explicit HostPort(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios tio{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~HostPort() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    void Send(const Bytes& bytes) {
        // A fatal assertion leaves this method only; the calling test carries on to its next line.
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads up to count bytes, giving up after timeoutMs of silence.
    Bytes Receive(std::size_t count, int timeoutMs = 3000) {
        Bytes out;
        while (out.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            // The timeout starts afresh for each chunk, so it limits the silence and not the whole
            // wait. Tests that expect no answer pass 200 to avoid waiting the full three seconds.
            if (::poll(&p, 1, timeoutMs) <= 0) {
                break;
            }
            std::uint8_t buffer[256];
            // Never asks for more than is still wanted, so surplus bytes stay in the pty for the
            // next Receive.
            ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - out.size()));
            if (n <= 0) {
                break;
            }
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

  private:
    int fd_;
};

class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/rfenc-emu-pty-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

using SerialEmulatorTest = TempDir;

TEST_F(SerialEmulatorTest, AnswersOverThePtyAndSavesTheCardAfterAWrite) {
    auto cardPath = dir_ / "card.mfd";
    // The directory is new, so the card file does not exist yet; the size check further down shows
    // that the write command created it.
    SerialEncoderEmulator emu({.cardFile = cardPath, .pacing = true});
    std::string error;
    ASSERT_TRUE(emu.Start(&error)) << error;
    HostPort host(emu.SlavePath());
    ASSERT_TRUE(host.ok());

    host.Send(SerialCommand(1));
    // A detection reply is three header bytes and ten hex digits: four serial bytes and a check
    // byte.
    Bytes card = host.Receive(13);
    ASSERT_EQ(card.size(), 13u);
    EXPECT_EQ(card[2], 2);
    // The order matters: load a key for sector byte 0x10, log in with it, and then write to block
    // 6, which lies in that sector.
    host.Send(SerialCommand(4, {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(host.Receive(7).size(), 7u);
    host.Send(SerialCommand(6, {0x10}));
    EXPECT_EQ(host.Receive(7)[3], '0');
    // The payload is the block number followed by sixteen data bytes.
    Bytes write(17, 0x21);
    write[0] = 6;
    host.Send(SerialCommand(3, write));
    EXPECT_EQ(host.Receive(7), (test::Concat({0x10, 7, 6}, test::Text("01FE"))));
    host.Send(SerialCommand(5));
    EXPECT_TRUE(host.Receive(1, 200).empty()) << "a beep gets no reply";

    EXPECT_EQ(emu.Counters().beeps, 1u);
    EXPECT_EQ(emu.CardSnapshot().RawBlock(6)[0], 0x21);
    // Checked before Stop, so the image must reach the disk while the emulator is still running.
    ASSERT_EQ(std::filesystem::file_size(cardPath), kImageSize);
    emu.SetCardPresent(false);
    host.Send(SerialCommand(1));
    EXPECT_EQ(host.Receive(7)[2], 3);
    emu.Stop();
}

TEST_F(SerialEmulatorTest, RefusesABadFaultListOrCardImage) {
    std::string error;
    // Construction accepts the bad list; it is Start that returns false and fills in the reason.
    SerialEncoderEmulator badFaults({.faults = "drop"});
    EXPECT_FALSE(badFaults.Start(&error));
    EXPECT_FALSE(error.empty());
    auto cardPath = dir_ / "bad.mfd";
    {
        std::FILE* f = std::fopen(cardPath.c_str(), "wb");
        std::fputs("short", f);
        std::fclose(f);
    }
    SerialEncoderEmulator badCard({.cardFile = cardPath});
    EXPECT_FALSE(badCard.Start(&error));
    // The string still holds the first refusal's message, so looking for the size shows that this
    // one is about the image.
    EXPECT_NE(error.find("1024"), std::string::npos);
}

TEST_F(SerialEmulatorTest, FaultsReachTheLineAndPacingSpreadsTheBytes) {
    // A dropped reply still uses up its number: the first command takes reply 1, so the second
    // gets reply 2 with the stray byte in front.
    SerialEncoderEmulator emu({.faults = "drop@1,stray=1@2", .pacing = true});
    ASSERT_TRUE(emu.Start());
    HostPort host(emu.SlavePath());
    host.Send(SerialCommand(7));
    EXPECT_TRUE(host.Receive(1, 200).empty()) << "first reply dropped";
    auto start = std::chrono::steady_clock::now();
    host.Send(SerialCommand(7));
    Bytes reply = host.Receive(8);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply, (test::Concat({0xEE, 0x10, 7, 10}, test::Text("01FE"))));
    // Eight bytes at 57600 baud, 11 bits each, take at least 1.5 ms.
    EXPECT_GE(elapsed, std::chrono::microseconds(1500));
}

// Lower bounds only: a loaded machine may always take longer.
TEST_F(SerialEmulatorTest, PacingChargesTheCommandBytesToo) {
    SerialEncoderEmulator emu({.pacing = true});
    ASSERT_TRUE(emu.Start());
    HostPort host(emu.SlavePath());
    // A byte takes 11 / 57600 s, about 190.97 microseconds. Rounding down to 190 gives a bound of
    // 4940, just under the true line time.
    const auto start = std::chrono::steady_clock::now();
    host.Send(SerialCommand(4, {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(host.Receive(7).size(), 7u);
    // 19 command bytes reach the encoder before its 7-byte answer starts back: 26 byte times.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(26 * 190));
}

TEST(ComDeviceEmulatorTest, PacingKeepsNineThousandSixHundredBaudBothWays) {
    ComDeviceEmulator emu({.pacing = true});
    ASSERT_TRUE(emu.Start());
    HostPort host(emu.SlavePath());
    // The clock starts before the request is sent so that its two bytes are included: 11 bytes at
    // 1145 microseconds give a bound of 12595.
    const auto start = std::chrono::steady_clock::now();
    host.Send(WithSum({0x01}));
    EXPECT_EQ(host.Receive(9), WithSum({'R', 'F', 'C', 'D', '0', '0', '0', '1'}));
    // 2 request bytes and 9 reply bytes, 11 bits each at 9600 baud: 1.146 ms a byte.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(11 * 1145));
}

TEST_F(SerialEmulatorTest, ASecondStartIsRefusedAndTheRunningEmulatorKeepsServing) {
    SerialEncoderEmulator emu({.pacing = false});
    ASSERT_TRUE(emu.Start());
    const std::string path = emu.SlavePath();
    std::string error;
    // The refused call must leave the first pty alone: the path stays the same and a host opening
    // it afterwards is still answered.
    EXPECT_FALSE(emu.Start(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(emu.SlavePath(), path);
    HostPort host(path);
    host.Send(SerialCommand(7));
    EXPECT_EQ(host.Receive(7), (test::Concat({0x10, 7, 10}, test::Text("01FE"))));
}

TEST(ComDeviceEmulatorTest, AnswersARequestOverThePty) {
    ComDeviceEmulator emu({.pacing = false});
    ASSERT_TRUE(emu.Start());
    HostPort host(emu.SlavePath());
    host.Send(WithSum({0x01}));
    EXPECT_EQ(host.Receive(9), WithSum({'R', 'F', 'C', 'D', '0', '0', '0', '1'}));
    // This acknowledgement gets no reply of its own. The request after it does, and since the
    // bytes arrive in order, the five-byte answer shows that the acknowledgement was already
    // handled when the counter is read.
    host.Send({0x02, 0x4F});
    host.Send(WithSum({0x02}));
    EXPECT_EQ(host.Receive(5).size(), 5u);
    EXPECT_EQ(emu.Counters().acks, 1u);
}

// Runs an emulator executable with pipes on stdin and stdout.
struct Child {
    // Minus one means no process or no open descriptor; the destructor skips such descriptors.
    pid_t pid = -1;
    int in = -1;
    int out = -1;

    static Child Spawn(std::vector<std::string> args) {
        int toChild[2];
        int fromChild[2];
        Child c;
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
            return c;
        }
        c.pid = ::fork();
        // The child has to close its copy of the write end of its own stdin pipe. If it stayed
        // open, the parent's close would never show up as end of file and --exit-on-eof would not
        // fire.
        if (c.pid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            // The pointers refer to the strings in args, which stay alive until execv replaces the
            // process. The list must end in a null pointer.
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        // The parent's copies of the child's ends are closed by now, so reading out meets end of
        // file once the child has gone.
        c.in = toChild[1];
        c.out = fromChild[0];
        return c;
    }
    std::string FirstLine() {
        std::string line;
        char ch = 0;
        pollfd p{out, POLLIN, 0};
        // Reads one byte at a time so that nothing after the newline is consumed. Five seconds of
        // silence or end of file also ends the line, which may then be empty or partial.
        while (::poll(&p, 1, 5000) > 0 && ::read(out, &ch, 1) == 1 && ch != '\n') {
            line += ch;
        }
        return line;
    }
    // Waits for the exit status, killing the child if it hangs.
    int Wait() {
        // 500 rounds of 10 ms give the child about five seconds.
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Death by a signal is kept apart from a normal exit: an unhandled SIGTERM, signal
                // 15, would give 143. A program that could not be executed gives 127.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    ~Child() {
        // Closes the pipes but neither stops nor reaps the process, so a test has to call Wait
        // itself.
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ::close(out);
    }
};

using EmulatorExecutable = TempDir;

TEST_F(EmulatorExecutable, SerialPrintsThePtyMakesTheLinkAndExitsAtStdinEof) {
    auto link = dir_ / "encoder";
    Child child = Child::Spawn(
        {RFENC_EMU_SERIAL_PATH, "--no-pacing", "--link", link.string(), "--exit-on-eof"});
    ASSERT_GT(child.pid, 0);
    std::string line = child.FirstLine();
    // rfind with position 0 is a prefix test. The path begins after the four characters of "pty ".
    ASSERT_EQ(line.rfind("pty /dev/", 0), 0u) << line;
    // The link is read as soon as the line arrives, so it must exist before the line is printed.
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), line.substr(4));
    {
        HostPort host(link);
        host.Send(SerialCommand(7));
        EXPECT_EQ(host.Receive(7), (test::Concat({0x10, 7, 10}, test::Text("01FE"))));
    }
    ::close(child.in);
    // Marks the descriptor as closed, or the destructor would close the same number again.
    child.in = -1;
    EXPECT_EQ(child.Wait(), 0);
    // symlink_status looks at the link itself. Following it would also report nothing for a link
    // left dangling after the pty had gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(EmulatorExecutable, ComDeviceStopsOnSigtermAndBadOptionsAreRefused) {
    Child child = Child::Spawn({RFENC_EMU_COMDEV_PATH, "--no-pacing"});
    // Waiting for this line shows that the child is up; a signal sent too early could kill it by
    // default action instead of ending it with status 0.
    ASSERT_EQ(child.FirstLine().rfind("pty /dev/", 0), 0u);
    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(child.Wait(), 0);

    Child bad = Child::Spawn({RFENC_EMU_COMDEV_PATH, "--card", "x"});
    // An option the program does not take gives 2, while a fault list that fails to parse gives 1.
    EXPECT_EQ(bad.Wait(), 2);
    Child badFaults = Child::Spawn({RFENC_EMU_SERIAL_PATH, "--faults", "nonsense@1"});
    EXPECT_EQ(badFaults.Wait(), 1);
}

TEST_F(EmulatorExecutable, LinkOverARegularFileIsRefused) {
    auto file = dir_ / "taken";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fclose(f);
    }
    Child child = Child::Spawn({RFENC_EMU_SERIAL_PATH, "--link", file.string()});
    EXPECT_EQ(child.Wait(), 1);
    // The refusal must also leave the user's file in place, not replace it with a link.
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

}  // namespace
}  // namespace rfenc::emu
