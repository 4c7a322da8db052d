// SPDX-License-Identifier: MIT
// `emulate`, as `rfencd --emulate` sets it: the library named, its built-in emulator started by
// the card core (the serial encoder emulator as a child on a pseudo-terminal that COMn is pointed
// at, the USB encoder emulator as pendrel's driver), with a card file of the test's own. This
// program stands where the tools stand, so the card core finds the libraries and emulators
// beside it as it finds them for rfcard and rfencd.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <ostream>

#include "tests/common/scratch_dir.h"
#include "tests/rfencd/service/service_client.h"
#include "tools/rfencd/service/encoder_service.h"

namespace rfencd_test {
namespace {

class BuiltInEmulator : public ::testing::TestWithParam<const char*> {};

TEST_P(BuiltInEmulator, StandsInForTheEncoderOfTheLibraryNamed) {
    test_support::ScratchDir scratch("rfencd_builtin");
    ::setenv("RFENC_EMU_PACING", "0", 1);  // a busy machine must not cut a paced reply in two
    rfencd::ServiceSettings settings;
    rfencd::EncoderSettings encoder;
    encoder.name = "desk";
    encoder.library = GetParam();
    encoder.port = 9;
    encoder.emulate = true;
    encoder.emulatorCard = (scratch / "card.bin").string();
    settings.encoders = {encoder};
    std::string error;
    auto service = rfencd::EncoderService::Start(settings, &error);
    ASSERT_TRUE(service) << error;
    auto peer = std::make_shared<FakePeer>();
    const Json listed = Call(*service, peer, "encoders.list");
    EXPECT_EQ(listed["result"]["encoders"][0]["emulated"], true);
    EXPECT_EQ(listed["result"]["encoders"][0]["state"], "open") << listed.dump();
    const std::string data = "00112233445566778899AABBCCDDEEFF";
    const Json written =
        Call(*service, peer, "card.write", {{"block", 9}, {"data", data}, {"transportKey", true}});
    ASSERT_EQ(CodeOf(written), 0) << written.dump();
    const Json read = Call(*service, peer, "card.read", {{"block", 9}, {"transportKey", true}});
    EXPECT_EQ(read["result"]["data"], data) << read.dump();
}

INSTANTIATE_TEST_SUITE_P(Libraries, BuiltInEmulator, ::testing::Values("corvex", "pendrel"),
                         [](const auto& test) { return std::string(test.param); });

}  // namespace
}  // namespace rfencd_test
