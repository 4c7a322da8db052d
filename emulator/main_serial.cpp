// SPDX-License-Identifier: MIT
// rfenc-emu-serial: the serial encoder on a pseudo-terminal. Prints "pty <slave path>" first.
#include "emulator/cli.h"
#include "emulator/serial_emulator.h"
#include "platform/posix/standard_streams.h"

int main(int argc, char** argv) {
    // Before anything is opened: the pty must never take the place of a closed standard stream.
    rfenc::os::posix::EnsureStandardStreamsOpen();
    rfenc::emu::CliOptions cli;
    if (!rfenc::emu::ParseCli(argc, argv, true, cli)) {
        return 2;
    }
    rfenc::emu::SerialEncoderEmulator emulator({.cardFile = cli.card,
                                                .cardPresent = !cli.noCard,
                                                .fieldFile = cli.field,
                                                .faults = cli.faults,
                                                .pacing = cli.pacing,
                                                .linkPath = cli.link,
                                                .eofStopFd = cli.EofStopFd()});
    return rfenc::emu::ServeOnPty("rfenc-emu-serial", emulator);
}
