// SPDX-License-Identifier: MIT
// rfenc-emu-comdev: the COM-port device on a pseudo-terminal. Prints "pty <slave path>" first.
#include "emulator/cli.h"
#include "emulator/comdev_emulator.h"
#include "platform/posix/standard_streams.h"

int main(int argc, char** argv) {
    // Before anything is opened: the pty must never take the place of a closed standard stream.
    rfenc::os::posix::EnsureStandardStreamsOpen();
    rfenc::emu::CliOptions cli;
    if (!rfenc::emu::ParseCli(argc, argv, false, cli)) {
        return 2;
    }
    rfenc::emu::ComDeviceEmulator emulator({.faults = cli.faults,
                                            .pacing = cli.pacing,
                                            .linkPath = cli.link,
                                            .eofStopFd = cli.EofStopFd()});
    return rfenc::emu::ServeOnPty("rfenc-emu-comdev", emulator);
}
