// SPDX-License-Identifier: MIT
#include "bench/line/corvex_hosts.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "corvex/exchange.h"
#include "corvex/frames.h"
#include "include/corvex.h"

namespace rfenc::bench::corvex {

namespace {

using rfenc::corvex::CommandRecord;

// corvex/link.cpp pauses 1 ms before writing a frame longer than 10 bytes.
constexpr unsigned kSettlePauseAboveBytes = 10;
// A Duration counts milliseconds, so this is 1 ms. Cost gives it only to frames above the
// threshold: a 19-byte key load gets it, a 7-byte read does not.
constexpr Duration kSettlePause{1};

// Reply kinds, which Exchange compares with the low five bits of the reply's third byte.
constexpr std::uint8_t kKindCard = 2;
constexpr std::uint8_t kKindBlock = 4;
constexpr std::uint8_t kKindWritten = 6;
constexpr std::uint8_t kKindKeyLoaded = 7;
constexpr std::uint8_t kKindAuthenticated = 9;

// A reply frame: marker, length, kind, the data and a check byte as hex digits.
constexpr unsigned ReplyLength(unsigned dataBytes) {
    // Each data byte and the check byte take two hex digits after the 3-byte header: 16 data bytes
    // give 3 + 2 * 17 = 37, one status byte gives 7.
    return 3 + 2 * (dataBytes + 1);
}

CommandRecord Command(std::uint8_t code) {
    CommandRecord record;
    record.SetCode(code);
    return record;
}

CommandRecord LoadKeyCommand(std::uint8_t sector) {
    CommandRecord record = Command(rfenc::corvex::kCmdLoadKey);
    // The sector goes in the high four bits, so sector 1 becomes 0x10. The cast keeps eight bits,
    // which leaves room for sectors 0 to 15.
    record.Payload()[0] = static_cast<std::uint8_t>(sector << 4);  // key A
    std::memcpy(record.Payload() + 1, kKey.data(), kKey.size());
    return record;
}

CommandRecord AuthenticateCommand(std::uint8_t sector) {
    CommandRecord record = Command(rfenc::corvex::kCmdAuthenticate);
    record.Payload()[0] = static_cast<std::uint8_t>(sector << 4);
    return record;
}

CommandRecord ReadCommand(std::uint8_t block) {
    CommandRecord record = Command(rfenc::corvex::kCmdReadBlock);
    record.Payload()[0] = block;
    return record;
}

CommandRecord WriteCommand(std::uint8_t block) {
    CommandRecord record = Command(rfenc::corvex::kCmdWriteBlock);
    record.Payload()[0] = block;
    std::memcpy(record.Payload() + 1, kBlockData.data(), kBlockData.size());
    return record;
}

// Encodes its own copy of the command just to learn the frame length, so the caller's record stays
// unencoded.
ExchangeCost Cost(CommandRecord command, unsigned replyDataBytes, unsigned pauseMs) {
    const unsigned length = rfenc::corvex::EncodeCommand(command);
    return ExchangeCost{length, ReplyLength(replyDataBytes),
                        length > kSettlePauseAboveBytes ? kSettlePause : Duration{0},
                        Duration(pauseMs)};
}

// These costs serve twice: CostOf turns them into line limits, and Reference takes its pauses from
// them, so both follow the same figures. They hold for any sector or block, because the number
// changes a payload byte and not the frame length.
const ExchangeCost kCardCost =
    Cost(Command(rfenc::corvex::kCmdDetectCard), 4, rfenc::corvex::kReplyPauseMs);
const ExchangeCost kLoadKeyCost = Cost(LoadKeyCommand(kSector), 1, rfenc::corvex::kReplyPauseMs);
const ExchangeCost kAuthenticateCost =
    Cost(AuthenticateCommand(kSector), 1, rfenc::corvex::kReplyPauseMs);
// 7 bytes out and 37 back are 44 bytes, about 8.4 ms at 57600 baud with 11 bits a byte. The reply
// pause overlaps that time and counts only if it is longer.
const ExchangeCost kReadCost = Cost(ReadCommand(kReadBlock), 16, rfenc::corvex::kReplyPauseMs);
// A 39-byte frame, so the settle pause is added on top of the line time. Writes also have a reply
// pause of their own.
const ExchangeCost kWriteCost =
    Cost(WriteCommand(kWriteBlock), 1, rfenc::corvex::kWriteBlockReplyPauseMs);

// The library, through its exports only.
class Library final : public Host {
  public:
    // Looks up the exports without checking them; a missing one stays null until Open tests for
    // it. The decltype casts keep the signatures tied to the header's declarations.
    explicit Library(void* library) {
        init_ = reinterpret_cast<decltype(&rf_init)>(dlsym(library, "rf_init"));
        exit_ = reinterpret_cast<decltype(&rf_exit)>(dlsym(library, "rf_exit"));
        card_ = reinterpret_cast<decltype(&rf_card)>(dlsym(library, "rf_card"));
        loadKey_ = reinterpret_cast<decltype(&rf_load_key)>(dlsym(library, "rf_load_key"));
        authenticate_ =
            reinterpret_cast<decltype(&rf_authentication)>(dlsym(library, "rf_authentication"));
        read_ = reinterpret_cast<decltype(&rf_read)>(dlsym(library, "rf_read"));
        write_ = reinterpret_cast<decltype(&rf_write)>(dlsym(library, "rf_write"));
    }
    // When an export is missing, Open returns before init_ and reader_ is still 0, so a null exit_
    // is not called here.
    ~Library() override {
        if (reader_ != 0) {
            exit_(reader_);
        }
    }
    // Must return true before Run is used, since Run calls through the pointers without testing
    // them again.
    bool Open() {
        if (!(init_ && exit_ && card_ && loadKey_ && authenticate_ && read_ && write_)) {
            return false;
        }
        reader_ = init_(0, static_cast<int32_t>(kBaud));
        return reader_ > 0;
    }

    bool Run(Operation op) override {
        switch (op) {
            case Operation::kCard: {
                uint32_t serial = 0;
                return card_(reader_, 0, &serial) == CORVEX_OK;
            }
            case Operation::kAuthenticate:
                return authenticate_(reader_, 0, kSector) == CORVEX_OK;
            case Operation::kLoadKey:
                return loadKey_(reader_, 0, kSector, kKey.data()) == CORVEX_OK;
            case Operation::kRead:
                return Read(kReadBlock);
            case Operation::kWrite:
                return write_(reader_, kWriteBlock, kBlockData.data()) == CORVEX_OK;
            // Each sector needs its key loaded, then the authentication, then its reads. Blocks
            // are numbered across the whole card: with four blocks a sector, sector 1 starts at
            // block 4. The first failure ends the dump.
            case Operation::kDump:
                for (unsigned s = 0; s < kSectors; ++s) {
                    const auto sector = static_cast<unsigned char>(s);
                    if (loadKey_(reader_, 0, sector, kKey.data()) != CORVEX_OK ||
                        authenticate_(reader_, 0, sector) != CORVEX_OK) {
                        return false;
                    }
                    for (unsigned b = 0; b < kBlocksPerSector; ++b) {
                        if (!Read(static_cast<unsigned char>(s * kBlocksPerSector + b))) {
                            return false;
                        }
                    }
                }
                return true;
        }
        return false;
    }

  private:
    // Only the status counts; the block's data is dropped with the local buffer.
    bool Read(unsigned char block) {
        unsigned char data[CORVEX_READ_BUFFER_SIZE];
        std::memset(data, 0xFF, sizeof data);  // the library checks the buffer first
        return read_(reader_, block, data) == CORVEX_OK;
    }

    ReaderHandle reader_ = 0;
    decltype(&rf_init) init_;
    decltype(&rf_exit) exit_;
    decltype(&rf_card) card_;
    decltype(&rf_load_key) loadKey_;
    decltype(&rf_authentication) authenticate_;
    decltype(&rf_read) read_;
    decltype(&rf_write) write_;
};

// Splits the pause into whole seconds and nanoseconds: 1 ms becomes 0 s and 1,000,000 ns.
// clock_nanosleep returns its error instead of setting errno, and on a signal it stores the time
// left in rest, so the loop sleeps only the remainder.
void Pause(Duration pause) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(pause).count();
    timespec rest{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &rest, &rest) == EINTR) {
    }
}

// A host with nothing but the bytes: throw away what is waiting, write the frame (after the
// settle pause for long ones), pause, read the 3-byte header and the rest of the reply.
class Reference final : public Host {
  public:
    // Takes ownership of the descriptor, which the destructor closes.
    explicit Reference(int fd) : fd_(fd) {}
    ~Reference() override { close(fd_); }

    // Each case pairs a command with its cost and the one reply kind that counts as success. The
    // dump keeps the same order as the library's, so both hosts put the same exchanges on the
    // line.
    bool Run(Operation op) override {
        switch (op) {
            case Operation::kCard:
                return Exchange(Command(rfenc::corvex::kCmdDetectCard), kCardCost, kKindCard);
            case Operation::kAuthenticate:
                return Exchange(AuthenticateCommand(kSector), kAuthenticateCost,
                                kKindAuthenticated);
            case Operation::kLoadKey:
                return Exchange(LoadKeyCommand(kSector), kLoadKeyCost, kKindKeyLoaded);
            case Operation::kRead:
                return Read(kReadBlock);
            case Operation::kWrite:
                return Exchange(WriteCommand(kWriteBlock), kWriteCost, kKindWritten);
            case Operation::kDump:
                for (unsigned s = 0; s < kSectors; ++s) {
                    const auto sector = static_cast<std::uint8_t>(s);
                    if (!Exchange(LoadKeyCommand(sector), kLoadKeyCost, kKindKeyLoaded) ||
                        !Exchange(AuthenticateCommand(sector), kAuthenticateCost,
                                  kKindAuthenticated)) {
                        return false;
                    }
                    for (unsigned b = 0; b < kBlocksPerSector; ++b) {
                        if (!Read(static_cast<std::uint8_t>(s * kBlocksPerSector + b))) {
                            return false;
                        }
                    }
                }
                return true;
        }
        return false;
    }

    bool Read(std::uint8_t block) { return Exchange(ReadCommand(block), kReadCost, kKindBlock); }

  private:
    // Takes the command by value because EncodeCommand rewrites the record into the frame that
    // goes out.
    bool Exchange(CommandRecord command, const ExchangeCost& cost, std::uint8_t kind) {
        const unsigned length = rfenc::corvex::EncodeCommand(command);
        // Bytes left from an earlier reply would otherwise be read as the header of this one.
        tcflush(fd_, TCIFLUSH);
        if (cost.pauseBefore.count() > 0) {
            Pause(cost.pauseBefore);
        }
        if (!WriteAll(command.bytes.data(), length)) {
            return false;
        }
        // Sleeps the full pause even if the reply is already waiting, as the protocol asks of a
        // host.
        Pause(cost.pauseAfterWrite);
        std::uint8_t reply[256];
        // The second byte is the length of the whole frame, header included: 37 means 34 more
        // bytes. Testing for less than 3 first keeps the subtraction from wrapping, and a one-byte
        // length cannot exceed 255, so the frame fits the buffer.
        if (!ReadExactly(reply, 3) || reply[1] < 3 || !ReadExactly(reply + 3, reply[1] - 3u)) {
            return false;
        }
        if ((reply[2] & 0x1F) != kind) {
            return false;
        }
        // Replies to writes, key loads and authentications carry d0 = 1 for done.
        const bool carriesStatus = kind != kKindCard && kind != kKindBlock;
        // The status byte arrives as two hex digits, so done is the characters '0' and '1', not
        // the value 1.
        return !carriesStatus || (reply[3] == '0' && reply[4] == '1');
    }

    // The descriptor is non-blocking, so a write may take only part of the frame; the loop carries
    // on from what was accepted. When the port has no room it waits up to 100 ms and tries again.
    bool WriteAll(const std::uint8_t* bytes, unsigned count) {
        for (unsigned done = 0; done < count;) {
            const ssize_t n = write(fd_, bytes + done, count - done);
            if (n > 0) {
                done += static_cast<unsigned>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, 100);
            }
        }
        return true;
    }

    // The one-second timeout applies to each wait, not to the whole count, so a reply that
    // trickles in can take longer. A count of 0 succeeds without touching the port.
    bool ReadExactly(std::uint8_t* out, unsigned count) {
        for (unsigned got = 0; got < count;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) {
                return false;
            }
            const ssize_t n = read(fd_, out + got, count - got);
            if (n > 0) {
                // A read may return fewer bytes than asked for, so the rest is collected in
                // further rounds.
                got += static_cast<unsigned>(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                return false;
            }
        }
        return true;
    }

    int fd_;
};

}  // namespace

// Designated initialisers must follow the order in which ExchangeCosts declares its members.
LineCost CostOf(Operation op) {
    return OperationCost(op,
                         {.card = kCardCost,
                          .authenticate = kAuthenticateCost,
                          .loadKey = kLoadKeyCost,
                          .read = kReadCost,
                          .write = kWriteCost},
                         kBaud);
}

std::unique_ptr<Host> OpenLibrary(const std::string& libraryPath, const std::string& ptyPath) {
    // Has to be set before Open calls rf_init, which opens COM1; the 1 replaces any earlier value.
    setenv("RFENC_COM1", ptyPath.c_str(), 1);
    // RTLD_NOW resolves the library's symbols here, so no lazy binding falls into the timed calls.
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    auto host = std::make_unique<Library>(library);
    // On failure the host is destroyed on return, and its destructor releases a reader that was
    // opened.
    return host->Open() ? std::move(host) : nullptr;
}

std::unique_ptr<Host> OpenReference(const std::string& ptyPath) {
    // O_NONBLOCK leaves the waiting to poll, and O_NOCTTY keeps the pty from becoming the
    // controlling terminal.
    const int fd = open(ptyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    termios tio{};
    tcgetattr(fd, &tio);
    // Must come before the flags below: cfmakeraw selects 8 data bits but clears PARENB, so parity
    // set earlier would be lost.
    cfmakeraw(&tio);
    cfsetspeed(&tio, B57600);
    tio.c_cflag |= PARENB | CLOCAL | CREAD;
    // With both at 0 a read hands over what has arrived without waiting for more.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
    return std::make_unique<Reference>(fd);
}

}  // namespace rfenc::bench::corvex

// The caller keeps the host and must have loaded the key and authenticated the sector first, as
// RunLoop does.
extern "C" int bench_reference_read(rfenc::bench::Host* reference) {
    return reference->Run(rfenc::bench::Operation::kRead) ? 0 : 1;
}
