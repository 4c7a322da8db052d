#include "platform/posix/marked_input.h"

namespace rfenc::os::posix {

void MarkedInputDecoder::Emit(std::uint8_t byte, std::deque<std::uint8_t>& out) const {
    if (byte == 0 && settings_.discardNulls) {
        return;
    }
    out.push_back(byte);
}

MarkedInputDecoder::Events MarkedInputDecoder::Feed(const std::uint8_t* raw, std::size_t size,
                                                    std::deque<std::uint8_t>& out) {
    Events events;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = raw[i];
        switch (state_) {
            case State::kPlain:
                if (byte == 0xFF) {
                    state_ = State::kAfterFf;
                } else {
                    Emit(byte, out);
                }
                break;
            case State::kAfterFf:
                if (byte == 0x00) {
                    state_ = State::kAfterFf00;
                } else {
                    // 0xFF 0xFF is an escaped 0xFF; anything else cannot come from the driver,
                    // so keep both bytes rather than lose data.
                    Emit(0xFF, out);
                    if (byte != 0xFF) {
                        Emit(byte, out);
                    }
                    state_ = State::kPlain;
                }
                break;
            case State::kAfterFf00:
                if (byte == 0x00) {
                    ++events.breaks;
                } else {
                    ++events.bytesInError;
                    Emit(settings_.errorReplacement.value_or(byte), out);
                }
                state_ = State::kPlain;
                break;
        }
    }
    return events;
}

}  // namespace rfenc::os::posix
