// SPDX-License-Identifier: MIT
// What the methods on a card share: the keys of the request as a key ring, a card session with
// the service's retries over the worker's library, and the answers of failed steps (a write the
// encoder stopped answering in is "outcome unknown": the client is to verify the card).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "tools/cardkit/card/key_ring.h"
#include "tools/cardkit/run/dump_restore.h"
#include "tools/cardkit/run/session.h"
#include "tools/rfencd/service/answer.h"
#include "tools/rfencd/service/method_table.h"

namespace rfencd {

class CardRun {
  public:
    // The keys the request names (`needKeys`: at least one, or the key file's sector keys), a
    // session restricted to `onlyType` (else the request's keyType, else both) and the card
    // detected on it (with retries). Nothing, with *failure set, when a step failed.
    static std::unique_ptr<CardRun> Begin(CallContext& call, const RequestParams& params,
                                          bool needKeys, Failure* failure,
                                          std::optional<cardkit::KeyType> onlyType = {});

    cardkit::CardSession& Session() { return *session_; }
    const cardkit::CardSerial& Serial() const { return serial_; }
    // {"0": "key A (key hotel_a)", ...}: which key opened each sector, by name.
    Json OpenedWith() const;

  private:
    explicit CardRun(cardkit::KeyRing ring) : ring_(std::move(ring)) {}
    static std::unique_ptr<CardRun> Prepare(CallContext& call, const RequestParams& params,
                                            bool needKeys, Failure* failure,
                                            std::optional<cardkit::KeyType> onlyType);
    // Detects the card (with retries).
    std::optional<Failure> Start();

    cardkit::KeyRing ring_;
    std::optional<cardkit::CardSession> session_;
    cardkit::CardSerial serial_;
};

// A failed library call (beep, display, clock, lock codes).
Failure CallFailure(cardkit::LibraryKind kind, const cardkit::Outcome& outcome);

// The failure of a run that writes: "outcome unknown" when the encoder stopped answering after
// a write was sent to the block (the card may or may not hold it), else the block's own fault.
// `verified`: the blocks written and verified before, in data.
Failure WriteFailure(const CallContext& call, const cardkit::BlockFailure& failure,
                     const std::vector<int>& verified);

// The answer of a whole-card run that writes (issue, format) when not every block was done:
// outcome unknown, the first failure's fault when nothing was written, else partial. `extra`
// goes into the data.
Failure IncompleteRun(const CallContext& call, const cardkit::RunReport& report,
                      const std::string& what, Json extra);

}  // namespace rfencd
