// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/help.h"

namespace rfcard {

namespace {

constexpr const char* kToolHelp = R"(usage: rfcard [OPTIONS] COMMAND [ARGUMENTS]

Works on contactless cards through an encoder library (corvex: serial encoder on a COM port;
pendrel: USB encoder, its COM-port device and lock codes), calling only the library's exports.

commands:
  info                    open the encoder and show what it sees (only reads)
  card                    detect the card and show its serial number
  read BLOCK              read one block (0-63)
  write BLOCK HEX         write one block (32 hex digits) and verify it
  dump FILE               read the whole card into FILE (.bin/.mfd, .eml, .json; - for
                          standard output) and show it
  restore FILE            write a dump back (never block 0; trailers only with
                          --include-trailers)
  format                  return the card to its factory state with the keys given
  acl HEX | --sector N    decode access conditions (trailer bytes 6-8, or read from the card)
  beep [N]                sound the buzzer
  clock                   set the encoder's clock from this PC and show its status (corvex)
  display NUMBER          show a number on the encoder's display (pendrel)
  lock CODE               convert a 6-hex-digit code into lock bytes (pendrel)
  device get|send ...     exchange frames with the COM-port device (pendrel)
  emulate [serial|usb|comdev]
                          run an emulator in the foreground and say how to use it
  ports                   show how COM1 to COM10 resolve on this machine (sends nothing)
  doctor                  find out what stands between this machine and an encoder: driver,
                          USB devices, COM ports, a hint per problem (sends nothing)
  devices                 the USB encoders pendrel would see, and its driver (sends nothing)
  help [COMMAND]          this text, or a command's

options:
  --lib corvex|pendrel|PATH
                          library to load (default corvex). corvex and pendrel name the built
                          libcorvex.so / libpendrel.so: first in the build tree next to this
                          program (BUILD/corvex, BUILD/pendrel), then in the installed library
                          folder (PREFIX/lib/libcorvex.so.0), then through the system's library
                          search. Anything else is a path to a library file; its kind is told
                          by its exports.
  --port N                COM port number 1-10 (default 1); COMn resolves as `rfcard ports`
                          shows. The pendrel encoder is found on USB and ignores it.
  --key-file FILE         sector keys: per line one key of 12 hex digits (of the --key-type
                          type) or "A B" (key A and key B, '-' for one not known); 1 line for
                          every sector or 16 lines (line n for sector n-1); '#' lines and
                          blank lines are skipped
  --key-list FILE         candidate keys, one per line, tried in order on every sector; the
                          one that worked is reported by its line number
  --keys-from-image FILE  the keys a dump holds (its key list, else its trailers' key bytes;
                          a key of all zeros counts as unknown)
  --transport-key         also try the factory key FFFFFFFFFFFF (key A and key B of every
                          sector), after the keys given; never used unless asked
  --key-type A|B          use only key A or only key B (default: key A, then key B where one
                          is known)
  --retries N             retry a failed step N times (0-20, default 2), each time from card
                          detection, key load and authentication; said on stderr / in "notes"
  --wait SECONDS          wait up to SECONDS for a card to be placed (exit 3 when none comes)
  --show-keys             show key A and key B of trailers in views (hidden by default; dump
                          files always hold them)
  --format raw|eml|json   dump/restore file form, instead of the one the extension names
  --force                 write a trailer that locks the key used out of the sector
  --json                  print one JSON object on stdout instead of text (no progress bar)
  --emulate               run against the built-in emulator of the chosen library
  --emu-card FILE         with --emulate: the emulated card's image file (1024 bytes; created
                          when missing), so that several runs see one card
  --emu-faults LIST       with --emulate: faults for the emulator's replies, counted from 1:
                          drop@N, corrupt@N, truncate[=K]@N, delay=MS@N, kind[=K]@N,
                          stray[=K]@N (N or * for every reply), comma-separated
  --emu-no-card           with --emulate: no card in the emulator's field
  --include-trailers      restore, write: also write sector trailers (block 3 of each sector)
  --sector N              acl: read sector N's access conditions from the card
  --                      ends the options: what follows is an argument even if it starts
                          with -
  --plain                 lock: use fakaKeyLock (plain bytes) instead of cardLock (BCD)
  --trace [FILE]          the libraries' wire trace of this command (RFENC_TRACE): every
                          frame with keys masked, to stderr, or appended to FILE (created 0600;
                          --trace=FILE, or a FILE holding a '/' or '.' after the command)
  -h, --help              help for the tool or the command
  --version               show rfcard's version and the library files it would load

keys: a command that works on blocks needs a key, from --key-file, --key-list,
--keys-from-image or the environment variable RFCARD_KEY (12 hex digits, used for every
sector), or the factory key with --transport-key. There is no built-in key and no command-line
key option (command lines are visible to other users). Keys are never printed: views and JSON
show trailers' keys as * unless --show-keys; reports name a key by where it came from.

A failed step is retried (--retries) from card detection; every write is read back and
compared. When all attempts fail, the exit code tells what they showed: 6 when answers were
missing or garbled, 5 when the card refused every time, 4 when the key was refused every time.

exit codes:
  0  ok
  1  usage: bad command line or value, no key, bad key file
  2  library, export, encoder, port or emulator not available
  3  no card
  4  key not accepted or authentication failed
  5  read, write or other operation refused
  6  communication with the device failed
  7  partial: a dump or restore that did some blocks only
  8  the chosen library does not offer this command
  9  a card image file, or the output, could not be read or written

With a real encoder run the same commands without --emulate, naming the port:
  rfcard --lib corvex --port 3 card        (COM3; see `rfcard ports`)
  rfcard --lib pendrel card                (USB encoder)
)";

constexpr const char* kInfoHelp = R"(usage: rfcard [OPTIONS] info

Opens the encoder and shows the library, the port and the card in the field (if any). Only
reads: corvex's status query also sets the encoder's clock, so it is left to `rfcard clock`.
pendrel has no status query.
)";

constexpr const char* kCardHelp = R"(usage: rfcard [OPTIONS] card

Detects the card in the encoder's field (rf_card) and shows its serial number, in the order the
card sends its bytes, and the 32-bit value the library returned. Needs no key.
)";

constexpr const char* kReadHelp = R"(usage: rfcard [OPTIONS] read BLOCK

Reads block BLOCK (0-63): detects the card, loads the sector's key, authenticates the sector
(block / 4) and reads the 16 bytes. Needs a key (see rfcard --help). A trailer (block 3 of each
sector) is shown with its keys as * unless --show-keys (cards show key A as zeros anyway).
)";

constexpr const char* kWriteHelp = R"(usage: rfcard [OPTIONS] write BLOCK HEX

Writes HEX (exactly 32 hex digits, 16 bytes) to block BLOCK (1-63): detects the card, loads
the sector's key, authenticates, writes, and reads the block back to compare. Block 0 (serial
number and maker data) is never written. A trailer (block 3 of each sector) holds the sector's
keys and access bytes; writing one needs --include-trailers. Its access bytes are checked
first: malformed ones (inverted copies not matching) are never written (exit 1), and a trailer
after which the key type used could no longer rewrite it needs --force. A trailer write is
verified by opening the sector with the new key.
)";

constexpr const char* kDumpHelp = R"(usage: rfcard [OPTIONS] dump FILE

Reads all 64 blocks into FILE and shows the card sector by sector, with each sector's access
conditions. The form follows FILE's extension or --format: raw 1024 bytes (.bin, .mfd, any other
name), .eml (64 lines of 32 hex digits) or .json (UID, blocks, known keys per sector). FILE "-"
writes the image to standard output (the report then goes to stderr). The key that opened a
sector is put into the file's trailer, since a card shows key A as zeros. The file is created
with mode 0600: it holds the keys. The view hides them unless --show-keys. The output path is
checked before the card is read.
A progress bar is drawn on a terminal. If some blocks cannot be read, the blocks read are kept
in FILE.partial (missing blocks as zeros), FILE is left as it was, the missing blocks are listed
and the exit code is 7. A sector whose key is refused is skipped; no card or a failed exchange
(after the retries) ends the dump. Blocks that needed retries are listed.
)";

constexpr const char* kRestoreHelp = R"(usage: rfcard [OPTIONS] restore FILE [--include-trailers]

Writes the blocks of the dump FILE (raw, .eml or .json as for dump; "-" for standard input)
back onto the card, sector by sector, and reads each one back to compare. Block 0 is never
written. Trailers (block 3 of each sector) are skipped unless --include-trailers is given; then
each sector's trailer is written after its data blocks, with its access bytes from FILE, key A
from the keys given (the one that opened the sector first), never zeros from the image, and
key B from FILE unless FILE holds zeros there, then from the keys. A sector whose key A is not
known keeps its trailer and is reported. Before anything is sent every trailer is checked:
malformed access bytes stop the restore (exit 1); trailers that would lock the key used out
need --force. Blocks not written are listed; exit code 7 when some were written and others not.
)";

constexpr const char* kBeepHelp = R"(usage: rfcard [OPTIONS] beep [N]

Sounds the encoder's buzzer. pendrel sends N (1-255, default 10) as the beep byte; corvex has one
beep and ignores N.
)";

constexpr const char* kClockHelp = R"(usage: rfcard [OPTIONS] clock

Sets the encoder's clock to this PC's local time and reads the encoder's status back
(rf_get_status does both): shows the firmware version and the clock (month, day, hour, minute)
and checks that the clock now shows this PC's time (exit 5 when it does not). corvex only:
pendrel has no clock or status, so the command says so (exit 8).
)";

constexpr const char* kDisplayHelp = R"(usage: rfcard [OPTIONS] display NUMBER

Shows NUMBER (0-9999999) on the encoder's eight-digit display (rf_disp8); the last two digits
stand after the decimal point. pendrel only.
)";

constexpr const char* kLockHelp = R"(usage: rfcard [OPTIONS] lock CODE [--plain]

Converts CODE (exactly 6 hex digits, 3 bytes) into three lock bytes. By default the bytes are
read as BCD (cardLock, e.g. 123456 for the decimal code 12 34 56); with --plain as plain bytes
(fakaKeyLock). pendrel only; talks to no device. Exit 5 when the library refuses the code.
)";

constexpr const char* kDeviceHelp = R"(usage: rfcard [OPTIONS] device get REQUEST REPLY_LENGTH
       rfcard [OPTIONS] device send HEADER DATA

Exchanges frames with the COM-port device on COM1-COM6 (--port, default 1) through pendrel's
initC, getdata and senddata. Frames are hex bytes; the library adds the checksums.
  get:  sends REQUEST, receives REPLY_LENGTH data bytes (0-250) and shows them.
  send: sends HEADER, then the data block DATA ('-' for none) and waits for the device's
        acknowledgement. When header byte 2 is C5 the data block is always 10 bytes.
With --emulate the COM-port device emulator is started and COMn points at it.
)";

constexpr const char* kEmulateHelp = R"(usage: rfcard [OPTIONS] emulate [serial|usb|comdev]

Runs an emulator in the foreground until interrupted (Ctrl-C) and prints how to reach it:
  serial   the serial encoder (corvex) on a pseudo-terminal: prints its path and the
           RFENC_COMn setting that makes COMn open it
  usb      the USB encoder (pendrel) is a driver library loaded in the host's process: prints
           the RFENC_D2XX setting to use instead of running anything
  comdev   the COM-port device on a pseudo-terminal
Without an argument the emulator of --lib is used. --emu-card FILE keeps the card image.
)";

constexpr const char* kPortsHelp = R"(usage: rfcard [OPTIONS] ports

Shows how each COMn (1-10) resolves on this machine, in this order: the environment variable
RFENC_COMn, a line COMn=/path in $XDG_CONFIG_HOME/rfenc/ports.conf (~/.config when unset), a line
in /etc/rfenc/ports.conf, else /dev/ttyS(n-1). Only looks: no port is opened and nothing is sent.
)";

constexpr const char* kDoctorHelp = R"(usage: rfcard [OPTIONS] doctor

Looks for what keeps an encoder from working on this machine, without opening or sending
anything, and gives a hint for each problem:
  - the D2XX driver pendrel binds and from where: RFENC_D2XX (the only one tried when set),
    FTDI's libftd2xx.so, pendrel's backend over libftdi1.so.2, or none;
  - the USB devices of the encoder kind (FTDI, vendor 0403) with their serial numbers, whether
    pendrel would pick them (the serial holds "Q9"), and what keeps it from opening one: no
    read/write access to its node under /dev/bus/usb (a udev rule), the kernel's ftdi_sio
    holding it, no driver;
  - how COM1 to COM10 resolve (as `rfcard ports`), and whether each path is there and readable
    and writable by you (a ports.conf line, a group to join).
Exit 0 when an encoder was found: a USB encoder pendrel would open, or a COM port set up for
the serial encoder (RFENC_COMn or ports.conf) whose device you can read and write; 2 otherwise.
With --emulate the emulator of --lib stands in for the encoder.
)";

constexpr const char* kDevicesHelp = R"(usage: rfcard [OPTIONS] devices

The USB part of `rfcard doctor`: the D2XX driver pendrel binds, the USB devices of the encoder
kind with their serial numbers, and whether pendrel would pick them. Opens nothing.
Exit 0 when pendrel would open a USB encoder, 2 otherwise.
)";

constexpr const char* kAclHelp = R"(usage: rfcard [OPTIONS] acl HEX
       rfcard [OPTIONS] acl --sector N

Decodes a sector's access conditions: for each data block who may read, write, increment and
decrement (with transfer and restore) it, and for the trailer who may read and write key A, the
access bytes and key B ("A", "B", "A|B" or "never"). HEX is trailer bytes 6-8 as 6 hex digits
(e.g. FF0780, the factory setting); no encoder is needed. With --sector N the trailer of sector
N is read from the card (needs a key). Malformed bytes (an inverted copy not matching) give
exit 1 and name the bits.
)";

constexpr const char* kFormatHelp = R"(usage: rfcard [OPTIONS] format

Returns the card to its factory state: every data block zero (block 0, the maker's, stays) and
every trailer FFFFFFFFFFFF FF0780 69 FFFFFFFFFFFF (transport keys, factory access bytes). Each
sector is opened with the keys given (see rfcard --help; --transport-key for sectors that still
have the factory key), written data blocks first and trailer last, each block read back. A
sector none of the keys opens is left untouched; the report names each sector's outcome; exit 7
when some sectors were not formatted.
)";

constexpr const char* kHelpHelp = R"(usage: rfcard help [COMMAND]

Shows the tool's usage, or the usage of COMMAND.
)";

}  // namespace

std::string HelpText(Command topic) {
    switch (topic) {
        case Command::kNone:
            return kToolHelp;
        case Command::kHelp:
            return kHelpHelp;
        case Command::kInfo:
            return kInfoHelp;
        case Command::kCard:
            return kCardHelp;
        case Command::kRead:
            return kReadHelp;
        case Command::kWrite:
            return kWriteHelp;
        case Command::kDump:
            return kDumpHelp;
        case Command::kRestore:
            return kRestoreHelp;
        case Command::kBeep:
            return kBeepHelp;
        case Command::kClock:
            return kClockHelp;
        case Command::kDisplay:
            return kDisplayHelp;
        case Command::kLock:
            return kLockHelp;
        case Command::kDevice:
            return kDeviceHelp;
        case Command::kEmulate:
            return kEmulateHelp;
        case Command::kPorts:
            return kPortsHelp;
        case Command::kDoctor:
            return kDoctorHelp;
        case Command::kDevices:
            return kDevicesHelp;
        case Command::kAcl:
            return kAclHelp;
        case Command::kFormat:
            return kFormatHelp;
    }
    return kToolHelp;
}

}  // namespace rfcard
