// SPDX-License-Identifier: MIT
// The question a command asks before it erases a card or writes trailers (keys and access bits,
// which can lock a card): cli/confirm.h, asked on stderr, answered on stdin.
#pragma once

#include <string>

#include "tools/rfcard/commands/command_env.h"

namespace rfcard {

// `what` says what is about to happen ("format erases every data block ..."). 0 to go on; else
// the exit code, reported: 1 (usage) without a terminal to ask on and no --yes, and when the
// user said no.
int Confirm(CommandEnv& env, const std::string& what);

}  // namespace rfcard
