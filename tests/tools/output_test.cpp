#include "tools/rfcard/output.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/rfcard/json.h"
#include "tools/rfcard/progress.h"

namespace rfcard {
namespace {

TEST(Json, StringsAreEscaped) {
    EXPECT_EQ(JsonQuote("plain"), "\"plain\"");
    EXPECT_EQ(JsonQuote("a\"b\\c\nd\te"), "\"a\\\"b\\\\c\\nd\\te\"");
    EXPECT_EQ(JsonQuote(std::string("\x01", 1)), "\"\\u0001\"");
    EXPECT_EQ(JsonQuote("/tmp/\xC3\xA9.bin"), "\"/tmp/\xC3\xA9.bin\"");  // UTF-8 passes through
}

TEST(Json, ObjectKeepsFieldOrderAndTypes) {
    JsonObject inner;
    inner.Add("x", 1);
    JsonObject o;
    o.Add("s", "v")
        .Add("n", std::int64_t{-2})
        .Add("b", false)
        .Add("list", std::vector<int>{1, 2})
        .Add("empty", std::vector<int>{})
        .AddStrings("blocks", {"AB", ""})
        .Add("o", inner)
        .AddNull("z");
    EXPECT_EQ(o.Text(),
              "{\"s\":\"v\",\"n\":-2,\"b\":false,\"list\":[1,2],\"empty\":[],"
              "\"blocks\":[\"AB\",null],\"o\":{\"x\":1},\"z\":null}");
}

TEST(OutputJson, OneObjectWithResultFieldsAndTheFirstError) {
    std::ostringstream out, err;
    Output output(true, out, err, "read");
    output.Line("not in json");
    output.Note("nor this");
    output.Fields().Add("block", 4);
    const int code =
        output.FailCall(LibraryKind::kCorvex, Outcome::Failed(Step::kAuthenticate, -1));
    output.Fail(7, "later failure is not the error shown");
    EXPECT_EQ(output.Finish(code), 4);
    EXPECT_EQ(out.str(),
              "{\"command\":\"read\",\"ok\":false,\"exit_code\":4,\"block\":4,"
              "\"error\":{\"message\":\"authentication failed (wrong key, or no valid answer)\","
              "\"export\":\"rf_authentication\",\"result\":-1}}\n");
    EXPECT_EQ(err.str(), "");
}

TEST(OutputText, ResultsOnStdoutErrorsOnStderr) {
    std::ostringstream out, err;
    Output output(false, out, err, "card");
    output.Fields().Add("serial", "hidden in text mode");
    output.Line("card serial: A1B2C3D4");
    const int code = output.FailCall(LibraryKind::kPendrel, Outcome::Failed(Step::kCard, 4));
    EXPECT_EQ(output.Finish(code), 6);
    EXPECT_EQ(out.str(), "card serial: A1B2C3D4\n");
    EXPECT_EQ(err.str(),
              "rfcard: error: rf_card returned 4: no reply or a short reply from the encoder "
              "(USB read failed)\n");
}

TEST(Progress, BarFillsInProportion) {
    EXPECT_EQ(RenderProgress("dump", 0, 64, 8), "dump [........] 0/64");
    EXPECT_EQ(RenderProgress("dump", 32, 64, 8), "dump [####....] 32/64");
    EXPECT_EQ(RenderProgress("dump", 64, 64, 8), "dump [########] 64/64");
}

}  // namespace
}  // namespace rfcard
