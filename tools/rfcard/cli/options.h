// SPDX-License-Identifier: MIT
// rfcard's options: each one's name, its value, its help text, how the shell completes its value
// and what it sets on the command line. Which command takes which is in the command table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rfcard {

struct CommandLine;

enum class ValueForm {
    kNone,      // a flag: --force
    kRequired,  // --port N or --port=N
    kAttached,  // --trace alone, or --trace=FILE: a value only after '='
};

struct OptionRow {
    std::string_view name;   // "--port"
    std::string_view alias;  // "-h", or ""
    std::string_view value;  // what help shows for the value ("N", "corvex|pendrel|PATH")
    ValueForm form = ValueForm::kNone;
    std::string_view help;  // help text, wrapped by the help renderer
    // How the shell completes the value: "FILE" (file names), words separated by spaces, or ""
    // (nothing to offer).
    std::string_view completion;
    // Sets the option on the line; an error text for a bad value.
    std::optional<std::string> (*apply)(CommandLine* line, const std::string& value) = nullptr;
};

// Every option, in the order help lists them.
const std::vector<OptionRow>& OptionTable();
// The option of that name or alias, or null.
const OptionRow* FindOption(std::string_view name);
// Whether every command takes it (--json, --help, --version).
bool IsGlobalOption(std::string_view name);

// The word that ends the options, and what help says of it.
inline constexpr std::string_view kEndOfOptions = "--";
inline constexpr std::string_view kEndOfOptionsHelp =
    "ends the options: what follows is an argument even if it starts with -";

}  // namespace rfcard
