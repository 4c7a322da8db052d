// SPDX-License-Identifier: MIT
// rfenc-emu-serial: the serial encoder on a pseudo-terminal. Prints "pty <slave path>" first.
#include "emulator/cli.h"
#include "emulator/serial_emulator.h"

// Starts the serial encoder emulator from its command line: ParseCli fills the options, the
// emulator is built from them, and ServeOnPty supplies the exit status. A refused command line
// ends with status 2 before any emulator exists.
int main(int argc, char** argv) {
    rfenc::emu::CliOptions cli;
    if (!rfenc::emu::ParseCli(argc, argv, true, cli)) {
        return 2;
    }
    rfenc::emu::SerialEncoderEmulator emulator({.cardFile = cli.card,
                                                .cardPresent = !cli.noCard,
                                                .faults = cli.faults,
                                                .pacing = cli.pacing,
                                                .linkPath = cli.link,
                                                .eofStopFd = cli.EofStopFd()});
    return rfenc::emu::ServeOnPty("rfenc-emu-serial", emulator);
}
