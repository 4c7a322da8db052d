// SPDX-License-Identifier: MIT
// ExchangeCommand with arbitrary bytes as the encoder's answer, on the scripted OS layer.
//
// Input: byte 0 picks the command code (1..9), the rest is what the encoder sends back.
// Invariants: the verdict agrees with the reply format; false always comes with a resync and
// true never does; on true the record holds the length, kind and data of the reply; bytes 130
// and up of the reply record (past the longest body) are never read or written.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "corvex/exchange.h"
#include "corvex/frames.h"
#include "fuzz/corvex_reply_model.h"
#include "fuzz/corvex_session.h"
#include "fuzz/fuzz_check.h"

namespace {

using rfenc::corvex::CommandRecord;
using rfenc::corvex::ExchangeCommand;
using rfenc::corvex::ReplyRecord;

constexpr std::size_t kLongestBodyEnd = 2 + 128;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> answer(data + 1, size - 1);
    const auto model = rfenc::fuzz::ModelExchangeReply(answer);

    rfenc::fuzz::CorvexSession session(answer);
    CommandRecord command;
    command.SetCode(static_cast<std::uint8_t>(1 + data[0] % 9));
    for (std::size_t i = 0; i < 17; ++i) {
        command.Payload()[i] = static_cast<std::uint8_t>(0x41 + i);
    }
    auto reply = std::make_unique<ReplyRecord>();
    std::uint8_t* r = reply->bytes.data();
    bool accepted = false;
    {
        const rfenc::fuzz::Fence fence(r + kLongestBodyEnd, r + reply->bytes.size());
        accepted = ExchangeCommand(command, rfenc::corvex::kReplyPauseMs, *reply);
    }

    FUZZ_CHECK(session.Fake().LineWrites().size() == 1);  // one attempt, nothing sent again
    FUZZ_CHECK(accepted == model.accepted);
    if (!accepted) {
        FUZZ_CHECK(session.Resyncs() >= 1);
        return 0;
    }
    FUZZ_CHECK(session.Resyncs() == 0);
    FUZZ_CHECK(r[0] == model.lengthLess1 && r[1] == model.kindByte);
    FUZZ_CHECK(reply->DataCount() == model.data.size());
    FUZZ_CHECK(std::equal(model.data.begin(), model.data.end(), reply->Data()));
    return 0;
}
