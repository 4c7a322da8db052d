#include "tools/rfcard/help.h"

namespace rfcard {

namespace {

// Keeps the usage text of the tool and of each subcommand as constants, from which HelpText picks
// one by its Command value. The texts are raw string literals, so line breaks, quotes and
// backslashes appear as typed, and a closing parenthesis directly followed by a double quote would
// end a text early. Each starts right after the opening delimiter, without a blank line, and ends
// with a newline. Ranges, defaults and exit codes are plain words here, so changing one in the
// code that applies it means changing it here too, often in both the tool's text and the
// subcommand's.
constexpr const char* kToolHelp = R"(usage: rfcard [OPTIONS] COMMAND [ARGUMENTS]

Works on contactless cards through an encoder library (corvex: serial encoder on a COM port;
pendrel: USB encoder, its COM-port device and lock codes), calling only the library's exports.

commands:
  info                    open the encoder and show its status (corvex also sets its clock)
  card                    detect the card and show its serial number
  read BLOCK              read one block (0-63)
  write BLOCK HEX         write one block (32 hex digits)
  dump FILE               read the whole card into a 1024-byte image and show it
  restore FILE            write an image back (never block 0; trailers only with
                          --include-trailers)
  beep [N]                sound the buzzer
  clock                   set the encoder's clock from this PC (corvex)
  display NUMBER          show a number on the encoder's display (pendrel)
  lock CODE               convert a 6-hex-digit code into lock bytes (pendrel)
  device get|send ...     exchange frames with the COM-port device (pendrel)
  emulate [serial|usb|comdev]
                          run an emulator in the foreground and say how to use it
  ports                   show how COM1 to COM10 resolve on this machine (sends nothing)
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
  --key-file FILE         sector keys: one key of 12 hex digits per line, either one key for
                          every sector or 16 keys (line n for sector n-1); '#' lines and blank
                          lines are skipped
  --key-type A|B          authenticate with key A (default) or key B
  --json                  print one JSON object on stdout instead of text (no progress bar)
  --emulate               run against the built-in emulator of the chosen library
  --emu-card FILE         with --emulate: the emulated card's image file (1024 bytes; created
                          when missing), so that several runs see one card
  --emu-faults LIST       with --emulate: faults for the emulator's replies, counted from 1:
                          drop@N, corrupt@N, truncate[=K]@N, delay=MS@N, kind[=K]@N,
                          stray[=K]@N (N or * for every reply), comma-separated
  --emu-no-card           with --emulate: no card in the emulator's field
  --include-trailers      restore, write: also write sector trailers (block 3 of each sector)
  --plain                 lock: use fakaKeyLock (plain bytes) instead of cardLock (BCD)
  -h, --help              help for the tool or the command
  --version               show rfcard's version and the library files it would load

keys: a command that works on blocks needs a key, from --key-file or from the environment
variable RFCARD_KEY (12 hex digits, used for every sector). There is no built-in key and no
command-line key option (command lines are visible to other users). Keys are never printed.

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
  9  a card image file could not be read or written

With a real encoder run the same commands without --emulate, naming the port:
  rfcard --lib corvex --port 3 card        (COM3; see `rfcard ports`)
  rfcard --lib pendrel card                (USB encoder)
)";

// The promise to only read depends on leaving corvex's status query out, because rf_get_status
// sets the clock as well as reading it (see kClockHelp). If info ever made that query, this text
// and the "only reads" in kToolHelp would both be untrue.
constexpr const char* kInfoHelp = R"(usage: rfcard [OPTIONS] info

Opens the encoder and shows the library, the port and the encoder's status.
corvex: rf_get_status; the library sets the encoder's clock to this PC's time before every
status query. pendrel has no status query; info shows that the USB encoder opened.
)";

// The serial number and the returned value are described separately because byte order can make
// them look different: bytes 01 02 03 04 in card order print as 01020304, while a 32-bit value
// that stores them little-endian prints as 04030201.
constexpr const char* kCardHelp = R"(usage: rfcard [OPTIONS] card

Detects the card in the encoder's field (rf_card) and shows its serial number, in the order the
card sends its bytes, and the 32-bit value the library returned. Needs no key.
)";

// The sector rule is integer division: block 7 gives 7 / 4 = 1, and its remainder 3 makes it the
// trailer of sector 1. The highest block, 63, is the trailer of sector 15.
constexpr const char* kReadHelp = R"(usage: rfcard [OPTIONS] read BLOCK

Reads block BLOCK (0-63): detects the card, loads the sector's key, authenticates the sector
(block / 4) and reads the 16 bytes. Needs a key (--key-file or RFCARD_KEY).
Trailers (block 3 of each sector) read back with key A hidden as zeros on most cards.
)";

// The range starts at 1, not at 0 as in kReadHelp, since block 0 may be read but not written. The
// text sets separate conditions for a trailer: --include-trailers permits the write, --force
// accepts a lockout, and no option lets malformed access bytes through. Opening the sector with
// the new key is the check for trailers because a card shows key A as zeros, so a plain comparison
// could not confirm it.
constexpr const char* kWriteHelp = R"(usage: rfcard [OPTIONS] write BLOCK HEX

Writes HEX (exactly 32 hex digits, 16 bytes) to block BLOCK (1-63): detects the card, loads
the sector's key, authenticates and writes. Block 0 (serial number and maker data) is never
written. A trailer (block 3 of each sector) holds the sector's keys and access bits; writing
one needs --include-trailers, and a wrong trailer can lock the sector for good.
)";

// The sizes agree with each other: 64 blocks of 16 bytes are 1024 raw bytes, or 64 lines of 32 hex
// digits in .eml form. Missing blocks are zeros in FILE.partial and so look the same as blocks
// that really hold zeros, which is why the list of missing blocks matters to whoever uses that
// file.
constexpr const char* kDumpHelp = R"(usage: rfcard [OPTIONS] dump FILE

Reads all 64 blocks into FILE (1024 bytes, block n at offset 16*n) and shows the card sector by
sector. A progress bar is drawn on a terminal. If some blocks cannot be read, the blocks read are
kept in FILE.partial (missing blocks as zeros), FILE is left as it was, the missing blocks are
listed and the exit code is 7. A sector whose key is refused is skipped; no card or a failed
exchange ends the dump.
)";

// The order described is part of the command's contract. Trailers come after their data blocks
// because a trailer can change the key that opens the sector. They are also all checked before the
// first write, so malformed access bytes in sector 15 stop the run while sector 0 is still
// unchanged. Exit code 7 needs both written and unwritten blocks.
constexpr const char* kRestoreHelp = R"(usage: rfcard [OPTIONS] restore FILE [--include-trailers]

Writes the blocks of the 1024-byte image FILE back onto the card, sector by sector. Block 0 is
never written. Trailers (block 3 of each sector) are skipped unless --include-trailers is given;
then each sector's trailer is written after its data blocks. Note: a dump shows key A as zeros,
so restoring its trailers sets key A to 000000000000.
Blocks not written are listed; exit code 7 when some were written and others not.
)";

// N travels as one byte, which sets the upper limit: 255 is the largest value that fits. The
// square brackets mark it as optional, and the default of 10 applies when it is left out.
constexpr const char* kBeepHelp = R"(usage: rfcard [OPTIONS] beep [N]

Sounds the encoder's buzzer. pendrel sends N (1-255, default 10) as the beep byte; corvex has one
beep and ignores N.
)";

// The clock fields listed stop at the minute and have no year, so the comparison with this PC's
// time can be no finer than that. The two exit codes keep different cases apart: 5 means the clock
// was read but is wrong, 8 that the chosen library has no such command.
constexpr const char* kClockHelp = R"(usage: rfcard [OPTIONS] clock

Sets the encoder's clock to this PC's local time (year, month, day, weekday, hour, minute) with
rf_settimehex. corvex only: pendrel's rf_settimehex does nothing, so the command says so (exit 8).
)";

// NUMBER is an integer count of hundredths, because the decimal point stands before the last two
// digits: 12345 shows as 123.45, and the largest value, 9999999, as 99999.99. That is seven
// digits, one fewer than the display has.
constexpr const char* kDisplayHelp = R"(usage: rfcard [OPTIONS] display NUMBER

Shows NUMBER (0-9999999) on the encoder's eight-digit display (rf_disp8); the last two digits
stand after the decimal point. pendrel only.
)";

// The two modes differ in how a byte's digits are weighed. Byte 12 read as BCD is 1 * 10 + 2 = 12,
// while the same byte read as plain is 1 * 16 + 2 = 18, so one CODE can give different lock bytes
// with and without --plain.
constexpr const char* kLockHelp = R"(usage: rfcard [OPTIONS] lock CODE [--plain]

Converts CODE (exactly 6 hex digits, 3 bytes) into three lock bytes. By default the bytes are
read as BCD (cardLock, e.g. 123456 for the decimal code 12 34 56); with --plain as plain bytes
(fakaKeyLock). pendrel only; talks to no device. Exit 5 when the library refuses the code.
)";

// The command has two forms, hence two usage lines, the second indented to line up with the first.
// COM1-COM6 is narrower than the 1-10 that kToolHelp gives for --port, so this limit has to be
// stated here. The '-' for DATA keeps the number of arguments the same when there is no data
// block.
constexpr const char* kDeviceHelp = R"(usage: rfcard [OPTIONS] device get REQUEST REPLY_LENGTH
       rfcard [OPTIONS] device send HEADER DATA

Exchanges frames with the COM-port device on COM1-COM6 (--port, default 1) through pendrel's
initC, getdata and senddata. Frames are hex bytes; the library adds the checksums.
  get:  sends REQUEST, receives REPLY_LENGTH data bytes (0-250) and shows them.
  send: sends HEADER, then the data block DATA ('-' for none) and waits for the device's
        acknowledgement. When header byte 2 is C5 the data block is always 10 bytes.
With --emulate the COM-port device emulator is started and COMn points at it.
)";

// A pseudo-terminal lasts only as long as a process holds its controlling side, which is why
// serial and comdev need the emulator to stay in the foreground. The usb kind is loaded into the
// host's own process, so for it the text names a setting to use and nothing to keep running.
constexpr const char* kEmulateHelp = R"(usage: rfcard [OPTIONS] emulate [serial|usb|comdev]

Runs an emulator in the foreground until interrupted (Ctrl-C) and prints how to reach it:
  serial   the serial encoder (corvex) on a pseudo-terminal: prints its path and the
           RFENC_COMn setting that makes COMn open it
  usb      the USB encoder (pendrel) is a driver library loaded in the host's process: prints
           the RFENC_D2XX setting to use instead of running anything
  comdev   the COM-port device on a pseudo-terminal
Without an argument the emulator of --lib is used. --emu-card FILE keeps the card image.
)";

// The order listed is the order of precedence: RFENC_COM3 wins over a COM3 line in the user's
// ports.conf, and that line wins over one in /etc. The last resort is shifted by one, as the
// device names count from 0: COM1 becomes /dev/ttyS0 and COM10 becomes /dev/ttyS9.
constexpr const char* kPortsHelp = R"(usage: rfcard [OPTIONS] ports

Shows how each COMn (1-10) resolves on this machine, in this order: the environment variable
RFENC_COMn, a line COMn=/path in $XDG_CONFIG_HOME/rfenc/ports.conf (~/.config when unset), a line
in /etc/rfenc/ports.conf, else /dev/ttyS(n-1). Only looks: no port is opened and nothing is sent.
)";

// This is the text for help as a topic of its own. The usage of the whole tool is kToolHelp, which
// HelpText returns for Command::kNone.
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
    }
    return kToolHelp;
}

}  // namespace rfcard
