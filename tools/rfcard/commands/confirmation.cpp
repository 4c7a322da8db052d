// SPDX-License-Identifier: MIT
#include "tools/rfcard/commands/confirmation.h"

#include <unistd.h>

#include "tools/rfcard/cli/confirm.h"
#include "tools/rfcard/cli/exit_codes.h"

namespace rfcard {

int Confirm(CommandEnv& env, const std::string& what) {
    switch (AskConsent(what + ". Go on?", env.line.yes, STDIN_FILENO, env.run.err)) {
        case Consent::kGiven:
            return kExitOk;
        case Consent::kDeclined:
            return env.output.Fail(kExitUsage, "not confirmed: nothing was written");
        case Consent::kCannotAsk:
            break;
    }
    return env.output.Fail(kExitUnavailable,
                           what +
                               "; without a terminal to ask on, this needs --yes (nothing was "
                               "written)");
}

}  // namespace rfcard
