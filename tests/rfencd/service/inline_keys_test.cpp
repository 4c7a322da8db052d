// SPDX-License-Identifier: MIT
// Keys in requests, when the administrator allows them: a trailer written with card.write (its
// access bytes checked first), then the card opened with the key given inline; no key echoed.
#include <gtest/gtest.h>

#include "tests/rfencd/service/model_service.h"
#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/text/hex.h"

namespace rfencd_test {
namespace {

namespace code = rfencd::code;

constexpr const char* kNewKeyA = "A0A1A2A3A4A5";
constexpr const char* kNewKeyB = "B0B1B2B3B4B5";

// Sector 1's trailer with the new keys and the access bits of its trailer as given (data blocks
// at the factory setting).
std::string Trailer(std::uint8_t trailerBits) {
    const cardkit::AccessBytes access =
        cardkit::EncodeAccessBits(cardkit::AccessBits{{0, 0, 0, trailerBits}});
    return std::string(kNewKeyA) + cardkit::ToHex(access) + "69" + kNewKeyB;
}

TEST(InlineKeys, WhenAllowedATrailerIsWrittenCheckedAndItsKeysOpenTheSector) {
    rfencd::ServiceSettings settings = FastSettings();
    settings.allowInlineKeys = true;
    ModelService service(settings);
    ASSERT_TRUE(service.service) << service.error;
    auto peer = std::make_shared<FakePeer>();
    std::vector<Json> replies;
    const auto call = [&](const std::string& method, Json params) {
        replies.push_back(Call(*service, peer, method, std::move(params)));
        return replies.back();
    };

    // Trailer bits 011: key B alone rewrites the trailer, so key A (used here) would be locked out.
    const Json lockOut =
        call("card.write", {{"block", 7}, {"data", Trailer(3)}, {"transportKey", true}});
    EXPECT_EQ(CodeOf(lockOut), code::kInvalidParams) << lockOut.dump();
    EXPECT_NE(lockOut["error"]["message"].get<std::string>().find("params.force"),
              std::string::npos);
    const Json malformed =
        call("card.write", {{"block", 7},
                            {"data", std::string(kNewKeyA) + "FFFFFF69" + kNewKeyB},
                            {"transportKey", true}});
    EXPECT_EQ(CodeOf(malformed), code::kInvalidParams) << malformed.dump();

    const Json written =
        call("card.write", {{"block", 7}, {"data", Trailer(1)}, {"transportKey", true}});
    ASSERT_EQ(CodeOf(written), 0) << written.dump();
    EXPECT_EQ(CodeOf(call("card.read", {{"block", 4}, {"transportKey", true}})), code::kKeyRefused);
    const Json opened = call("card.read", {{"block", 7}, {"key", kNewKeyA}});
    ASSERT_EQ(CodeOf(opened), 0) << opened.dump();
    EXPECT_EQ(opened["result"]["data"].get<std::string>().substr(0, 12), "************");
    const Json dump =
        call("card.dump", {{"keys", {kNewKeyA, "a0a1a2a3a4a5"}}, {"transportKey", true}});
    ASSERT_EQ(CodeOf(dump), 0) << dump.dump();
    EXPECT_EQ(dump["result"]["openedWith"]["1"], "key A (the request's key 1)");

    for (const Json& reply : replies) {
        for (const char* key : {kNewKeyA, kNewKeyB}) {
            EXPECT_EQ(reply.dump().find(key), std::string::npos) << reply.dump();
        }
    }
}

}  // namespace
}  // namespace rfencd_test
