// SPDX-License-Identifier: MIT
#include "tools/cardkit/library/pendrel_library.h"

#include <algorithm>
#include <array>

#include "tools/cardkit/text/hex.h"

namespace cardkit {

namespace {

Outcome FromCode(Step step, std::int32_t code) {
    return code == 0 ? Outcome::Done(step) : Outcome::Failed(step, code);
}

}  // namespace

Outcome PendrelLibrary::Open(int portIndex) {
    const ReaderHandle handle = exports_.rf_init(portIndex, 57600);
    if (handle == 0) {
        return Outcome::Failed(Step::kInit, 0);
    }
    handle_ = handle;
    return Outcome::Done(Step::kInit, handle);
}

void PendrelLibrary::Close() {
    if (handle_ != 0) {
        exports_.rf_exit(handle_);
        handle_ = 0;
    }
    // The COM-port device's handle has no closing export; the process end releases it.
}

Outcome PendrelLibrary::DetectCard(CardSerial* serial) {
    std::uint32_t value = 0;
    const std::int32_t code = exports_.rf_card(handle_, 0, &value);
    if (code == 0) {
        // pendrel puts the first byte the card sent in the least significant place.
        serial->value = value;
        serial->bytes = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                         static_cast<std::uint8_t>(value >> 16),
                         static_cast<std::uint8_t>(value >> 24)};
    }
    return FromCode(Step::kCard, code);
}

Outcome PendrelLibrary::LoadKey(KeyType type, int sector, const Key& key) {
    std::array<char, 2 * kKeySize + 1> text{};
    std::string hex = ToHex(key);
    std::copy(hex.begin(), hex.end(), text.begin());
    const std::int32_t code = exports_.rf_load_key_hex(
        handle_, KeyTypeByte(type), static_cast<std::uint8_t>(sector), text.data());
    std::fill(hex.begin(), hex.end(), '\0');
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        p[i] = 0;
    }
    return FromCode(Step::kLoadKey, code);
}

Outcome PendrelLibrary::Authenticate(KeyType type, int sector) {
    return FromCode(
        Step::kAuthenticate,
        exports_.rf_authentication(handle_, KeyTypeByte(type), static_cast<std::uint8_t>(sector)));
}

Outcome PendrelLibrary::ReadBlock(int block, Block* data) {
    Block buffer{};
    const std::int32_t code =
        exports_.rf_read(handle_, static_cast<std::uint8_t>(block), buffer.data());
    if (code == 0) {
        *data = buffer;
    }
    return FromCode(Step::kRead, code);
}

Outcome PendrelLibrary::WriteBlock(int block, const Block& data) {
    return FromCode(Step::kWrite,
                    exports_.rf_write(handle_, static_cast<std::uint8_t>(block), data.data()));
}

Outcome PendrelLibrary::Beep(int units) {
    return FromCode(Step::kBeep, exports_.rf_beep(handle_, static_cast<std::uint8_t>(units)));
}

Outcome PendrelLibrary::Display(std::int32_t number) {
    return FromCode(Step::kDisplay, exports_.rf_disp8(handle_, number, 0));
}

Outcome PendrelLibrary::Lock(bool plain, const LockCode& code, LockCode* lockBytes) {
    LockCode out{};
    const std::int32_t result = plain ? exports_.fakaKeyLock(0, code.data(), out.data())
                                      : exports_.cardLock(0, code.data(), out.data());
    if (result == 0) {
        *lockBytes = out;
    }
    return FromCode(Step::kLock, result);
}

Outcome PendrelLibrary::ComOpen(int portIndex) {
    const std::intptr_t handle = exports_.initC(portIndex, 0);
    if (handle == -1) {
        return Outcome::Failed(Step::kComOpen, -1);
    }
    comHandle_ = handle;
    return Outcome::Done(Step::kComOpen, handle);
}

Outcome PendrelLibrary::ComGet(const std::vector<std::uint8_t>& request, int replyLength,
                               std::vector<std::uint8_t>* reply) {
    // getdata stores the request checksum behind the request and the reply's checksum behind
    // the reply: both buffers get one byte more.
    std::vector<std::uint8_t> requestBuffer(request);
    requestBuffer.push_back(0);
    std::vector<std::uint8_t> replyBuffer(static_cast<std::size_t>(replyLength) + 1, 0);
    const std::int32_t code =
        exports_.getdata(static_cast<std::int32_t>(request.size()), requestBuffer.data(),
                         replyLength, replyBuffer.data(), comHandle_, comHandle_);
    if (code == 0) {
        replyBuffer.resize(static_cast<std::size_t>(replyLength));
        *reply = std::move(replyBuffer);
    }
    return FromCode(Step::kComGet, code);
}

Outcome PendrelLibrary::ComSend(const std::vector<std::uint8_t>& header,
                                const std::vector<std::uint8_t>& data,
                                std::vector<std::uint8_t>* answer) {
    // senddata reads header byte 1 even for a shorter header and stores a checksum behind each
    // frame; the data buffer also receives the two answer bytes.
    std::vector<std::uint8_t> headerBuffer(std::max<std::size_t>(header.size() + 1, 2), 0);
    std::copy(header.begin(), header.end(), headerBuffer.begin());
    std::vector<std::uint8_t> dataBuffer(std::max<std::size_t>(data.size(), kFixedBlockLength) + 2,
                                         0);
    std::copy(data.begin(), data.end(), dataBuffer.begin());
    const std::int32_t code = exports_.senddata(
        static_cast<std::int32_t>(header.size()), headerBuffer.data(),
        static_cast<std::int32_t>(data.size()), dataBuffer.data(), comHandle_, comHandle_);
    // Two answer bytes arrived on 0 (acknowledged) and 4 (anything else); after 3 the buffer
    // may still hold our own data.
    const bool blockSent = !data.empty() || (header.size() > 1 && header[1] == kFixedBlockHeader);
    if (blockSent && (code == 0 || code == 4)) {
        answer->assign(dataBuffer.begin(), dataBuffer.begin() + 2);
    }
    return FromCode(Step::kComSend, code);
}

}  // namespace cardkit
