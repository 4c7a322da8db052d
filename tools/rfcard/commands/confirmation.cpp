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
    // A missing --yes is a fault of the command line, like any other: exit 2 would say the
    // encoder is not there, and a script that waits for it to come back would wait for good.
    return env.output.Fail(kExitUsage,
                           what +
                               "; without a terminal to ask on, this needs --yes (nothing was "
                               "written)");
}

}  // namespace rfcard
