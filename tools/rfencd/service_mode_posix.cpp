// SPDX-License-Identifier: MIT
// No service mode here: the system's service manager runs `rfencd run` itself.
#include <cstdio>

#include "tools/rfencd/service_mode.h"

namespace rfencd {

int ServiceCommand(const Invocation&) {
    std::fprintf(stderr,
                 "rfencd: rfencd service is for Windows, not on this system; here the system's "
                 "service manager runs rfencd run (the Debian package's systemd unit: systemctl "
                 "enable --now rfencd)\n");
    return kExitUsage;
}

}  // namespace rfencd
