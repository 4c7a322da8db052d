// SPDX-License-Identifier: MIT
// Standard input, output and error are descriptors 0, 1 and 2 by convention, and everything that
// prints writes there without asking what they are. When a program is started with one of them
// closed, the next file it opens gets that number, and a later print lands in that file: a card
// image in the encoder's serial line, a message in a trace. Two rules keep that from happening:
//   - a program of ours fills the closed ones with /dev/null before it opens anything;
//   - a library (which cannot tell what its host did) never keeps a descriptor of its own on 0, 1
//     or 2, and opens nothing that a program it starts would inherit.
#pragma once

namespace rfenc::os::posix {

// Which of the three were closed when EnsureStandardStreamsOpen() ran.
struct StandardStreamsFound {
    bool inputWasClosed = false;
    bool outputWasClosed = false;
    bool errorWasClosed = false;
    bool allOpen = true;  // false when one could not be opened on /dev/null
};

// Opens /dev/null on each of 0, 1 and 2 that is closed (for reading on 0, for writing on 1 and 2),
// so that nothing the program opens later can take their place. Call it first thing in main().
StandardStreamsFound EnsureStandardStreamsOpen() noexcept;

// A descriptor above 2 for the file `fd` has open, close-on-exec: `fd` itself when it is above 2
// already, else a duplicate (F_DUPFD_CLOEXEC) with `fd` closed. -1 with errno set when no
// duplicate can be made (`fd` is closed then too). A negative `fd` is handed back as it is.
int MoveAboveStandardStreams(int fd) noexcept;

}  // namespace rfenc::os::posix
