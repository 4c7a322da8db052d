// SPDX-License-Identifier: MIT
// The runs of the Win32 host test program; each returns the process exit code (0 = all passed).
#pragma once

namespace rfenc::wintest {

int RunExportsCheck(const char* dllName, const char* tablePath);

// corvex.dll against the serial encoder emulator on COM1 (portIndex 0).
int RunCorvexFlow();
// corvex.dll with an emulator on COM1 that never answers.
int RunCorvexSilent();

// pendrel.dll against the emulated FTD2XX.dll (its device list comes from the environment).
int RunPendrelFlow();
int RunPendrelSilent();
int RunPendrelNoEncoder();

// pendrel.dll's COM-port device link against the COM-port device emulator on COM2.
int RunComDeviceFlow();
int RunComDeviceSilent();

}  // namespace rfenc::wintest
