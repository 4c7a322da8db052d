// SPDX-License-Identifier: MIT
// libcorvex over a real pseudo-terminal: the test owns the master end, COM1 is mapped to the
// slave through RFENC_COM1, and a peer thread plays the encoder.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "include/corvex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Exercises the exported calls through real terminal I/O, with a thread at the other end answering
// as the encoder would. PtyLink opens the terminal pair and the link; a test then gives
// PeerEncoder a list of answers built by ReplyFrame and makes its calls. The thread takes one
// frame per answer, using ReadFrame, and records it. Frames() joins the thread before handing out
// the record, so it belongs after the calls that use up the script. Otherwise the join lasts until
// the thread's read times out.
std::string HexOf(std::uint8_t byte) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 0x0F]};
}

// The length counts all bytes including the three of the header, and the check byte is 255 minus
// the low byte of the data sum. For 12 34 56 78 the sum is 0x114, so the check byte is 0xEB, the
// body has 10 digits and the length is 13. Without data the body is just FF and the length 5.
Bytes ReplyFrame(std::uint8_t kind, const Bytes& data) {
    std::string body;
    unsigned sum = 0;
    for (std::uint8_t d : data) {
        body += HexOf(d);
        sum += d;
    }
    body += HexOf(static_cast<std::uint8_t>(255 - (sum & 0xFF)));
    Bytes frame{0x10, static_cast<std::uint8_t>(3 + body.size()), kind};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// Reads up to `count` bytes, giving up after `timeoutMs` without progress.
Bytes ReadSome(int fd, std::size_t count, int timeoutMs) {
    Bytes out;
    while (out.size() < count) {
        pollfd p{fd, POLLIN, 0};
        // The time-out restarts with each wait, so a slow but steady sender is not cut off.
        if (poll(&p, 1, timeoutMs) <= 0) {
            break;
        }
        std::array<std::uint8_t, 64> chunk{};
        // Asking for no more than is still missing leaves the bytes of a following frame in the
        // terminal.
        const ssize_t n = read(fd, chunk.data(), std::min(chunk.size(), count - out.size()));
        if (n <= 0) {
            break;
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
    return out;
}

// One frame from the library: marker, length byte (bit 7 is its parity), the rest.
Bytes ReadFrame(int fd) {
    Bytes frame = ReadSome(fd, 2, 5000);
    if (frame.size() < 2) {
        return frame;
    }
    // The length includes the two bytes already read: 0x87 masks to 7, leaving 5 to fetch.
    const std::size_t length = frame[1] & 0x7F;
    if (length > 2) {
        const Bytes rest = ReadSome(fd, length - 2, 2000);
        frame.insert(frame.end(), rest.begin(), rest.end());
    }
    return frame;
}

// The encoder: for each frame it receives, the next answer (empty: stays silent).
class PeerEncoder {
  public:
    PeerEncoder(int master, std::vector<Bytes> answers)
        : thread_([this, master, answers = std::move(answers)] {
              for (const Bytes& answer : answers) {
                  Bytes frame = ReadFrame(master);
                  // Nothing arrived within five seconds, so the script ends early and a test sees
                  // fewer frames than answers.
                  if (frame.empty()) {
                      return;
                  }
                  frames_.push_back(std::move(frame));
                  if (!answer.empty()) {
                      const ssize_t n = write(master, answer.data(), answer.size());
                      (void)n;
                  }
              }
          }) {}
    // The frames received, once the script has run.
    const std::vector<Bytes>& Frames() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return frames_;
    }
    ~PeerEncoder() {
        // Destroying a std::thread that is still joinable ends the process, so a test that never
        // asked for the frames needs the join here.
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    // Must stay declared before thread_: members are built in this order, and the thread may
    // append a frame as soon as it starts.
    std::vector<Bytes> frames_;
    std::thread thread_;
};

class PtyLink : public ::testing::Test {
  protected:
    void SetUp() override {
        std::array<char, 256> name{};
        ASSERT_EQ(openpty(&master_, &slave_, name.data(), nullptr, nullptr), 0);
        ASSERT_EQ(setenv("RFENC_COM1", name.data(), 1), 0);
        handle_ = rf_init(0, 57600);
        ASSERT_NE(handle_, 0) << "could not open " << name.data();
        // CORVEX_ALREADY_OPEN is not zero either, so the check above would let a link left by
        // another test pass.
        ASSERT_NE(handle_, CORVEX_ALREADY_OPEN);
    }
    void TearDown() override {
        // The library lets go of the terminal before the test closes its own two ends.
        EXPECT_EQ(rf_exit(handle_), 0);
        unsetenv("RFENC_COM1");
        close(slave_);
        close(master_);
    }

    int master_ = -1;
    int slave_ = -1;
    ReaderHandle handle_ = 0;
};

TEST_F(PtyLink, CardReadAndWrite) {
    const Bytes block{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                      0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    PeerEncoder peer(master_, {ReplyFrame(2, {0x12, 0x34, 0x56, 0x78}), ReplyFrame(4, block),
                               ReplyFrame(6, {1}), ReplyFrame(3, {})});

    std::uint32_t serial = 0;
    EXPECT_EQ(rf_card(handle_, 0, &serial), 0);
    EXPECT_EQ(serial, 0x12345678u);

    char text[34];
    std::memset(text, 'Z', sizeof text);
    EXPECT_EQ(rf_read_hex(handle_, 4, text), 0);
    EXPECT_STREQ(text, "0123456789ABCDEFFEDCBA9876543210");
    // The 32 digits end with a zero at index 32, and index 33 is cleared as well, so a caller's
    // buffer needs 34 characters.
    EXPECT_EQ(text[33], '\0');

    EXPECT_EQ(rf_write_hex(handle_, 5, "00112233445566778899aabbccddeeff"), 0);

    // A value no reply contains, to show that a failed request leaves the caller's variable alone.
    serial = 7;
    EXPECT_EQ(rf_request(handle_, 0, &serial), -1);  // no card
    EXPECT_EQ(serial, 7u);

    const auto& frames = peer.Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], (Bytes{0x10, 0x03, 0x81}));
    // Bit 7 makes the number of ones even, so 7 is sent as 0x87 and the digit 4 (0x34) as 0xB4.
    // The body reads 04 and then FB, which is 255 - 4.
    EXPECT_EQ(frames[1], (Bytes{0x10, 0x87, 0x82, 0x30, 0xB4, 0xC6, 0x42}));
    const std::string written(frames[2].begin() + 3, frames[2].end());
    // 39 is 3 header bytes, 2 digits for the block, 32 for the data and 2 for the check byte.
    EXPECT_EQ(frames[2].size(), 39u);
    EXPECT_EQ(written.substr(0, 34), "0500112233445566778899AABBCCDDEEFF");
}

TEST_F(PtyLink, StatusQuerySetsTheClockFirst) {
    PeerEncoder peer(master_,
                     {Bytes{0x10, 0x03, 0x09}, ReplyFrame(8, {0x20, 0x03, 0x10, 0x09, 0xAB})});
    char status[11] = "ZZZZZZZZZZ";
    EXPECT_EQ(rf_get_status(handle_, status), 0);
    // Digits above 9 continue from the character 0 instead of turning into letters, so A becomes a
    // colon and B a semicolon.
    EXPECT_STREQ(status, "20031009:;");
    const auto& frames = peer.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].size(), 17u);
    EXPECT_EQ(frames[0][2], 0x09);
    EXPECT_EQ(frames[1], (Bytes{0x10, 0x03, 0x88}));
}

TEST_F(PtyLink, SilentEncoderFailsInBoundedTime) {
    // One empty answer: the peer takes the command, stays silent and finishes, which frees the
    // master end for the second peer below.
    PeerEncoder peer(master_, {Bytes{}});
    const auto start = Clock::now();
    EXPECT_EQ(rf_halt(handle_), -1);
    // Header time-out and two resyncs: well under a second; the bound only catches a hang.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(peer.Frames().size(), 1u);

    // The link still works afterwards.
    PeerEncoder next(master_, {ReplyFrame(10, {1})});
    EXPECT_EQ(rf_halt(handle_), 0);
}

TEST_F(PtyLink, SecondInitKeepsTheLink) {
    EXPECT_EQ(rf_init(0, 57600), CORVEX_ALREADY_OPEN);
    PeerEncoder peer(master_, {ReplyFrame(9, {1})});
    EXPECT_EQ(rf_authentication(handle_, 0x60, 0x12), 0);
    ASSERT_EQ(peer.Frames().size(), 1u);
    // Without parity bits the body reads 20 DF: one data byte 0x20 and its check byte 255 - 32 =
    // 223.
    EXPECT_EQ(peer.Frames()[0], (Bytes{0x10, 0x87, 0x06, 0xB2, 0x30, 0x44, 0xC6}));
}

}  // namespace
