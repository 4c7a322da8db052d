// SPDX-License-Identifier: MIT
// rfcard is a front end of the card core: it works in the core's terms, so the core's names are
// rfcard's own.
#pragma once

namespace cardkit {}

namespace rfcard {
using namespace cardkit;
}  // namespace rfcard
