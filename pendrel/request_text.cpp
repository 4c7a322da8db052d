// SPDX-License-Identifier: MIT
#include "pendrel/request_text.h"

#include <string_view>

#include "pendrel/requests.h"
#include "platform/trace/wire_trace.h"

namespace rfenc::pendrel {

namespace {

// Renders requests and replies as masked hex for the trace. Each Describe function first builds a
// mask with one flag per byte, then hands the bytes and that mask to the trace helpers. A
// request's mask follows from its own opcode and block number, while a reply's depends on the
// caller saying whether it holds a trailer.
constexpr std::size_t kBlockBytes = 16;
constexpr std::size_t kKeyBytes = 6;
constexpr std::size_t kKeyBodyOffset = 2;  // selectors first

std::string_view OpcodeName(std::uint8_t op) {
    switch (op) {
        case opcode::kLoadKey:
        case opcode::kLoadKeyAlternate:
            return "load key";
        case opcode::kCard:
            return "card";
        case opcode::kAuthenticate:
            return "authenticate";
        case opcode::kReadBlock:
            return "read block";
        case opcode::kWriteBlock:
            return "write block";
        case opcode::kBeep:
            return "beep";
        case opcode::kHalt:
            return "halt";
        case opcode::kDisplay:
            return "display";
        case opcode::kRequest:
            return "request";
        case opcode::kAnticollision:
            return "anticollision";
        case opcode::kSelect:
            return "select";
        default:
            return "unknown opcode";
    }
}

// A request too short to hold an opcode gives 0 instead of being read past its end.
std::uint8_t OpcodeOf(std::span<const std::uint8_t> request) {
    return request.size() > 1 ? request[1] : 0;
}

// Positions past the end are ignored, so a truncated message still gets its remaining secret bytes
// marked.
void Mark(std::vector<bool>& secret, std::size_t at) {
    if (at < secret.size()) {
        secret[at] = true;
    }
}

// Key bytes of a trailer's 16 bytes starting at `first`, and the sum that follows them.
void MarkTrailer(std::vector<bool>& secret, std::size_t first) {
    for (std::size_t offset = 0; offset < kBlockBytes; ++offset) {
        if (trace::IsTrailerKeyByte(offset)) {
            Mark(secret, first + offset);
        }
    }
    // The sum sits right after the block, at first + 16. It is masked too because it is computed
    // over the keys and would tell something about them.
    Mark(secret, first + kBlockBytes);
}

}  // namespace

std::vector<bool> RequestSecrets(std::span<const std::uint8_t> request) {
    std::vector<bool> secret(request.size(), false);
    const std::uint8_t op = OpcodeOf(request);
    if (op == opcode::kLoadKey || op == opcode::kLoadKeyAlternate) {
        for (std::size_t i = 0; i < kKeyBytes; ++i) {
            // The key starts two bytes into the body, so offsets 2 to 7 after the header are
            // marked, and the sum at offset 8.
            Mark(secret, kHeaderSize + kKeyBodyOffset + i);
        }
        Mark(secret, kHeaderSize + kKeyBodyOffset + kKeyBytes);  // the body sum
    } else if (op == opcode::kWriteBlock && request.size() > 2 &&
               trace::IsSectorTrailer(request[2])) {
        MarkTrailer(secret, kHeaderSize);
    }
    return secret;
}

// A reply does not show which block it came from, so this answer has to be taken from the request
// and passed on as `holdsTrailer`.
bool ReadsSectorTrailer(std::span<const std::uint8_t> request) {
    return OpcodeOf(request) == opcode::kReadBlock && request.size() > 2 &&
           trace::IsSectorTrailer(request[2]);
}

std::vector<bool> ReplySecrets(std::span<const std::uint8_t> reply, bool holdsTrailer) {
    if (!holdsTrailer) {
        return std::vector<bool>(reply.size(), false);
    }
    // A block and its sum make 17 bytes. At any other size the key positions are uncertain, so the
    // whole reply is masked rather than risk showing a key.
    if (reply.size() != kBlockBytes + 1) {
        return std::vector<bool>(reply.size(), true);
    }
    std::vector<bool> secret(reply.size(), false);
    MarkTrailer(secret, 0);
    return secret;
}

std::string DescribeRequest(std::span<const std::uint8_t> request) {
    const std::vector<bool> secret = RequestSecrets(request);
    std::string out;
    trace::AppendMaskedHex(out, request, secret);
    out += " | ";
    out += OpcodeName(OpcodeOf(request));
    trace::AppendMaskedNote(out, secret);
    return out;
}

std::string DescribeReply(std::span<const std::uint8_t> reply, bool holdsTrailer) {
    const std::vector<bool> secret = ReplySecrets(reply, holdsTrailer);
    std::string out;
    trace::AppendMaskedHex(out, reply, secret);
    trace::AppendMaskedNote(out, secret);
    return out;
}

}  // namespace rfenc::pendrel
