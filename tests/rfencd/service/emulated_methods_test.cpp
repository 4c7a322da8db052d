// SPDX-License-Identifier: MIT
// The methods through the Dispatcher against both emulators (the serial encoder through corvex,
// the USB encoder through pendrel), and the grep of an issuing session for the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "tests/rfencd/service/emulated_service.h"
#include "tests/rfencd/service/model_service.h"

namespace rfencd_test {
namespace {

namespace code = rfencd::code;

constexpr const char* kKeyA = "3A7F19C2B45E";
constexpr const char* kKeyB = "5C0DE1A2B3F4";
const std::string kRoomData = "0000012D0000000000000000000000A5";

Json RoomTemplate() {
    return {{"description", "room 301"},
            {"blocks", {{"4", kRoomData}, {"8", kRoomData}}},
            {"trailers",
             {{"1", {{"key_a", "hotel_a"}, {"key_b", "hotel_b"}}},
              {"2", {{"key_a", "hotel_a"}, {"key_b", "hotel_b"}}}}}};
}

class Methods : public ::testing::TestWithParam<Emulated> {
  protected:
    rfencd::ServiceSettings Settings() {
        rfencd::ServiceSettings settings = FastSettings();
        settings.keyFile = WriteKeyFile(scratch / "keys.conf", std::string("hotel_a = ") + kKeyA +
                                                                   "\nhotel_b = " + kKeyB + "\n");
        std::filesystem::create_directories(scratch / "templates");
        std::ofstream(scratch / "templates" / "room.json") << RoomTemplate().dump();
        settings.templateDir = (scratch / "templates").string();
        return settings;
    }
    test_support::ScratchDir scratch{"rfencd_methods"};
    std::shared_ptr<FakePeer> peer = std::make_shared<FakePeer>();
};

TEST_P(Methods, DetectWriteReadAndDumpWithTrailersMasked) {
    EmulatedService service(GetParam(), scratch, Settings());
    ASSERT_TRUE(service.service) << service.error;
    const Json detected = Call(*service, peer, "card.detect");
    ASSERT_EQ(CodeOf(detected), 0) << detected.dump();
    EXPECT_EQ(detected["result"]["serial"], "A1B2C3D4");

    const Json written = Call(*service, peer, "card.write",
                              {{"block", 5}, {"data", kRoomData}, {"transportKey", true}});
    ASSERT_EQ(CodeOf(written), 0) << written.dump();
    EXPECT_EQ(written["result"]["verified"], true);
    const Json read = Call(*service, peer, "card.read", {{"block", 5}, {"transportKey", true}});
    EXPECT_EQ(read["result"]["data"], kRoomData) << read.dump();
    const Json trailer = Call(*service, peer, "card.read", {{"block", 7}, {"transportKey", true}});
    EXPECT_EQ(trailer["result"]["data"], "************FF078069************") << trailer.dump();
    EXPECT_EQ(trailer["result"]["masked"], true);

    const Json dump = Call(*service, peer, "card.dump", {{"transportKey", true}});
    ASSERT_EQ(CodeOf(dump), 0) << dump.dump();
    const Json& blocks = dump["result"]["blocks"];
    ASSERT_EQ(blocks.size(), 64u);
    EXPECT_EQ(blocks[0].get<std::string>().substr(0, 8), "A1B2C3D4");
    EXPECT_EQ(blocks[5], kRoomData);
    for (std::size_t trailerBlock = 3; trailerBlock < 64; trailerBlock += 4) {
        EXPECT_EQ(blocks[trailerBlock], "************FF078069************") << trailerBlock;
    }
    EXPECT_EQ(dump["result"]["openedWith"]["15"], "key A (transport key)");
}

TEST_P(Methods, IssueATemplateThenReadItWithTheNamedKeysAndFormatItBack) {
    EmulatedService service(GetParam(), scratch, Settings());
    ASSERT_TRUE(service.service) << service.error;
    const Json issued =
        Call(*service, peer, "card.issue", {{"template", RoomTemplate()}, {"transportKey", true}});
    ASSERT_EQ(CodeOf(issued), 0) << issued.dump();
    EXPECT_EQ(issued["result"]["written"], Json({4, 7, 8, 11}));
    EXPECT_EQ(issued["result"]["description"], "room 301");

    EXPECT_EQ(
        Call(*service, peer, "card.read", {{"block", 4}, {"key", "hotel_a"}})["result"]["data"],
        kRoomData);
    const Json refused = Call(*service, peer, "card.read", {{"block", 4}, {"transportKey", true}});
    EXPECT_EQ(CodeOf(refused), code::kKeyRefused) << refused.dump();

    const Json partial = Call(*service, peer, "card.dump", {{"transportKey", true}});
    EXPECT_EQ(CodeOf(partial), code::kPartial);
    EXPECT_EQ(partial["error"]["data"]["missing"], Json({4, 5, 6, 7, 8, 9, 10, 11}));
    const Json whole =
        Call(*service, peer, "card.dump", {{"keys", {"hotel_b"}}, {"transportKey", true}});
    ASSERT_EQ(CodeOf(whole), 0) << whole.dump();
    EXPECT_EQ(whole["result"]["openedWith"]["0"], "key A (transport key)");
    EXPECT_EQ(whole["result"]["openedWith"]["1"], "key B (key hotel_b)");

    // Issued again by name from the template folder, over the keys it has now.
    const Json again =
        Call(*service, peer, "card.issue", {{"template", "room"}, {"key", "hotel_a"}});
    EXPECT_EQ(CodeOf(again), 0) << again.dump();
    EXPECT_EQ(
        CodeOf(Call(*service, peer, "card.issue", {{"template", "hall"}, {"key", "hotel_a"}})),
        code::kInvalidParams);

    const Json formatted =
        Call(*service, peer, "card.format", {{"key", "hotel_a"}, {"transportKey", true}});
    ASSERT_EQ(CodeOf(formatted), 0) << formatted.dump();
    EXPECT_EQ(formatted["result"]["formatted"], 16);
    EXPECT_EQ(
        Call(*service, peer, "card.read", {{"block", 4}, {"transportKey", true}})["result"]["data"],
        std::string(32, '0'));
}

TEST_P(Methods, TheEncodersOwnOperationsWhereItsLibraryHasThem) {
    EmulatedService service(GetParam(), scratch, Settings());
    ASSERT_TRUE(service.service) << service.error;
    const bool usb = GetParam() == Emulated::kUsb;
    EXPECT_EQ(CodeOf(Call(*service, peer, "encoder.beep", {{"units", 2}})), 0);

    const Json display = Call(*service, peer, "encoder.display", {{"number", 12345}});
    EXPECT_EQ(CodeOf(display), usb ? 0 : code::kNotOffered) << display.dump();
    if (usb) {
        EXPECT_EQ(display["result"]["shown"], "123.45");
    }
    const Json clock = Call(*service, peer, "encoder.clock");
    EXPECT_EQ(CodeOf(clock), usb ? code::kNotOffered : 0) << clock.dump();
    if (!usb) {
        EXPECT_EQ(clock["result"]["verified"], true);
    }
    const Json lock = Call(*service, peer, "lock.code", {{"code", "123456"}});
    EXPECT_EQ(CodeOf(lock), usb ? 0 : code::kNotOffered) << lock.dump();
    if (usb) {
        EXPECT_EQ(lock["result"]["lockBytes"].get<std::string>().size(), 6u);
        EXPECT_EQ(lock["result"]["conversion"], "cardLock");
    }
    const Json listed = Call(*service, peer, "encoders.list");
    EXPECT_EQ(listed["result"]["encoders"][0]["library"], usb ? "pendrel" : "corvex");
    EXPECT_EQ(listed["result"]["encoders"][0]["port"], usb ? Json() : Json("COM7"));
}

TEST_P(Methods, AClientThatClosesMidLeaseLetsTheNextOneProceed) {
    EmulatedService service(GetParam(), scratch, Settings());
    ASSERT_TRUE(service.service) << service.error;
    auto first = std::make_shared<FakePeer>();
    auto next = std::make_shared<FakePeer>();
    ASSERT_EQ(CodeOf(Call(*service, first, "lease.acquire", {{"ms", 3000}})), 0);
    ASSERT_EQ(CodeOf(Call(*service, first, "card.write",
                          {{"block", 4}, {"data", kRoomData}, {"transportKey", true}})),
              0);
    EXPECT_EQ(CodeOf(Call(*service, next, "card.detect")), code::kBusy);
    service.service->Closed(first->Id());  // gone between its steps, without a release
    const Json read = Call(*service, next, "card.read", {{"block", 4}, {"transportKey", true}});
    ASSERT_EQ(CodeOf(read), 0) << read.dump();
    EXPECT_EQ(read["result"]["data"], kRoomData) << "the card is as the last verified step left it";
}

INSTANTIATE_TEST_SUITE_P(On, Methods, ::testing::Values(Emulated::kSerial, Emulated::kUsb),
                         [](const auto& test) { return EmulatedName(test.param); });

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(KeyMasking, NoReplyEventOrLogLineOfAnIssuingSessionHoldsAKey) {
    LogCapture log;
    test_support::ScratchDir scratch("rfencd_masking");
    std::vector<std::string> seen;
    {
        rfencd::ServiceSettings settings = FastSettings();
        settings.keyFile = WriteKeyFile(scratch / "keys.conf", std::string("hotel_a = ") + kKeyA +
                                                                   "\nhotel_b = " + kKeyB + "\n");
        EmulatedService service(Emulated::kSerial, scratch, settings);
        ASSERT_TRUE(service.service) << service.error;
        auto peer = std::make_shared<FakePeer>();
        Call(*service, peer, "events.subscribe");
        const Json requests[] = {
            Request("service.info"),
            Request("card.issue", {{"template", RoomTemplate()}, {"transportKey", true}}),
            Request("card.issue", {{"template", RoomTemplate()}, {"key", "hotel_b"}}),
            Request("card.read", {{"block", 7}, {"key", "hotel_a"}}),
            Request("card.read", {{"block", 7}, {"key", "hotel_b"}, {"keyType", "B"}}),
            Request("card.read", {{"block", 4}, {"key", std::string(kKeyA)}}),  // inline: refused
            Request("card.read", {{"block", 4}, {"key", Lower(kKeyB)}}),
            Request("card.dump", {{"keys", {"hotel_a", "hotel_b"}}}),
            Request("card.dump", {{"transportKey", true}}),
            Request("card.format", {{"key", "hotel_b"}, {"keyType", "B"}}),
            Request("card.format", {{"key", "hotel_a"}, {"transportKey", true}}),
            Request("service.status"),
        };
        for (const Json& request : requests) {
            const Json reply = Send(*service, peer, request)->Wait();
            seen.push_back(reply.dump());
        }
        EXPECT_EQ(CodeOf(Json::parse(seen[1])), 0) << seen[1];
        EXPECT_EQ(CodeOf(Json::parse(seen[5])), code::kNotAllowed) << seen[5];
        EXPECT_EQ(CodeOf(Json::parse(seen[10])), 0) << seen[10];
        for (const Json& event : peer->Events()) {
            seen.push_back(event.dump());
        }
    }
    const std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    seen.insert(seen.end(), lines.begin(), lines.end());
    for (const std::string& text : seen) {
        for (const std::string key : {kKeyA, kKeyB}) {
            EXPECT_EQ(Lower(text).find(Lower(key)), std::string::npos) << "a key in: " << text;
        }
    }
}

}  // namespace
}  // namespace rfencd_test
