// SPDX-License-Identifier: MIT
#include "corvex/card_ops.h"

#include <array>
#include <cstring>

#include "corvex/exchange.h"
#include "corvex/frames.h"
#include "corvex/hex_rules.h"
#include "corvex/port_context.h"
#include "corvex/results.h"
#include "corvex/verdict.h"

namespace rfenc::corvex {

namespace {

// Carries out the card operations of the serial encoder as single exchanges. An operation that
// uses the line first tests that the link is open and then its buffer, fills a CommandRecord and
// hands it to ExchangeAndJudge with the ReplyRule for that command. The raw and hex forms differ
// only in how they convert the caller's data and meet in SendLoadKey, SendWriteBlock and
// SendReadBlock. A key load must come before authentication, and authentication before block reads
// and writes.
constexpr std::size_t kBlockBytes = 16;
constexpr std::size_t kKeyBytes = 6;
constexpr std::size_t kSerialBytes = 4;
constexpr std::uint8_t kSelectAnswer = 8;

// Reply kinds.
constexpr std::uint8_t kKindCard = 2;
constexpr std::uint8_t kKindNoCard = 3;
constexpr std::uint8_t kKindBlock = 4;
constexpr std::uint8_t kKindNoBlock = 5;
constexpr std::uint8_t kKindWritten = 6;
constexpr std::uint8_t kKindKeyLoaded = 7;
constexpr std::uint8_t kKindAuthenticated = 9;
constexpr std::uint8_t kKindHalted = 10;

// A rule names the reply kind that means success, the kind for a missing card or block where there
// is one, and last the number of data bytes. That number must cover what the caller reads from
// reply.Data() after kOk.
constexpr ReplyRule kDetectRule{kKindCard, kKindNoCard, false, kSerialBytes};
constexpr ReplyRule kReadRule{kKindBlock, kKindNoBlock, false, kBlockBytes};
constexpr ReplyRule kWriteRule{kKindWritten, std::nullopt, true, 0};
constexpr ReplyRule kLoadKeyRule{kKindKeyLoaded, std::nullopt, true, 0};
constexpr ReplyRule kAuthRule{kKindAuthenticated, std::nullopt, true, 0};
constexpr ReplyRule kHaltRule{kKindHalted, std::nullopt, true, 0};

// The payload is the sector byte and then the key, 1 + 6 = 7 bytes.
std::int32_t SendLoadKey(std::uint8_t mode, std::uint8_t sector,
                         const std::array<std::uint8_t, kKeyBytes>& key) {
    CommandRecord command;
    command.SetCode(kCmdLoadKey);
    command.Payload()[0] = SectorByte(mode, sector);
    std::memcpy(command.Payload() + 1, key.data(), key.size());
    ReplyRecord reply;
    return ExchangeAndJudge(command, kReplyPauseMs, kLoadKeyRule, reply);
}

// Block number and data make 17 payload bytes. Writing has its own reply pause, while the other
// card commands here share kReplyPauseMs.
std::int32_t SendWriteBlock(std::uint8_t block, const std::array<std::uint8_t, kBlockBytes>& data) {
    CommandRecord command;
    command.SetCode(kCmdWriteBlock);
    command.Payload()[0] = block;
    std::memcpy(command.Payload() + 1, data.data(), data.size());
    ReplyRecord reply;
    return ExchangeAndJudge(command, kWriteBlockReplyPauseMs, kWriteRule, reply);
}

// The block read shared by rf_read and rf_read_hex; on kOk `reply` holds the 16 data bytes.
std::int32_t SendReadBlock(std::uint8_t block, ReplyRecord& reply) {
    CommandRecord command;
    command.SetCode(kCmdReadBlock);
    command.Payload()[0] = block;
    return ExchangeAndJudge(command, kReplyPauseMs, kReadRule, reply);
}

// The block-read buffer test: the caller's first 16 bytes must all be non-zero.
bool ReadBufferRefused(const void* buffer) {
    // The null test comes first so that ZeroWithin gets a real buffer. Callers have to fill the
    // first 16 bytes with non-zero values before each read, also when they reuse a buffer whose
    // last block contained a zero.
    return buffer == nullptr || ZeroWithin(buffer, kBlockBytes);
}

}  // namespace

// Sector 5 with mode 1 gives 0x51. Only the low four bits of each argument count, so sectors run
// from 0 to 15.
std::uint8_t SectorByte(std::uint8_t mode, std::uint8_t sector) {
    return static_cast<std::uint8_t>(((sector & 0x0Fu) << 4) | (mode & 0x0Fu));
}

std::int32_t DetectCard(std::uint32_t* serial) {
    if (!LinkIsOpen()) {
        return kLinkClosed;
    }
    if (serial == nullptr) {
        return kBadBuffer;
    }
    CommandRecord command;
    command.SetCode(kCmdDetectCard);
    ReplyRecord reply;
    const std::int32_t result = ExchangeAndJudge(command, kReplyPauseMs, kDetectRule, reply);
    if (result == kOk) {
        // The first byte is the most significant: 12 34 56 78 in hex becomes 0x12345678. Each byte
        // is widened before its shift, so the top one does not shift into the sign bit of an int.
        const std::uint8_t* d = reply.Data();
        *serial = (std::uint32_t{d[0]} << 24) | (std::uint32_t{d[1]} << 16) |
                  (std::uint32_t{d[2]} << 8) | std::uint32_t{d[3]};
    }
    return result;
}

std::int32_t LoadKey(std::uint8_t mode, std::uint8_t sector, const std::uint8_t* key) {
    if (!LinkIsOpen()) {
        return kLinkClosed;
    }
    // A raw key with a zero among its 6 bytes is refused. Such a key can be given to LoadKeyHex,
    // where a zero byte is the two characters "00".
    if (key == nullptr || ZeroWithin(key, kKeyBytes)) {
        return kBadBuffer;
    }
    std::array<std::uint8_t, kKeyBytes> raw{};
    std::memcpy(raw.data(), key, raw.size());
    return SendLoadKey(mode, sector, raw);
}

std::int32_t LoadKeyHex(std::uint8_t mode, std::uint8_t sector, const char* keyText) {
    if (!LinkIsOpen()) {
        return kLinkClosed;
    }
    // A text shorter than 12 characters has its terminator within the tested range, so it is
    // refused before the loop reads past its end.
    if (keyText == nullptr || ZeroWithin(keyText, 2 * kKeyBytes)) {
        return kBadBuffer;
    }
    std::array<std::uint8_t, kKeyBytes> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = RuleAByte(keyText[2 * i], keyText[2 * i + 1]);
    }
    return SendLoadKey(mode, sector, key);
}

// Sends no key, only the sector and mode; the encoder uses the one loaded earlier.
std::int32_t Authenticate(std::uint8_t mode, std::uint8_t sector) {
    if (!LinkIsOpen()) {
        return kLinkClosed;
    }
    CommandRecord command;
    command.SetCode(kCmdAuthenticate);
    command.Payload()[0] = SectorByte(mode, sector);
    ReplyRecord reply;
    return ExchangeAndJudge(command, kReplyPauseMs, kAuthRule, reply);
}

std::int32_t ReadBlock(std::uint8_t block, std::uint8_t* blockData) {
    if (!LinkIsOpen()) {
        return kLinkClosed;
    }
    if (ReadBufferRefused(blockData)) {
        return kBadBuffer;
    }
    ReplyRecord reply;
    const std::int32_t result = SendReadBlock(block, reply);
    if (result == kOk) {
        std::memcpy(blockData, reply.Data(), kBlockBytes);
        // The terminator goes after the block, so the caller's buffer needs 17 bytes, not 16.
        blockData[kBlockBytes] = 0;
    }
    return result;
}

std::int32_t ReadBlockHex(std::uint8_t block, char* blockText) {
    if (!LinkIsOpen()) {
        return kLinkClosed;
    }
    if (ReadBufferRefused(blockText)) {
        return kBadBuffer;
    }
    ReplyRecord reply;
    const std::int32_t result = SendReadBlock(block, reply);
    if (result == kOk) {
        const std::uint8_t* d = reply.Data();
        for (std::size_t i = 0; i < kBlockBytes; ++i) {
            // High nibble first: 0xA7 becomes 'A' and then '7'.
            blockText[2 * i] = UpperHexDigit(d[i] >> 4u);
            blockText[2 * i + 1] = UpperHexDigit(d[i] & 0x0Fu);
        }
        // Two zeros follow the 32 digits, so the caller needs room for 34 characters although only
        // the first 16 are tested.
        blockText[2 * kBlockBytes] = '\0';
        blockText[2 * kBlockBytes + 1] = '\0';
    }
    return result;
}

std::int32_t WriteBlock(std::uint8_t block, const std::uint8_t* blockData) {
    if (!LinkIsOpen()) {
        return kLinkClosed;
    }
    if (blockData == nullptr || ZeroWithin(blockData, kBlockBytes)) {
        return kBadBuffer;
    }
    std::array<std::uint8_t, kBlockBytes> data{};
    std::memcpy(data.data(), blockData, data.size());
    return SendWriteBlock(block, data);
}

std::int32_t WriteBlockHex(std::uint8_t block, const char* blockText) {
    if (!LinkIsOpen()) {
        return kLinkClosed;
    }
    if (blockText == nullptr || ZeroWithin(blockText, 2 * kBlockBytes)) {
        return kBadBuffer;
    }
    std::array<std::uint8_t, kBlockBytes> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Block text is converted with RuleBByte, key text with RuleAByte; the two calls are
        // chosen separately.
        data[i] = RuleBByte(blockText[2 * i], blockText[2 * i + 1]);
    }
    return SendWriteBlock(block, data);
}

std::int32_t HaltCard() {
    if (!LinkIsOpen()) {
        return kLinkClosed;
    }
    CommandRecord command;
    command.SetCode(kCmdHalt);
    ReplyRecord reply;
    return ExchangeAndJudge(command, kReplyPauseMs, kHaltRule, reply);
}

// Uses neither the link nor the encoder: the answer is a constant, so this succeeds with the link
// closed too.
std::int32_t SelectCard(std::uint8_t* selectAnswer) {
    if (selectAnswer == nullptr) {
        return kBadBuffer;
    }
    *selectAnswer = kSelectAnswer;
    return kOk;
}

}  // namespace rfenc::corvex
