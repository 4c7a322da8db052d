// SPDX-License-Identifier: MIT
// The service's version, from the build's project version.
#pragma once

namespace rfencd {

const char* ServiceVersion();

}  // namespace rfencd
