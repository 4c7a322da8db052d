// SPDX-License-Identifier: MIT
// libpendrel.so exports exactly the names of its export table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "tests/pendrel/export_names.h"

namespace rfenc::pendrel::test {
namespace {

// The defined dynamic symbols of the library, as nm lists them.
std::set<std::string> DynamicSymbols() {
    // The single quotes keep a path with spaces as one argument in the shell that popen starts.
    const std::string command =
        std::string("'") + PENDREL_NM + "' -D --defined-only '" + PENDREL_LIBRARY + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::set<std::string> names;
    if (pipe == nullptr) {
        return names;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line counts only with three fields, as in "0000000000001139 T rf_init"; shorter lines
        // are skipped.
        if (fields >> address >> type >> name) {
            // Cuts off a symbol version, so "rf_init@@V1" becomes "rf_init". Without an '@', find
            // gives npos and substr keeps the whole name.
            names.insert(name.substr(0, name.find('@')));
        }
    }
    // A failing nm shows here instead of passing for a library with few exports.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

bool InTable(const std::string& name) {
    return std::find(kExportNames.begin(), kExportNames.end(), name) != kExportNames.end();
}

TEST(PendrelExports, EveryExportIsATableName) {
    const auto symbols = DynamicSymbols();
    // With no symbols the loop below would pass without having checked a single name.
    ASSERT_FALSE(symbols.empty());
    for (const std::string& name : symbols) {
        EXPECT_TRUE(InTable(name)) << name << " is exported but not in the export table";
    }
}

TEST(PendrelExports, EveryTableNameIsExported) {
    const auto symbols = DynamicSymbols();
    for (std::string_view name : kExportNames) {
        EXPECT_TRUE(symbols.count(std::string(name))) << name << " is not exported";
    }
}

}  // namespace
}  // namespace rfenc::pendrel::test
