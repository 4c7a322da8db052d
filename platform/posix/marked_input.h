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
#include <deque>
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

    // Decodes `size` raw bytes, appending the data bytes to `out`.
    Events Feed(const std::uint8_t* raw, std::size_t size, std::deque<std::uint8_t>& out);

    // Forgets a partly received mark (after the input was purged).
    void Reset() { state_ = State::kPlain; }

  private:
    enum class State { kPlain, kAfterFf, kAfterFf00 };

    void Emit(std::uint8_t byte, std::deque<std::uint8_t>& out) const;

    Settings settings_;
    State state_ = State::kPlain;
};

}  // namespace rfenc::os::posix
