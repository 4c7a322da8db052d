// SPDX-License-Identifier: MIT
// docs/service.md, from which clients are written, says what the service does: a section for
// every method of the method table and none for a method it lacks, and a row for every error
// code with its reason name.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tools/rfencd/service/method_table.h"

namespace rfencd_test {
namespace {

std::string ServiceDoc() {
    std::ifstream file(RFENCD_SERVICE_DOC);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ServiceDoc, HasASectionForEveryMethodAndNoOther) {
    const std::string doc = ServiceDoc();
    ASSERT_FALSE(doc.empty()) << RFENCD_SERVICE_DOC;
    std::set<std::string> documented;
    const std::regex heading("\n### `([a-z.]+)`");
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), heading);
         it != std::sregex_iterator(); ++it) {
        documented.insert((*it)[1]);
    }
    std::set<std::string> offered;
    for (const rfencd::MethodRow& row : rfencd::MethodTable()) {
        offered.emplace(row.name);
    }
    EXPECT_EQ(documented, offered);
}

TEST(ServiceDoc, HasARowForEveryErrorCode) {
    const std::string doc = ServiceDoc();
    int codes = 0;
    for (int code = -32768; code <= 100; ++code) {
        const std::string reason = rfencd::CodeName(code);
        if (reason == "error") {
            continue;
        }
        ++codes;
        const std::string row = "| " + std::to_string(code) + " | `" + reason + "` |";
        EXPECT_NE(doc.find(row), std::string::npos) << "no row " << row;
    }
    EXPECT_GT(codes, 15);
}

}  // namespace
}  // namespace rfencd_test
