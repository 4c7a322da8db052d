// SPDX-License-Identifier: MIT
// Who gets the encoder when: the bounded queue, deadlines, leases and their ends, the events and
// the polling of the card field, on in-memory encoders a test can hold inside a call.
#include <gtest/gtest.h>

#include <ostream>

#include <thread>

#include "tools/cardkit/text/hex.h"

#include "tests/rfencd/service/model_service.h"

namespace rfencd_test {
namespace {

using cardkit::Step;
namespace code = rfencd::code;

// Holds the encoder's worker inside a library call until Release().
class HeldEncoder {
  public:
    HeldEncoder(ModelService& service, const std::shared_ptr<FakePeer>& peer) : service_(service) {
        service_.model().Pause();
        first_ = Send(*service_, peer, Request("card.detect"));
        EXPECT_TRUE(service_.model().WaitPaused(5s)) << "the worker never reached the library";
    }
    ~HeldEncoder() { Release(); }
    void Release() { service_.model().Resume(); }
    Json FirstReply() { return first_->Wait(); }

  private:
    ModelService& service_;
    std::shared_ptr<Pending> first_;
};

TEST(Queue, AFullQueueAnswersBusyAtOnceAndEveryQueuedRequestStillRuns) {
    ModelService service;  // queueLimit 3
    ASSERT_TRUE(service.service) << service.error;
    auto peer = std::make_shared<FakePeer>();
    HeldEncoder held(service, peer);
    std::vector<std::shared_ptr<Pending>> queued;
    for (int i = 0; i < 3; ++i) {
        queued.push_back(Send(*service, peer, Request("card.detect", {}, i + 10)));
    }
    const Json refused = Send(*service, peer, Request("card.detect", {}, 99))->Wait(1s);
    EXPECT_EQ(CodeOf(refused), code::kBusy) << refused.dump();
    EXPECT_EQ(refused["id"], 99);
    EXPECT_EQ(refused["error"]["data"]["queued"], 3);
    for (const auto& pending : queued) {
        EXPECT_FALSE(pending->Done()) << "ran while the encoder was held";
    }
    held.Release();
    EXPECT_EQ(CodeOf(held.FirstReply()), 0);
    for (std::size_t i = 0; i < queued.size(); ++i) {
        const Json reply = queued[i]->Wait();
        EXPECT_EQ(CodeOf(reply), 0) << reply.dump();
        EXPECT_EQ(reply["id"], static_cast<int>(i) + 10);
        EXPECT_EQ(reply["result"]["serial"], "A1B2C3D4");
    }
}

TEST(Queue, ARequestWhoseDeadlinePassesWhileItWaitsIsAnsweredTimedOutThenAndThere) {
    ModelService service;
    ASSERT_TRUE(service.service) << service.error;
    auto peer = std::make_shared<FakePeer>();
    HeldEncoder held(service, peer);
    const Json late = Send(*service, peer, Request("card.detect", {{"deadlineMs", 100}}))->Wait(3s);
    EXPECT_EQ(CodeOf(late), code::kTimedOut) << late.dump();
    EXPECT_EQ(late["error"]["data"]["reason"], "timed_out");
    held.Release();
    EXPECT_EQ(CodeOf(held.FirstReply()), 0);
    EXPECT_EQ(service.model().Calls(Step::kCard), 1) << "the timed-out request ran after all";
}

TEST(Queue, AConnectionThatClosesHasItsQueuedRequestsDroppedNotRun) {
    ModelService service;
    ASSERT_TRUE(service.service) << service.error;
    auto peer = std::make_shared<FakePeer>();
    HeldEncoder held(service, peer);
    auto queued = Send(*service, peer, Request("encoder.beep"));
    service.service->Closed(peer->Id());
    EXPECT_EQ(CodeOf(queued->Wait(1s)), code::kTimedOut);
    held.Release();
    held.FirstReply();
    EXPECT_EQ(service.model().Calls(Step::kBeep), 0);
}

TEST(Queue, StoppingTheServiceAnswersWhatIsQueued) {
    auto service = std::make_unique<ModelService>();
    ASSERT_TRUE(service->service) << service->error;
    auto peer = std::make_shared<FakePeer>();
    service->model().Pause();
    auto running = Send(**service, peer, Request("card.detect"));
    ASSERT_TRUE(service->model().WaitPaused(5s));
    auto queued = Send(**service, peer, Request("card.detect"));
    std::thread stopper([&] { service->service.reset(); });
    EXPECT_EQ(CodeOf(queued->Wait(3s)), code::kUnavailable);
    service->model().Resume();
    stopper.join();
    EXPECT_EQ(CodeOf(running->Wait()), 0);
}

// How a lease ends, and the reason its lease.changed event gives.
struct LeaseEnd {
    const char* name;
    const char* reason;
    void (*end)(rfencd::EncoderService& service, const std::shared_ptr<FakePeer>& holder);
};

// gtest names a failing case by its parameter: the case's name.
void PrintTo(const LeaseEnd& value, std::ostream* out) {
    *out << value.name;
}

class Lease : public ::testing::TestWithParam<LeaseEnd> {};

TEST_P(Lease, KeepsOtherConnectionsOutUntilItEnds) {
    ModelService service;
    ASSERT_TRUE(service.service) << service.error;
    auto holder = std::make_shared<FakePeer>();
    auto other = std::make_shared<FakePeer>();
    auto watcher = std::make_shared<FakePeer>();
    Call(*service, watcher, "events.subscribe", {{"events", {"lease.changed"}}});
    const Json acquired = Call(*service, holder, "lease.acquire", {{"ms", 400}});
    ASSERT_EQ(CodeOf(acquired), 0) << acquired.dump();
    EXPECT_EQ(acquired["result"]["connection"], holder->Id());
    const auto event = watcher->TakeEvent("lease.changed");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["connection"], holder->Id());
    EXPECT_EQ((*event)["encoder"], "desk");

    const Json refused = Call(*service, other, "card.detect");
    EXPECT_EQ(CodeOf(refused), code::kBusy);
    EXPECT_EQ(refused["error"]["data"]["leased"], true);
    EXPECT_EQ(CodeOf(Call(*service, other, "lease.acquire")), code::kBusy);
    EXPECT_EQ(CodeOf(Call(*service, holder, "card.detect")), 0);

    GetParam().end(*service, holder);
    const auto ended = watcher->TakeEvent("lease.changed");
    ASSERT_TRUE(ended) << "no lease.changed when the lease ended";
    EXPECT_TRUE((*ended)["connection"].is_null());
    EXPECT_EQ((*ended)["reason"], GetParam().reason);
    EXPECT_EQ(CodeOf(Call(*service, other, "card.detect")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, Lease,
    ::testing::Values(LeaseEnd{"OnRelease", "released",
                               [](rfencd::EncoderService& s, const std::shared_ptr<FakePeer>& p) {
                                   EXPECT_EQ(Call(s, p, "lease.release")["result"]["released"],
                                             true);
                               }},
                      LeaseEnd{"WhenItsConnectionCloses", "closed",
                               [](rfencd::EncoderService& s, const std::shared_ptr<FakePeer>& p) {
                                   s.Closed(p->Id());
                               }},
                      LeaseEnd{"AtItsTimeLimit", "expired",
                               [](rfencd::EncoderService&, const std::shared_ptr<FakePeer>&) {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(LeaseOrder, RequestsQueuedBehindAnAcquireAreRefusedWhenTheirTurnComes) {
    // Nothing of another connection runs between the holder's steps, even a request that was
    // queued before the lease was granted, behind the acquire.
    ModelService service;
    ASSERT_TRUE(service.service) << service.error;
    auto holder = std::make_shared<FakePeer>();
    auto other = std::make_shared<FakePeer>();
    HeldEncoder held(service, other);
    auto acquire = Send(*service, holder, Request("lease.acquire", {{"ms", 2000}}));
    auto behind = Send(*service, other, Request("encoder.beep"));
    auto step = Send(*service, holder, Request("card.detect"));
    held.Release();
    EXPECT_EQ(CodeOf(acquire->Wait()), 0);
    EXPECT_EQ(CodeOf(behind->Wait()), code::kBusy);
    EXPECT_EQ(CodeOf(step->Wait()), 0);
    EXPECT_EQ(service.model().Calls(Step::kBeep), 0);
}

TEST(LeaseOrder, LeasesAndEventsNeedAConnectionThatLasts) {
    ModelService service;
    ASSERT_TRUE(service.service) << service.error;
    auto post = std::make_shared<FakePeer>(false);
    for (const char* method : {"lease.acquire", "lease.release", "events.subscribe"}) {
        const Json reply = Call(*service, post, method);
        EXPECT_EQ(CodeOf(reply), code::kNotAllowed) << method;
        EXPECT_NE(reply["error"]["message"].get<std::string>().find("WebSocket"),
                  std::string::npos);
    }
}

TEST(Events, GoOnlyToSubscribersAndTheFieldIsPolledOnlyWhileSomeoneListens) {
    ModelService service;  // cardPoll 20 ms
    ASSERT_TRUE(service.service) << service.error;
    auto listener = std::make_shared<FakePeer>();
    auto bystander = std::make_shared<FakePeer>();
    auto leaseOnly = std::make_shared<FakePeer>();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(service.model().Calls(Step::kCard), 0) << "polled with nobody listening";

    Call(*service, leaseOnly, "events.subscribe", {{"events", {"lease.changed"}}});
    Call(*service, listener, "events.subscribe");
    const auto placed = listener->TakeEvent("card.placed");
    ASSERT_TRUE(placed) << "no card.placed for the card in the field";
    EXPECT_EQ((*placed)["serial"], "A1B2C3D4");
    service.model().SetCardPresent(false);
    const auto removed = listener->TakeEvent("card.removed");
    ASSERT_TRUE(removed);
    EXPECT_EQ((*removed)["serial"], "A1B2C3D4");

    Call(*service, listener, "events.unsubscribe");
    Call(*service, leaseOnly, "events.unsubscribe");
    std::this_thread::sleep_for(60ms);  // a poll under way ends
    const int polls = service.model().Calls(Step::kCard);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(service.model().Calls(Step::kCard), polls) << "polled after the last unsubscribe";
    EXPECT_TRUE(bystander->Events().empty());
    EXPECT_TRUE(leaseOnly->Events().empty()) << "card events reached a lease.changed subscriber";
}

TEST(Events, TheFieldIsNotPolledWhileALeaseIsHeld) {
    ModelService service;
    ASSERT_TRUE(service.service) << service.error;
    auto holder = std::make_shared<FakePeer>();
    Call(*service, holder, "events.subscribe");
    ASSERT_TRUE(holder->TakeEvent("card.placed"));
    ASSERT_EQ(CodeOf(Call(*service, holder, "lease.acquire", {{"ms", 2000}})), 0);
    std::this_thread::sleep_for(60ms);
    const int polls = service.model().Calls(Step::kCard);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(service.model().Calls(Step::kCard), polls) << "polled between the holder's steps";
    Call(*service, holder, "lease.release");
    service.model().SetCardPresent(false);
    EXPECT_TRUE(holder->TakeEvent("card.removed")) << "polling did not resume after the lease";
}

TEST(ManyClients, FiftyAtOnceEachGetOneAnswerAndALeaseHolderSeesOnlyItsOwnData) {
    rfencd::ServiceSettings settings = FastSettings();
    settings.queueLimit = 64;
    ModelService service(settings);
    ASSERT_TRUE(service.service) << service.error;
    constexpr int kClients = 50;
    constexpr int kRounds = 4;
    std::vector<std::thread> clients;
    std::atomic<int> held{0};
    std::atomic<int> readsOwn{0};
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            auto peer = std::make_shared<FakePeer>();
            // Blocks 0 to 2 of sectors 1 to 15 are data blocks: 45 of them, so a few clients
            // share one, which only the lease keeps apart.
            const int block = 4 + (c % 45 / 3) * 4 + c % 3;
            const std::string data =
                cardkit::ToHex(std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(c + 1)));
            for (int round = 0; round < kRounds; ++round) {
                const Json lease = Call(*service, peer, "lease.acquire", {{"ms", 2000}});
                const int code = CodeOf(lease);
                EXPECT_TRUE(code == 0 || code == code::kBusy || code == code::kTimedOut)
                    << lease.dump();
                if (code != 0) {
                    continue;
                }
                EXPECT_EQ(held.fetch_add(1), 0) << "two lease holders at once";
                const Json written =
                    Call(*service, peer, "card.write",
                         {{"block", block}, {"data", data}, {"transportKey", true}});
                const Json read =
                    Call(*service, peer, "card.read", {{"block", block}, {"transportKey", true}});
                ASSERT_EQ(CodeOf(written), 0) << written.dump();
                EXPECT_EQ(read["result"]["data"], data) << read.dump();
                readsOwn += read["result"]["data"] == data ? 1 : 0;
                held.fetch_sub(1);
                EXPECT_EQ(Call(*service, peer, "lease.release")["result"]["released"], true);
            }
            service.service->Closed(peer->Id());
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_GT(readsOwn.load(), 0);
}

}  // namespace
}  // namespace rfencd_test
