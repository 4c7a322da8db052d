// SPDX-License-Identifier: MIT
// Undoes the marks that termios PARMRK puts into the received byte stream.
//
// With PARMRK (and without ISTRIP) the terminal driver delivers
//   0xFF 0xFF    for a received 0xFF byte,
//   0xFF 0x00 X  for a byte X received with a parity or framing error,
//   0xFF 0x00 0x00 for a break (a 0x00 byte with an error looks the same; it counts as a break).
// A mark may be split across two reads, so the decoder keeps its state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace rfenc::os::posix {

class MarkedInputDecoder {
  public:
    struct Settings {
        std::optional<std::uint8_t> errorReplacement;  // replaces bytes received in error
        bool discardNulls = false;                     // drop received 0x00 bytes
    };

    // What the decoded run contained besides plain data.
    struct Events {
        std::size_t bytesInError = 0;
        std::size_t breaks = 0;
    };

    void Configure(const Settings& settings) { settings_ = settings; }

    // Whether `size` raw bytes decode to themselves: no mark pending or among them, and no null
    // to drop. Such bytes can stay where they were read.
    bool PassesThrough(const std::uint8_t* raw, std::size_t size) const;

    // Decodes `size` raw bytes into `out`, which has room for size + 1 bytes (a mark split
    // across reads can give one byte more than a read brings); returns how many it wrote.
    std::size_t Feed(const std::uint8_t* raw, std::size_t size, std::uint8_t* out, Events& events);

    // Forgets a partly received mark (after the input was purged).
    void Reset() { state_ = State::kPlain; }

  private:
    enum class State { kPlain, kAfterFf, kAfterFf00 };

    void Emit(std::uint8_t byte, std::uint8_t* out, std::size_t& written) const;

    Settings settings_;
    State state_ = State::kPlain;
};

}  // namespace rfenc::os::posix
