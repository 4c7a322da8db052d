// SPDX-License-Identifier: MIT
#include "platform/posix/marked_input.h"

#include <cstring>

namespace rfenc::os::posix {

// Runs the raw bytes through a three-state machine that strips the marks and counts errors and
// breaks. The state outlives a call, so a mark cut off at the end of one read is finished by the
// next. PassesThrough tells a caller when Feed would change nothing.
bool MarkedInputDecoder::PassesThrough(const std::uint8_t* raw, std::size_t size) const {
    return state_ == State::kPlain && !settings_.discardNulls &&
           std::memchr(raw, 0xFF, size) == nullptr;
}

void MarkedInputDecoder::Emit(std::uint8_t byte, std::uint8_t* out, std::size_t& written) const {
    if (byte == 0 && settings_.discardNulls) {
        return;
    }
    out[written++] = byte;
}

std::size_t MarkedInputDecoder::Feed(const std::uint8_t* raw, std::size_t size, std::uint8_t* out,
                                     Events& events) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = raw[i];
        switch (state_) {
            case State::kPlain:
                if (byte == 0xFF) {
                    state_ = State::kAfterFf;
                } else {
                    Emit(byte, out, written);
                }
                break;
            case State::kAfterFf:
                if (byte == 0x00) {
                    state_ = State::kAfterFf00;
                } else {
                    // 0xFF 0xFF is an escaped 0xFF; anything else cannot come from the driver,
                    // so keep both bytes rather than lose data.
                    Emit(0xFF, out, written);
                    // With a 0xFF pending from the last read, a read of just 0x41 writes two bytes
                    // here, hence the extra byte of room in the output.
                    if (byte != 0xFF) {
                        Emit(byte, out, written);
                    }
                    state_ = State::kPlain;
                }
                break;
            case State::kAfterFf00:
                if (byte == 0x00) {
                    // A break leaves no byte in the output, only the count.
                    ++events.breaks;
                } else {
                    ++events.bytesInError;
                    // With '?' as replacement, 0xFF 0x00 0x41 gives '?'; without one it gives
                    // 0x41. A replacement of 0 is still dropped under discardNulls.
                    Emit(settings_.errorReplacement.value_or(byte), out, written);
                }
                state_ = State::kPlain;
                break;
        }
    }
    return written;
}

}  // namespace rfenc::os::posix
