// SPDX-License-Identifier: MIT
#include <cstdlib>

#include "tools/cardkit/text/environment.h"

namespace cardkit {

void SetEnvironmentValue(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace cardkit
