// SPDX-License-Identifier: MIT
#include "tools/rfencd/service/version.h"

#ifndef RFENCD_VERSION
#error "RFENCD_VERSION is set by the build (project version)"
#endif

namespace rfencd {

const char* ServiceVersion() {
    return RFENCD_VERSION;
}

}  // namespace rfencd
