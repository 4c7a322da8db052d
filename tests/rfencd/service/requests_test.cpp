// SPDX-License-Identifier: MIT
// What the service takes and refuses before anything reaches an encoder: the form of a request,
// each method's params, the key file, and settings that cannot work.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/rfencd/service/model_service.h"

namespace rfencd_test {
namespace {

namespace code = rfencd::code;

constexpr const char* kKeyFile = "# front desk\nhotel_a = 3A7F19C2B45E\nhotel_b = 5C0DE1A2B3F4\n";

struct BadRequest {
    const char* name;
    Json request;
    int code;
    Json id;  // the id the error answers
    const char* says;
};

// gtest names a failing case by its parameter: the case's name.
void PrintTo(const BadRequest& value, std::ostream* out) {
    *out << value.name;
}

class RequestForm : public ::testing::TestWithParam<BadRequest> {};

TEST_P(RequestForm, IsRefusedWithItsCodeAndAClearMessage) {
    ModelService service;
    ASSERT_TRUE(service.service) << service.error;
    auto peer = std::make_shared<FakePeer>();
    const Json reply = Send(*service, peer, GetParam().request)->Wait();
    EXPECT_EQ(reply["jsonrpc"], "2.0");
    EXPECT_EQ(CodeOf(reply), GetParam().code) << reply.dump();
    EXPECT_EQ(reply["id"], GetParam().id);
    EXPECT_NE(reply["error"]["message"].get<std::string>().find(GetParam().says), std::string::npos)
        << reply.dump();
    EXPECT_EQ(reply["error"]["data"]["reason"], rfencd::CodeName(GetParam().code));
}

const BadRequest kBadRequests[] = {
    {"NotAnObject", Json::array({1, 2}), code::kInvalidRequest, nullptr, "JSON object"},
    {"WrongVersion",
     {{"jsonrpc", "1.0"}, {"id", 4}, {"method", "service.info"}},
     code::kInvalidRequest,
     4,
     "jsonrpc"},
    {"MethodNotAString",
     {{"jsonrpc", "2.0"}, {"id", "a"}, {"method", 5}},
     code::kInvalidRequest,
     "a",
     "method"},
    {"IdAnObject",
     {{"jsonrpc", "2.0"}, {"id", {{"x", 1}}}, {"method", "service.info"}},
     code::kInvalidRequest,
     nullptr,
     "id"},
    {"ParamsAString",
     {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "card.read"}, {"params", "x"}},
     code::kInvalidRequest,
     1,
     "params"},
    {"ParamsAnArray", Request("card.read", Json::array({1})), code::kInvalidParams, 1,
     "named members"},
    {"UnknownMethod", Request("card.erase"), code::kMethodNotFound, 1, "'card.erase'"},
    {"KeyAsMethodNotEchoed", Request("3A7F19C2B45E"), code::kMethodNotFound, 1, "of that name"},
    {"UnknownMember", Request("card.read", {{"block", 4}, {"blok", 5}}), code::kInvalidParams, 1,
     "params.blok: card.read takes no such member"},
    {"MissingMember", Request("card.read", {{"key", "hotel_a"}}), code::kInvalidParams, 1,
     "params.block is missing"},
    {"BlockOutOfRange", Request("card.read", {{"block", 64}}), code::kInvalidParams, 1,
     "from 0 to 63"},
    {"BlockNotWhole", Request("card.read", {{"block", 4.5}}), code::kInvalidParams, 1,
     "whole number"},
    {"DataShort", Request("card.write", {{"block", 4}, {"data", "00"}, {"key", "hotel_a"}}),
     code::kInvalidParams, 1, "32 hex digits"},
    {"KeyTypeC", Request("card.read", {{"block", 4}, {"keyType", "C"}}), code::kInvalidParams, 1,
     "\"A\" or \"B\""},
    {"DeadlineTooLong", Request("card.detect", {{"deadlineMs", 10001}}), code::kInvalidParams, 1,
     "from 1 to 10000"},
    {"LeaseTooLong", Request("lease.acquire", {{"ms", 3001}}), code::kInvalidParams, 1,
     "from 1 to 3000"},
    {"UnknownEvent", Request("events.subscribe", {{"events", {"card.eaten"}}}),
     code::kInvalidParams, 1, "no event of that name"},
    {"TemplatePath", Request("card.issue", {{"template", "../etc/room"}, {"key", "hotel_a"}}),
     code::kInvalidParams, 1, "no path"},
    {"TemplateHidden", Request("card.issue", {{"template", ".room"}, {"key", "hotel_a"}}),
     code::kInvalidParams, 1, "no path"},
    {"InlineKeyNotAllowed", Request("card.read", {{"block", 4}, {"key", "FFFFFFFFFFFF"}}),
     code::kNotAllowed, 1, "has not allowed keys in requests"},
    {"KeyNotAName", Request("card.read", {{"block", 4}, {"key", "hotel a!"}}), code::kInvalidParams,
     1, "no key name"},
    {"KeyNotInTheFile", Request("card.read", {{"block", 4}, {"key", "hotel_c"}}),
     code::kInvalidParams, 1, "no key named 'hotel_c'"},
    {"NoKeys", Request("card.dump"), code::kInvalidParams, 1, "name the keys"},
    {"UnknownEncoder", Request("card.detect", {{"encoder", "lobby"}}), code::kNoEncoder, 1,
     "no encoder 'lobby' (the service has desk)"},
    {"TrailerDataNeedsInlineKeys",
     Request("card.write", {{"block", 7}, {"data", std::string(32, 'F')}, {"key", "hotel_a"}}),
     code::kNotAllowed, 1, "trailer"},
    {"BlockZeroNeverWritten",
     Request("card.write", {{"block", 0}, {"data", std::string(32, '0')}, {"key", "hotel_a"}}),
     code::kInvalidParams, 1, "never written"},
    {"TemplateWithKeysNotAllowed",
     Request("card.issue", {{"template",
                             {{"trailers", {{"1", {{"key_a", "k"}, {"key_b", "k"}}}}},
                              {"keys", {{"k", "A0A1A2A3A4A5"}}}}},
                            {"transportKey", true}}),
     code::kNotAllowed, 1, "template holds keys"},
    {"TemplateNamingUnknownKey",
     Request("card.issue",
             {{"template", {{"trailers", {{"1", {{"key_a", "hotel_a"}, {"key_b", "nope"}}}}}}},
              {"transportKey", true}}),
     code::kInvalidParams, 1, "no key named 'nope'"},
    {"NoTemplateFolder", Request("card.issue", {{"template", "room"}, {"transportKey", true}}),
     code::kInvalidParams, 1, "no template folder"},
};

INSTANTIATE_TEST_SUITE_P(Refused, RequestForm, ::testing::ValuesIn(kBadRequests),
                         [](const auto& test) { return std::string(test.param.name); });

// The key file of kKeyFile for every case of this suite.
class WithKeys : public ::testing::Test {
  protected:
    rfencd::ServiceSettings Settings() {
        rfencd::ServiceSettings settings = FastSettings();
        settings.keyFile = WriteKeyFile(scratch / "keys.conf", kKeyFile);
        return settings;
    }
    test_support::ScratchDir scratch{"rfencd_requests"};
};

TEST_F(WithKeys, ServiceInfoNamesKeysButHoldsNone) {
    ModelService service(Settings());
    ASSERT_TRUE(service.service) << service.error;
    const Json info = Call(*service, std::make_shared<FakePeer>(), "service.info");
    EXPECT_EQ(info["result"]["service"], "rfencd");
    EXPECT_EQ(info["result"]["keys"], Json({"hotel_a", "hotel_b"}));
    EXPECT_EQ(info["result"]["encoders"], Json({"desk"}));
    EXPECT_EQ(info.dump().find("3A7F19C2B45E"), std::string::npos);
    EXPECT_EQ(service.service->Summary()["encoders"][0]["name"], "desk");
}

TEST_F(WithKeys, ANotificationRunsAndIsAnsweredWithNothing) {
    ModelService service(Settings());
    ASSERT_TRUE(service.service) << service.error;
    Json beep = Request("encoder.beep", {{"units", 3}});
    beep.erase("id");
    EXPECT_TRUE(Send(*service, std::make_shared<FakePeer>(), beep)->Wait().is_null());
    Json bad = Request("card.read");
    bad.erase("id");
    EXPECT_TRUE(Send(*service, std::make_shared<FakePeer>(), bad)->Wait().is_null());
    EXPECT_EQ(service.model().Calls(cardkit::Step::kBeep), 1);
}

TEST_F(WithKeys, WithTwoEncodersARequestMustNameOne) {
    ModelService service(Settings(),
                         {cardkit::LibraryKind::kPendrel, cardkit::LibraryKind::kCorvex});
    ASSERT_TRUE(service.service) << service.error;
    auto peer = std::make_shared<FakePeer>();
    const Json unnamed = Call(*service, peer, "card.detect");
    EXPECT_EQ(CodeOf(unnamed), code::kInvalidParams);
    EXPECT_NE(unnamed["error"]["message"].get<std::string>().find("desk, second"),
              std::string::npos);
    EXPECT_EQ(CodeOf(Call(*service, peer, "card.detect", {{"encoder", "second"}})), 0);
    EXPECT_EQ(service.model(1).Calls(cardkit::Step::kCard), 1);
}

TEST_F(WithKeys, AKeyFileOthersMayReadIsRefusedAtStart) {
    rfencd::ServiceSettings settings = FastSettings();
    settings.keyFile = WriteKeyFile(scratch / "keys.conf", kKeyFile, 0640);
    ModelService service(settings);
    EXPECT_FALSE(service.service);
    EXPECT_NE(service.error.find("chmod 600"), std::string::npos) << service.error;
}

TEST_F(WithKeys, AKeyFileWithABadLineNamesTheLineNotItsText) {
    rfencd::ServiceSettings settings = FastSettings();
    settings.keyFile =
        WriteKeyFile(scratch / "keys.conf", "hotel_a = 3A7F19C2B45E\nhotel_b = 5C0DE1A2B3\n");
    ModelService service(settings);
    EXPECT_FALSE(service.service);
    EXPECT_NE(service.error.find("line 2"), std::string::npos) << service.error;
    EXPECT_EQ(service.error.find("5C0DE1A2B3"), std::string::npos) << service.error;
}

struct BadSettings {
    const char* name;
    void (*change)(rfencd::ServiceSettings* settings);
    const char* says;
};

// gtest names a failing case by its parameter: the case's name.
void PrintTo(const BadSettings& value, std::ostream* out) {
    *out << value.name;
}

class Settings : public ::testing::TestWithParam<BadSettings> {};

TEST_P(Settings, ThatCannotWorkAreRefusedAtStart) {
    rfencd::ServiceSettings settings = FastSettings();
    rfencd::EncoderSettings encoder;
    encoder.name = "desk";
    settings.encoders = {encoder};
    GetParam().change(&settings);
    std::string error;
    // The devices are never asked for when the settings are refused before loading.
    auto service = rfencd::StartService(
        settings,
        [](const rfencd::EncoderSettings&, cardkit::Problem*) {
            return ModelDevice(std::make_shared<ModelLibrary>());
        },
        &error);
    EXPECT_FALSE(service);
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

const BadSettings kBadSettings[] = {
    {"TwoEncodersOfOneName",
     [](rfencd::ServiceSettings* s) {
         s->encoders.push_back(s->encoders[0]);
         s->encoders[1].library = "pendrel";
     },
     "two encoders are named 'desk'"},
    {"TwoSerialEncoders",
     [](rfencd::ServiceSettings* s) {
         s->encoders.push_back(s->encoders[0]);
         s->encoders[1].name = "lobby";
         s->encoders[1].port = 2;
     },
     "uses the library corvex too"},
    {"TwoOfOneKindLoaded",
     [](rfencd::ServiceSettings* s) {
         s->encoders[0].library = "/opt/a.so";
         s->encoders.push_back(s->encoders[0]);
         s->encoders[1].name = "lobby";
         s->encoders[1].library = "/opt/b.so";
     },
     "both use pendrel"},
    {"SerialPortOutOfRange", [](rfencd::ServiceSettings* s) { s->encoders[0].port = 11; },
     "COM1 to COM10"},
    {"EncoderNameWithSpace", [](rfencd::ServiceSettings* s) { s->encoders[0].name = "front desk"; },
     "an encoder's name must be"},
    {"EmulatorCardOnARealEncoder",
     [](rfencd::ServiceSettings* s) { s->encoders[0].emulatorCard = "card.bin"; }, "not emulated"},
    {"EmptyQueue", [](rfencd::ServiceSettings* s) { s->queueLimit = 0; }, "queue limit"},
    {"DefaultDeadlineOverTheLongest",
     [](rfencd::ServiceSettings* s) { s->defaultDeadline = s->maxDeadline + 1ms; },
     "default deadline"},
    {"BackOffUpsideDown", [](rfencd::ServiceSettings* s) { s->reconnectMin = 200ms; },
     "reconnect back-off"},
    {"NoTemplateFolder", [](rfencd::ServiceSettings* s) { s->templateDir = "/nonexistent/t"; },
     "not a folder"},
    {"MissingKeyFile", [](rfencd::ServiceSettings* s) { s->keyFile = "/nonexistent/keys"; },
     "cannot be read"},
};

INSTANTIATE_TEST_SUITE_P(Refused, Settings, ::testing::ValuesIn(kBadSettings),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace rfencd_test
