// SPDX-License-Identifier: MIT
// Asking before a command erases a card or writes what can lock it (trailers): on a terminal the
// user is asked unless --yes was given; without a terminal to ask on, only --yes lets it go on.
#pragma once

#include <iosfwd>
#include <string>

namespace rfcard {

enum class Consent {
    kGiven,      // --yes, or the user answered y / yes
    kDeclined,   // any other answer, or the input ended
    kCannotAsk,  // no --yes and the input is no terminal
};

// Asks `question` (" [y/N] " is added) on `prompt` and reads the answer, one line, from the
// descriptor `input` when it is a terminal.
Consent AskConsent(const std::string& question, bool yes, int input, std::ostream& prompt);

}  // namespace rfcard
