// SPDX-License-Identifier: MIT
// An encoder that goes away: the serial encoder emulator stopped in the middle of a run (its pty
// and the link COM7 names vanish, as with a pulled cable) and started again on the same link;
// and in memory, an encoder that falls silent, one that loses the answer to a write, and a
// garbled exchange with an encoder that is still there.
#include <gtest/gtest.h>

#include <ostream>

#include <thread>

#include "tests/rfencd/service/emulated_service.h"
#include "tests/rfencd/service/model_service.h"

namespace rfencd_test {
namespace {

namespace code = rfencd::code;
using cardkit::Step;

const std::string kData = "0123456789ABCDEF0123456789ABCDEF";

rfencd::ServiceSettings QuickReconnect() {
    rfencd::ServiceSettings settings = FastSettings();
    settings.reconnectMin = 50ms;
    settings.reconnectMax = 200ms;
    settings.retries = 2;
    return settings;
}

// Waits (bounded) until the emulator has handled `commands` commands.
bool WaitForCommands(rfenc::emu::SerialEncoderEmulator& emulator, unsigned commands) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (emulator.Counters().commands < commands) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// The reply to the command the emulator is stopped at is held back, so the run is in the middle
// of that exchange when the emulator goes. An issue's command 5 is the write of its first block
// (1 is the service's key load when it opened the encoder, 2 card detection, 3 and 4 the key load
// and authentication of the block's sector); a dump's command 20 is a read half-way through.
struct Interrupted {
    const char* name;
    Json request;
    unsigned stopAt;
    int code;
    int block;  // the block the answer names (-1: any)
};

// gtest names a failing case by its parameter: the case's name.
void PrintTo(const Interrupted& value, std::ostream* out) {
    *out << value.name;
}

class StoppedEmulator : public ::testing::TestWithParam<Interrupted> {};

TEST_P(StoppedEmulator, AnswersAsTheRunStoodThenTheEncoderIsLostAndComesBack) {
    test_support::ScratchDir scratch("rfencd_fault");
    const Interrupted& run = GetParam();
    EmulatedService service(Emulated::kSerial, scratch, QuickReconnect(),
                            "delay=5000@" + std::to_string(run.stopAt));
    ASSERT_TRUE(service.service) << service.error;
    auto client = std::make_shared<FakePeer>();
    auto watcher = std::make_shared<FakePeer>();
    Call(*service, watcher, "events.subscribe", {{"events", {"encoder.lost", "encoder.back"}}});

    auto pending = Send(*service, client, run.request);
    ASSERT_TRUE(WaitForCommands(service.Emulator(), run.stopAt));
    service.StopEmulator();
    const Json answer = pending->Wait();
    EXPECT_EQ(CodeOf(answer), run.code) << answer.dump();
    if (run.block >= 0) {
        EXPECT_EQ(answer["error"]["data"]["block"], run.block) << answer.dump();
    } else {
        EXPECT_GT(answer["error"]["data"]["blocksRead"], 0) << answer.dump();
        EXPECT_LT(answer["error"]["data"]["blocksRead"], 64) << answer.dump();
    }
    EXPECT_EQ(answer["error"]["data"]["encoderLost"], true);
    const auto lost = watcher->TakeEvent("encoder.lost");
    ASSERT_TRUE(lost) << "no encoder.lost";
    EXPECT_EQ((*lost)["encoder"], "desk");
    const Json whileLost = Call(*service, client, "card.detect");
    EXPECT_EQ(CodeOf(whileLost), code::kUnavailable) << whileLost.dump();
    EXPECT_EQ(Call(*service, client, "service.status")["result"]["encoders"][0]["state"], "lost");

    ASSERT_TRUE(service.StartEmulator());  // the same card file, on the same link
    ASSERT_TRUE(watcher->TakeEvent("encoder.back", 10s)) << "no encoder.back";
    const Json dump = Call(*service, client, "card.dump", {{"transportKey", true}});
    ASSERT_EQ(CodeOf(dump), 0) << dump.dump();
    if (run.code == code::kOutcomeUnknown) {
        // The write had reached the card before its answer was lost: verifying shows it.
        EXPECT_EQ(dump["result"]["blocks"][static_cast<std::size_t>(run.block)], kData);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StoppedEmulator,
    ::testing::Values(
        Interrupted{"ADumpIsAnsweredNoAnswer", Request("card.dump", {{"transportKey", true}}), 20,
                    code::kNoAnswer, -1},
        Interrupted{"AnIssueInAWriteIsAnsweredOutcomeUnknown",
                    Request("card.issue", {{"template", {{"blocks", {{"4", kData}, {"5", kData}}}}},
                                           {"transportKey", true}}),
                    5, code::kOutcomeUnknown, 4}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(LostEncoder, ASilentEncoderIsLostRequestsFailAtOnceAndItComesBackByItself) {
    ModelService service(QuickReconnect());
    ASSERT_TRUE(service.service) << service.error;
    auto client = std::make_shared<FakePeer>();
    auto watcher = std::make_shared<FakePeer>();
    Call(*service, watcher, "events.subscribe", {{"events", {"encoder.lost", "encoder.back"}}});
    service.model().SetSilent(true);
    const Json failed = Call(*service, client, "card.detect");
    EXPECT_EQ(CodeOf(failed), code::kNoAnswer) << failed.dump();
    EXPECT_EQ(failed["error"]["data"]["encoderLost"], true);
    ASSERT_TRUE(watcher->TakeEvent("encoder.lost"));
    EXPECT_EQ(CodeOf(Call(*service, client, "card.detect")), code::kUnavailable);
    std::this_thread::sleep_for(300ms);  // reconnects fail meanwhile, backing off
    EXPECT_EQ(Call(*service, client, "service.status")["result"]["encoders"][0]["state"], "lost");
    service.model().SetSilent(false);
    ASSERT_TRUE(watcher->TakeEvent("encoder.back"));
    EXPECT_EQ(CodeOf(Call(*service, client, "card.detect")), 0);
}

TEST(LostEncoder, AWriteWhoseAnswerIsLostIsOutcomeUnknownAndTheCardTellsTheTruth) {
    ModelService service(QuickReconnect());
    ASSERT_TRUE(service.service) << service.error;
    auto client = std::make_shared<FakePeer>();
    service.model().LoseAnswerOf(Step::kWrite);
    const Json written = Call(*service, client, "card.write",
                              {{"block", 6}, {"data", kData}, {"transportKey", true}});
    EXPECT_EQ(CodeOf(written), code::kOutcomeUnknown) << written.dump();
    EXPECT_EQ(written["error"]["data"]["block"], 6);
    EXPECT_NE(written["error"]["message"].get<std::string>().find("read it back"),
              std::string::npos);
    service.model().SetSilent(false);
    const auto until = std::chrono::steady_clock::now() + 5s;
    Json read;
    do {
        std::this_thread::sleep_for(20ms);
        read = Call(*service, client, "card.read", {{"block", 6}, {"transportKey", true}});
    } while (CodeOf(read) == code::kUnavailable && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(read["result"]["data"], kData) << read.dump();
}

TEST(LostEncoder, AGarbledExchangeWithAnEncoderThatStillAnswersIsNoLoss) {
    ModelService service(QuickReconnect());
    ASSERT_TRUE(service.service) << service.error;
    auto client = std::make_shared<FakePeer>();
    auto watcher = std::make_shared<FakePeer>();
    Call(*service, watcher, "events.subscribe", {{"events", {"encoder.lost"}}});
    service.model().FailNext(Step::kRead, 3);  // every attempt of the read
    const Json read = Call(*service, client, "card.read", {{"block", 6}, {"transportKey", true}});
    EXPECT_EQ(CodeOf(read), code::kNoAnswer) << read.dump();
    EXPECT_FALSE(read["error"]["data"].contains("encoderLost"));
    EXPECT_FALSE(watcher->TakeEvent("encoder.lost", 100ms));
    EXPECT_EQ(CodeOf(Call(*service, client, "card.read", {{"block", 6}, {"transportKey", true}})),
              0);
}

}  // namespace
}  // namespace rfencd_test
