// SPDX-License-Identifier: MIT
#include "tools/rfencd/service/card_run.h"

#include "tools/cardkit/library/result_messages.h"
#include "tools/cardkit/text/values.h"
#include "tools/rfencd/core/log.h"
#include "tools/rfencd/service/encoder_worker.h"
#include "tools/rfencd/service/key_store.h"

namespace rfencd {

namespace {

bool EncoderSilent(cardkit::Fault fault) {
    return fault == cardkit::kCommFailure || fault == cardkit::kUnavailable;
}

}  // namespace

std::unique_ptr<CardRun> CardRun::Prepare(CallContext& call, const RequestParams& params,
                                          bool needKeys, Failure* failure,
                                          std::optional<cardkit::KeyType> onlyType) {
    std::string error;
    auto ring = call.service.keys.Ring(params.keys, &error);
    if (!ring) {
        *failure = {code::kInvalidParams, error};
        return nullptr;
    }
    if (needKeys && ring->Empty()) {
        *failure = {code::kInvalidParams,
                    "name the keys that open the card: params.key or params.keys (names of "
                    "the service's key file), or params.transportKey for a new card"};
        return nullptr;
    }
    std::unique_ptr<CardRun> run(new CardRun(std::move(*ring)));
    cardkit::SessionSettings settings;
    settings.retries = call.service.settings.retries;
    settings.keyType = onlyType ? onlyType : params.keyType;
    const std::string encoder = call.worker->Name();
    settings.note = [encoder](const std::string& text) {
        Log(LogLevel::kDebug, "card.note", {{"encoder", encoder}, {"note", text}});
    };
    settings.hints.giveKey = "name one in params.key or params.keys";
    run->session_.emplace(*call.library, run->ring_, std::move(settings));
    return run;
}

std::optional<Failure> CardRun::Start() {
    if (const auto failure = session_->Start(&serial_)) {
        return FailureOf(*failure);
    }
    return std::nullopt;
}

std::unique_ptr<CardRun> CardRun::Begin(CallContext& call, const RequestParams& params,
                                        bool needKeys, Failure* failure,
                                        std::optional<cardkit::KeyType> onlyType) {
    auto run = Prepare(call, params, needKeys, failure, onlyType);
    if (!run) {
        return nullptr;
    }
    if (auto failed = run->Start()) {
        *failure = std::move(*failed);
        return nullptr;
    }
    return run;
}

Json CardRun::OpenedWith() const {
    Json opened = Json::object();
    for (int sector = 0; sector < cardkit::kSectors; ++sector) {
        if (const cardkit::KeyCandidate* key = session_->OpenedWith(sector)) {
            opened[std::to_string(sector)] = key->Text();
        }
    }
    return opened;
}

Failure CallFailure(cardkit::LibraryKind kind, const cardkit::Outcome& outcome) {
    const cardkit::ResultText text = cardkit::DescribeOutcome(kind, outcome);
    return Failure{CodeOfFault(text.fault), cardkit::FailureLine(kind, outcome)};
}

Failure WriteFailure(const CallContext& call, const cardkit::BlockFailure& failure,
                     const std::vector<int>& verified) {
    Failure answer = FailureOf(failure);
    answer.data["verified"] = verified;
    if (failure.block >= 0 && EncoderSilent(failure.fault) &&
        call.library->WriteSent(failure.block)) {
        answer.code = code::kOutcomeUnknown;
        answer.message = "outcome unknown: block " + std::to_string(failure.block) +
                         " was sent to the card, and then the encoder stopped answering (" +
                         failure.message +
                         "); the card may or may not hold it: read it back "
                         "(verify) before going on";
    }
    return answer;
}

Failure IncompleteRun(const CallContext& call, const cardkit::RunReport& report,
                      const std::string& what, Json extra) {
    const std::vector<int> done = report.Blocks(cardkit::BlockState::kDone);
    std::vector<int> notDone;
    for (const cardkit::BlockReport& block : report.blocks) {
        if (block.state != cardkit::BlockState::kDone) {
            notDone.push_back(block.block);
        }
    }
    const cardkit::BlockFailure* first = report.FirstFailure();
    Failure answer;
    if (report.stoppedBy && EncoderSilent(report.stoppedBy->fault)) {
        answer = WriteFailure(call, *report.stoppedBy, done);
    } else if (first != nullptr && done.empty()) {
        answer = WriteFailure(call, *first, done);
    } else {
        answer.code = code::kPartial;
        answer.message = what + " incomplete: written and verified " +
                         cardkit::BlockList(done, "none") + "; not written " +
                         cardkit::BlockList(notDone, "none");
        if (first != nullptr) {
            answer.message += "; first failure: " + first->message;
            answer.data["block"] = first->block;
        }
        answer.data["verified"] = done;
    }
    answer.data["notWritten"] = notDone;
    for (auto& [name, value] : extra.items()) {
        answer.data[name] = value;
    }
    return answer;
}

}  // namespace rfencd
