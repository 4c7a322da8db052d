// SPDX-License-Identifier: MIT
#include "tools/rfencd/service/answer.h"

#include "tools/cardkit/card/card_image.h"
#include "tools/cardkit/card/card_template.h"

namespace rfencd {

Json ResponseFor(const Json& id, const Answer& answer) {
    if (const auto* failure = std::get_if<Failure>(&answer)) {
        return ErrorResponse(id, failure->code, failure->message, failure->data);
    }
    return ResultResponse(id, std::get<Json>(answer));
}

int CodeOfFault(cardkit::Fault fault) {
    switch (fault) {
        case cardkit::kBadRequest:
            return code::kBadRequest;
        case cardkit::kUnavailable:
            return code::kUnavailable;
        case cardkit::kNoCard:
            return code::kNoCard;
        case cardkit::kAuthFailed:
            return code::kKeyRefused;
        case cardkit::kRefused:
            return code::kRefused;
        case cardkit::kCommFailure:
            return code::kNoAnswer;
        case cardkit::kPartial:
            return code::kPartial;
        case cardkit::kNotOffered:
            return code::kNotOffered;
        case cardkit::kFileError:
            return code::kFileError;
        case cardkit::kNoFault:
            break;
    }
    return code::kInternalError;
}

Failure FailureOf(const cardkit::BlockFailure& failure) {
    Json data = Json::object();
    if (failure.block >= 0) {
        data["block"] = failure.block;
    }
    return Failure{CodeOfFault(failure.fault), failure.message, std::move(data)};
}

std::string MaskedBlockHex(const cardkit::Block& data, int block) {
    return cardkit::ViewHex(data, cardkit::IsTrailer(block), false);
}

std::string ShownName(std::string_view name) {
    return cardkit::IsKeyName(name) ? std::string(name) : std::string("?");
}

std::string QuotedName(std::string_view name) {
    if (cardkit::IsKeyName(name)) {
        return "'" + std::string(name) + "'";
    }
    return "of that name";
}

}  // namespace rfencd
