// SPDX-License-Identifier: MIT
#include "tools/rfencd/config_edit.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tools/rfencd/config.h"
#include "tools/rfencd/server/os_files.h"

namespace rfencd {

namespace {

// Keeps the members in the order the administrator wrote them.
using OrderedJson = nlohmann::ordered_json;

constexpr std::size_t kConfigLimit = 1024 * 1024;

}  // namespace

bool ChangeAllowedOrigin(const std::string& file, const std::string& origin, bool allow,
                         std::string* message, std::string* error) {
    std::string why;
    const auto canonical = CanonicalOrigin(origin, &why);
    if (!canonical) {
        *error = "'" + origin + "': " + why;
        return false;
    }
    bool missing = false;
    const auto text = ReadWholeFile(file, kConfigLimit, &missing, &why);
    if (!text && !missing) {
        *error = why;
        return false;
    }
    OrderedJson root = text ? OrderedJson::parse(*text, nullptr, false) : OrderedJson::object();
    if (root.is_discarded() || !root.is_object()) {
        *error = file + ": not a JSON object; mend it by hand first";
        return false;
    }
    OrderedJson& server = root["server"];
    if (server.is_null()) {
        server = OrderedJson::object();
    }
    if (!server.is_object()) {
        *error = file + ": server: an object; mend it by hand first";
        return false;
    }
    OrderedJson& list = server["allowedOrigins"];
    if (list.is_null()) {
        list = OrderedJson::array();
    }
    if (!list.is_array()) {
        *error = file + ": server.allowedOrigins: a list of strings; mend it by hand first";
        return false;
    }
    const auto same = [&](const OrderedJson& item) {
        std::string ignored;
        return item.is_string() && CanonicalOrigin(item.get<std::string>(), &ignored) == *canonical;
    };
    const bool present = std::any_of(list.begin(), list.end(), same);
    if (allow == present) {
        *message =
            *canonical + (allow ? " is allowed already" : " was not allowed") + " (" + file + ")";
        return true;
    }
    if (allow) {
        list.push_back(*canonical);
    } else {
        list.erase(std::remove_if(list.begin(), list.end(), same), list.end());
    }
    const std::string updated = root.dump(2) + "\n";
    // Written only when the service would start with it.
    if (!ParseConfig(updated, std::filesystem::path(file).parent_path().string(), &why)) {
        *error = file + ": " + why + "; mend it by hand first";
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (missing && !folder.empty() && !MakeFolders(folder.string(), 0700, error)) {
        return false;
    }
    if (!WriteWholeFile(file, updated, ModeOf(file).value_or(0644), error)) {
        return false;
    }
    *message = (allow ? "allowed " : "denied ") + *canonical + " in " + file;
    return true;
}

}  // namespace rfencd
