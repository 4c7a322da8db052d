// rfenc-emu-serial: the serial encoder on a pseudo-terminal. Prints "pty <slave path>" first.
#include <unistd.h>

#include <cstdio>

#include "emulator/cli.h"
#include "emulator/serial_emulator.h"

namespace {
rfenc::emu::SerialEncoderEmulator* g_emulator = nullptr;
}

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
                                                .eofStopFd = cli.exitOnEof ? STDIN_FILENO : -1});
    std::string error;
    if (!emulator.Open(&error)) {
        std::fprintf(stderr, "rfenc-emu-serial: %s\n", error.c_str());
        return 1;
    }
    g_emulator = &emulator;
    rfenc::emu::OnTerminationSignal([] { g_emulator->RequestStop(); });
    rfenc::emu::AnnouncePty(emulator.SlavePath());
    emulator.Run();
    emulator.Stop();
    return 0;
}
