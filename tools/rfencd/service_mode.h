// SPDX-License-Identifier: MIT
// rfencd as a service of the system: `rfencd service install [--config FILE]`, `remove` and
// `run`. On Windows these are a service of the service control manager
// (service_mode_windows.cpp); elsewhere the system's own service manager runs `rfencd run`
// (systemd: the Debian package's unit), and the command says so (service_mode_posix.cpp).
#pragma once

#include "tools/rfencd/commands.h"

namespace rfencd {

// Whether this system has the service mode: help lists the command only where it has.
#ifdef _WIN32
inline constexpr bool kHasServiceMode = true;
#else
inline constexpr bool kHasServiceMode = false;
#endif

// The words `rfencd service` takes.
inline constexpr const char* kServiceActions[] = {"install", "remove", "run"};

// rfencd service ACTION (invocation.action).
int ServiceCommand(const Invocation& invocation);

}  // namespace rfencd
