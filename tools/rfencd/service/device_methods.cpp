// SPDX-License-Identifier: MIT
// lock.code, encoder.beep, encoder.display and encoder.clock: the library's own operations,
// where it has them (not offered otherwise).
#include <ctime>

#include "tools/cardkit/library/encoder_status.h"
#include "tools/cardkit/text/hex.h"
#include "tools/rfencd/service/card_run.h"
#include "tools/rfencd/service/method_table.h"
#include "tools/rfencd/service/watched_library.h"

namespace rfencd {

Answer LockCode(CallContext& call, const RequestParams& params) {
    cardkit::LockCode bytes{};
    const cardkit::Outcome outcome = call.library->Lock(params.plain, params.lockCode, &bytes);
    if (!outcome.ok) {
        return CallFailure(call.library->Kind(), outcome);
    }
    return Json{{"lockBytes", cardkit::ToHex(bytes)},
                {"conversion", params.plain ? "fakaKeyLock" : "cardLock"}};
}

Answer Beep(CallContext& call, const RequestParams& params) {
    const cardkit::Outcome outcome = call.library->Beep(params.units);
    if (!outcome.ok) {
        return CallFailure(call.library->Kind(), outcome);
    }
    return Json{{"units", params.units}};
}

Answer Display(CallContext& call, const RequestParams& params) {
    const cardkit::Outcome outcome = call.library->Display(params.number);
    if (!outcome.ok) {
        return CallFailure(call.library->Kind(), outcome);
    }
    const std::int32_t cents = params.number % 100;
    return Json{{"number", params.number},
                {"shown", std::to_string(params.number / 100) + (cents < 10 ? ".0" : ".") +
                              std::to_string(cents)}};
}

Answer SetClock(CallContext& call, const RequestParams& /*params*/) {
    cardkit::CardLibrary& library = *call.library;
    if (library.Kind() != cardkit::LibraryKind::kCorvex) {
        // pendrel's clock export sets nothing; saying "done" would be false.
        return CallFailure(library.Kind(), cardkit::Outcome::NotOffered(cardkit::Step::kClock));
    }
    // rf_get_status sets the encoder's clock from this PC and reads the status back.
    std::string text;
    const cardkit::Outcome outcome = library.Status(&text);
    if (!outcome.ok) {
        return CallFailure(library.Kind(), outcome);
    }
    const std::time_t now = std::time(nullptr);
    const auto status = cardkit::DecodeStatus(text);
    if (!status) {
        return Json{{"status", text}, {"verified", false}};
    }
    char firmware[8];
    std::snprintf(firmware, sizeof firmware, "%02X", static_cast<unsigned>(status->firmware));
    if (!cardkit::ClockMatches(*status, now)) {
        return Failure{code::kRefused,
                       "the encoder's clock reads back as " + status->ClockText() +
                           ", not this PC's time: the setting did not take",
                       {{"status", text}, {"clock", status->ClockText()}, {"verified", false}}};
    }
    return Json{{"status", text},
                {"firmware", firmware},
                {"clock", status->ClockText()},
                {"verified", true}};
}

}  // namespace rfencd
