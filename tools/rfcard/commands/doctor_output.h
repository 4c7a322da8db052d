// SPDX-License-Identifier: MIT
// How rfcard doctor and rfcard devices show their findings: text sections, or the JSON fields
// "driver", "usb_devices", "ports", "problems", "notes" and "encoder_found".
#pragma once

#include "tools/rfcard/cli/output.h"
#include "tools/rfcard/system/doctor.h"

namespace rfcard {

// Shows the report and returns the exit code: 0 when an encoder was found, else 2.
int ShowDoctorReport(const DoctorReport& report, Output& output);

}  // namespace rfcard
