// SPDX-License-Identifier: MIT
// rfenc-emu-comdev: the COM-port device on a pseudo-terminal. Prints "pty <slave path>" first.
#include "emulator/cli.h"
#include "emulator/comdev_emulator.h"

int main(int argc, char** argv) {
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
