// SPDX-License-Identifier: MIT
// rfcard's command table: one row per command. The parser, the dispatcher, `rfcard help`, the
// manual page and the bash completion are made from these rows; a new command is a row here and
// its functions (commands.h).
#include "tools/rfcard/commands/command_table.h"

#include "tools/rfcard/commands/commands.h"

namespace rfcard {

namespace {

using Names = std::vector<std::string_view>;

// The options of the commands that load a library and reach the encoder through it.
const Names kEncoderOptions{"--lib",        "--port",        "--emulate",   "--emu-card",
                            "--emu-faults", "--emu-no-card", "--emu-field", "--trace"};
// Where the keys of a run come from.
const Names kKeyOptions{"--key-file", "--key-list", "--keys-from-image", "--transport-key",
                        "--key-type"};
// How a run on the card retries and waits.
const Names kRunOptions{"--retries", "--wait"};

Names Options(std::initializer_list<Names> groups) {
    Names all;
    for (const Names& group : groups) {
        all.insert(all.end(), group.begin(), group.end());
    }
    return all;
}

std::vector<CommandRow> MakeTable() {
    return {
        {"info",
         {},
         "open the encoder and show what it sees (only reads)",
         Options({kEncoderOptions}),
         Needs::kEncoder,
         nullptr,
         RunInfo,
         R"(Opens the encoder and shows the library, the port and the card in the field (if any).
Only reads: corvex's status query also sets the encoder's clock, so it is left to `rfcard clock`.
pendrel has no status query.)",
         {"rfcard --lib corvex info"}},
        {"card",
         {},
         "detect the card and show its serial number",
         Options({kEncoderOptions, kRunOptions}),
         Needs::kEncoder,
         nullptr,
         RunCard,
         R"(Detects the card in the encoder's field (rf_card) and shows its serial number, in the
order the card sends its bytes, and the 32-bit value the library returned. Needs no key.)",
         {"rfcard --lib corvex --port 1 card",
          "rfcard --lib corvex --emulate --emu-card card.bin card"}},
        {"watch",
         {},
         "show each card placed on the encoder and removed, until interrupted",
         Options({kEncoderOptions}),
         Needs::kEncoder,
         nullptr,
         RunWatch,
         R"(Opens the encoder and looks for cards about five times a second until interrupted
(Ctrl-C, SIGINT or SIGTERM): a line for each card placed and each card removed, with the local
time (ISO 8601 with milliseconds) and the card's serial, in the order the card sends its bytes:
  2026-12-17T10:31:05.123+01:00 placed A1B2C3D4
A card replaced by another between two looks is one removed and one placed; a failed exchange
removes no card. With --json each event is a JSON object on a line of its own ("event",
"serial", "time"), followed by the command's own object. Interrupted, it closes the encoder and
exits 0; a failure that waiting does not mend (the encoder gone) ends it with its exit code.
Needs no key.)",
         {"rfcard --lib corvex --port 3 watch", "rfcard --lib pendrel --json watch"}},
        {"read",
         {"BLOCK"},
         "read one block (0-63)",
         Options({kEncoderOptions, kKeyOptions, kRunOptions, {"--show-keys"}}),
         Needs::kEncoder,
         ReadArguments,
         RunRead,
         R"(Reads block BLOCK (0-63): detects the card, loads the sector's key, authenticates the
sector (block / 4) and reads the 16 bytes. Needs a key (see rfcard --help). A trailer (block 3
of each sector) is shown with its keys as * unless --show-keys (cards show key A as zeros
anyway).)",
         {"rfcard --lib corvex --key-file keys.txt read 4"}},
        {"write",
         {"BLOCK HEX"},
         "write one block (32 hex digits) and verify it",
         Options({kEncoderOptions,
                  kKeyOptions,
                  kRunOptions,
                  {"--include-trailers", "--force", "--yes"}}),
         Needs::kEncoder,
         WriteArguments,
         RunWrite,
         R"(Writes HEX (exactly 32 hex digits, 16 bytes) to block BLOCK (1-63): detects the card,
loads the sector's key, authenticates, writes, and reads the block back to compare. Block 0
(serial number and maker data) is never written. A trailer (block 3 of each sector) holds the
sector's keys and access bytes; writing one needs --include-trailers. Its access bytes are
checked first: malformed ones (inverted copies not matching) are never written (exit 1), and a
trailer after which the key type used could no longer rewrite it needs --force. A trailer write
is verified by opening the sector with the new key; on a terminal it asks first unless --yes,
without a terminal it needs --yes.)",
         {"rfcard --lib pendrel --key-file keys.txt write 5 00112233445566778899AABBCCDDEEFF"}},
        {"dump",
         {"FILE"},
         "read the whole card into FILE (.bin/.mfd, .eml, .json; - for standard output) and show "
         "it",
         Options({kEncoderOptions, kKeyOptions, kRunOptions, {"--show-keys", "--format"}}),
         Needs::kEncoder,
         FileArgument,
         RunDump,
         R"(Reads all 64 blocks into FILE and shows the card sector by sector, with each sector's
access conditions. The form follows FILE's extension or --format: raw 1024 bytes (.bin, .mfd,
any other name), .eml (64 lines of 32 hex digits) or .json (UID, blocks, known keys per sector).
FILE "-" writes the image to standard output (the report then goes to stderr). The key that
opened a sector is put into the file's trailer, since a card shows key A as zeros. The file is
created with mode 0600: it holds the keys. The view hides them unless --show-keys. The output
path is checked before the card is read.

A progress bar is drawn on a terminal. If some blocks cannot be read, the blocks read are kept
in FILE.partial (missing blocks as zeros), FILE is left as it was, the missing blocks are listed
and the exit code is 7. A sector whose key is refused is skipped; no card or a failed exchange
(after the retries) ends the dump. Blocks that needed retries are listed.)",
         {"rfcard --lib corvex --key-file keys.txt dump card.bin",
          "rfcard --lib corvex --key-list keys.txt --format json dump - > card.json"}},
        {"restore",
         {"FILE"},
         "write a dump back (never block 0; trailers only with --include-trailers)",
         Options({kEncoderOptions,
                  kKeyOptions,
                  kRunOptions,
                  {"--format", "--include-trailers", "--force", "--yes"}}),
         Needs::kEncoder,
         FileArgument,
         RunRestore,
         R"(Writes the blocks of the dump FILE (raw, .eml or .json as for dump; "-" for standard
input) back onto the card, sector by sector, and reads each one back to compare. Block 0 is
never written. Trailers (block 3 of each sector) are skipped unless --include-trailers is given;
then each sector's trailer is written after its data blocks, with its access bytes from FILE,
key A from the keys given (the one that opened the sector first), never zeros from the image,
and key B from FILE unless FILE holds zeros there, then from the keys. A sector whose key A is
not known keeps its trailer and is reported. Before anything is sent every trailer is checked:
malformed access bytes stop the restore (exit 1); trailers that would lock the key used out
need --force; on a terminal the restore asks first unless --yes, without a terminal it needs
--yes. Blocks not written are listed; exit code 7 when some were written and others not. An
image of another card (its serial is not the card's) is written all the same and said so.)",
         {"rfcard --lib corvex --key-file keys.txt restore card.bin"}},
        {"copy",
         {},
         "read the card on the encoder, then write it onto the next card put on it",
         Options({kEncoderOptions,
                  kKeyOptions,
                  kRunOptions,
                  {"--include-trailers", "--force", "--yes"}}),
         Needs::kEncoder,
         nullptr,
         RunCopy,
         R"(Reads the card on the encoder whole, as dump does (nothing is written unless every
block was read), then waits for a card with another serial (up to --wait seconds; without --wait
until interrupted) and writes the first card's blocks onto it as restore does, each block read
back. Block 0 (the maker's, with the serial) is never written. Trailers (keys and access bits)
only with --include-trailers: the second card then gets the first card's access bytes and keys
(key A: the key that opened each sector of the first card), checked before the second card is
waited for (malformed access bytes are never written; a lock-out needs --force). With
--include-trailers the run asks first on a terminal unless --yes; without a terminal it needs
--yes. The keys given open both cards (e.g. a key file for the first, --transport-key for a new
second one). Exit codes as for restore.)",
         {"rfcard --lib corvex --key-file keys.txt --transport-key copy",
          "rfcard --lib pendrel --key-file keys.txt --transport-key --yes copy "
          "--include-trailers"}},
        {"format",
         {},
         "return the card to its factory state with the keys given",
         Options({kEncoderOptions, kKeyOptions, kRunOptions, {"--yes"}}),
         Needs::kEncoder,
         nullptr,
         RunFormat,
         R"(Returns the card to its factory state: every data block zero (block 0, the maker's,
stays) and every trailer FFFFFFFFFFFF FF0780 69 FFFFFFFFFFFF (transport keys, factory access
bytes). Each sector is opened with the keys given (see rfcard --help; --transport-key for
sectors that still have the factory key), written data blocks first and trailer last, each
block read back. A sector none of the keys opens is left untouched; the report names each
sector's outcome; exit 7 when some sectors were not formatted. On a terminal it asks first unless
--yes; without a terminal it needs --yes (exit 1 otherwise).)",
         {"rfcard --lib corvex --transport-key --wait 30 format"}},
        {"issue",
         {},
         "issue cards from a template, one after another (--template FILE, --count N)",
         Options({kEncoderOptions,
                  kKeyOptions,
                  kRunOptions,
                  {"--template", "--count", "--force", "--yes"}}),
         Needs::kEncoder,
         nullptr,
         RunIssue,
         R"(Issues cards from the template --template FILE (JSON: data blocks and, per sector,
a trailer whose keys are named, never written out; see docs/templates.md). The named keys come
from the key file's NAME = KEY lines (--key-file), and the name "transport" stands for the
factory key with --transport-key; the keys that open a card before it is issued come from the
usual key options (--transport-key for new cards). The whole template is checked against the
keys before anything is sent; a trailer after which the key type used could no longer rewrite it
needs --force.

For each of N cards (--count, default 1) the run waits for a card not yet seen in this run, so a
card left on the encoder is not issued twice (up to --wait seconds; without --wait until
interrupted), writes the template per sector, data blocks first and the trailer last, reads every
block back and verifies a trailer with its new keys, beeps once the card is issued, and reports
the card in a line. A card that fails is reported and the batch goes on with the next; it is not
taken again in this run. Ctrl-C stops the batch once the card on the encoder is done. The summary
gives the cards issued and failed and the time per card.

A template with trailers changes the cards' keys: on a terminal the run asks first unless --yes;
without a terminal it needs --yes. Exit 0 when all N cards were issued, 7 when some were and
others failed or did not come, else the first card's failure (3 when no card came).)",
         {"rfcard --lib corvex --key-file hotel.keys --transport-key --yes issue --template "
          "room.json --count 20"}},
        {"keys",
         {},
         "a key check: which of the keys given opens each sector, as key A and as key B",
         Options({kEncoderOptions, kKeyOptions, kRunOptions}),
         Needs::kEncoder,
         nullptr,
         RunKeys,
         R"(For each sector, the keys given are tried as key A and as key B (a --key-list's keys
both ways, unless --key-type names one) until one opens it, and a table shows per sector and key
type the line of the key that opened it ("key list line 7"), never the key; "-" where none did.
Nothing is read or written. Exit 0 when the check ran through (4 when no key opened a sector); no
card or a failed exchange ends it with its exit code.)",
         {"rfcard --lib corvex --key-list candidates.txt keys"}},
        {"acl",
         {"HEX", "--sector N"},
         "decode access conditions (trailer bytes 6-8 or 5-8, or read from the card)",
         Options({kEncoderOptions, kKeyOptions, kRunOptions, {"--sector", "--show-keys"}}),
         Needs::kEncoder,
         AclArguments,
         RunAcl,
         R"(Decodes a sector's access conditions: for each data block who may read, write,
increment and decrement (with transfer and restore) it, and for the trailer who may read and
write key A, the access bytes and key B ("A", "B", "A|B" or "never"). HEX is trailer bytes 6-8
as 6 hex digits (e.g. FF0780, the factory setting), or bytes 5-8 as 8 hex digits, the way
other card tools print an ACL (0FFF0780: byte 5 is key A's last byte on a 1K card and holds no
access bits here); no encoder is needed. With --sector N the
trailer of sector N is read from the card (needs a key). Malformed bytes (an inverted copy not
matching) give exit 1 and name the bits.)",
         {"rfcard acl FF0780", "rfcard acl 0FFF0780",
          "rfcard --lib corvex --key-file keys.txt acl --sector 2"}},
        {"view",
         {"FILE"},
         "show a dump file as a sector map (no encoder needed)",
         {"--format", "--show-keys"},
         Needs::kNothing,
         FileArgument,
         RunView,
         R"(Shows the dump FILE (raw, .eml or .json as for dump, or --format; "-" for standard
input) sector by sector: its access conditions and a line per block with its bytes, its
characters and its kind (maker, data, value with its value, empty, trailer). On a terminal
blocks are coloured by kind and trailers by what their access bits leave open (green: key A may
still rewrite them, yellow: only key B, red: no key, bold red: malformed); plain when standard
output is no terminal or NO_COLOR is set. Keys in trailers show as * unless --show-keys. --json
gives the same per sector and block.)",
         {"rfcard view card.bin", "rfcard --json view card.json"}},
        {"convert",
         {"IN OUT"},
         "write a dump file in another form: .bin/.mfd, .eml, .json (no encoder needed)",
         {"--format"},
         Needs::kNothing,
         ConvertArguments,
         RunConvert,
         R"(Reads the dump IN in the form its extension names (.eml, .json, any other raw) and
writes it to OUT in the form OUT's extension names, or --format. OUT is created with mode 0600,
as it holds the keys, and replaced whole. Blocks IN does not hold are left out of a .json file
and written as zeros in the other forms, and listed.)",
         {"rfcard convert card.bin card.json", "rfcard --format eml convert card.json card.txt"}},
        {"beep",
         {"[N]"},
         "sound the buzzer",
         Options({kEncoderOptions}),
         Needs::kEncoder,
         BeepArguments,
         RunBeep,
         R"(Sounds the encoder's buzzer. pendrel sends N (1-255, default 10) as the beep byte;
corvex has one beep and ignores N.)",
         {"rfcard --lib pendrel beep 20"}},
        {"clock",
         {},
         "set the encoder's clock from this PC and show its status (corvex)",
         Options({kEncoderOptions}),
         Needs::kEncoder,
         nullptr,
         RunClock,
         R"(Sets the encoder's clock to this PC's local time and reads the encoder's status back
(rf_get_status does both): shows the firmware version and the clock (month, day, hour, minute)
and checks that the clock now shows this PC's time (exit 5 when it does not). corvex only:
pendrel has no clock or status, so the command says so (exit 8).)",
         {"rfcard --lib corvex clock"}},
        {"display",
         {"NUMBER"},
         "show a number on the encoder's display (pendrel)",
         Options({kEncoderOptions}),
         Needs::kEncoder,
         DisplayArguments,
         RunDisplay,
         R"(Shows NUMBER (0-9999999) on the encoder's eight-digit display (rf_disp8); the last
two digits stand after the decimal point. pendrel only.)",
         {"rfcard --lib pendrel display 12345"}},
        {"lock",
         {"CODE"},
         "convert a 6-hex-digit code into lock bytes (pendrel)",
         {"--lib", "--plain", "--trace"},
         Needs::kLibrary,
         LockArguments,
         RunLock,
         R"(Converts CODE (exactly 6 hex digits, 3 bytes) into three lock bytes. By default the
bytes are read as BCD (cardLock, e.g. 123456 for the decimal code 12 34 56); with --plain as
plain bytes (fakaKeyLock). pendrel only; talks to no device. Exit 5 when the library refuses the
code.)",
         {"rfcard --lib pendrel lock 123456"}},
        {"device",
         {"get REQUEST REPLY_LENGTH", "send HEADER DATA"},
         "exchange frames with the COM-port device (pendrel)",
         {"--lib", "--port", "--emulate", "--emu-faults", "--trace"},
         Needs::kComDevice,
         DeviceArguments,
         RunDevice,
         R"(Exchanges frames with the COM-port device on COM1-COM6 (--port, default 1) through
pendrel's initC, getdata and senddata. Frames are hex bytes; the library adds the checksums.
  get:  sends REQUEST, receives REPLY_LENGTH data bytes (0-250) and shows them.
  send: sends HEADER, then the data block DATA ('-' for none) and waits for the device's
        acknowledgement. When header byte 2 is C5 the data block is always 10 bytes.
With --emulate the COM-port device emulator is started and COMn points at it.)",
         {"rfcard --lib pendrel --port 2 device get 01 8"}},
        {"emulate",
         {"[serial|usb|comdev]"},
         "run an emulator in the foreground and say how to use it",
         {"--lib", "--port", "--emu-card", "--emu-faults", "--emu-no-card", "--emu-field"},
         Needs::kNothing,
         EmulateArguments,
         RunEmulate,
         R"(Runs an emulator in the foreground until interrupted (Ctrl-C) and prints how to reach
it:
  serial   the serial encoder (corvex) on a pseudo-terminal: prints its path and the
           RFENC_COMn setting that makes COMn open it
  usb      the USB encoder (pendrel) is a driver library loaded in the host's process: prints
           the RFENC_D2XX setting to use instead of running anything
  comdev   the COM-port device on a pseudo-terminal
Without an argument the emulator of --lib is used. --emu-card FILE keeps the card image.)",
         {"rfcard emulate serial"}},
        {"ports",
         {},
         "show how COM1 to COM10 resolve on this machine (sends nothing)",
         {},
         Needs::kNothing,
         nullptr,
         RunPorts,
         R"(Shows how each COMn (1-10) resolves on this machine, in this order: the environment
variable RFENC_COMn, a line COMn=/path in $XDG_CONFIG_HOME/rfenc/ports.conf (~/.config when
unset), a line in /etc/rfenc/ports.conf, else /dev/ttyS(n-1). Only looks: no port is opened and
nothing is sent.)",
         {"rfcard ports"}},
        {"doctor",
         {},
         "find out what stands between this machine and an encoder: driver, USB devices, COM "
         "ports, a hint per problem (sends nothing)",
         {"--lib", "--port", "--emulate", "--emu-card", "--emu-faults", "--emu-no-card"},
         Needs::kNothing,
         nullptr,
         RunDoctor,
         R"(Looks for what keeps an encoder from working on this machine, without opening or
sending anything, and gives a hint for each problem:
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
With --emulate the emulator of --lib stands in for the encoder.)",
         {"rfcard doctor"}},
        {"devices",
         {},
         "the USB encoders pendrel would see, and its driver (sends nothing)",
         {"--lib", "--emulate", "--emu-card", "--emu-faults", "--emu-no-card"},
         Needs::kNothing,
         nullptr,
         RunDevices,
         R"(The USB part of `rfcard doctor`: the D2XX driver pendrel binds, the USB devices of the
encoder kind with their serial numbers, and whether pendrel would pick them. Opens nothing.
Exit 0 when pendrel would open a USB encoder, 2 otherwise.)",
         {"rfcard devices"}},
        {"help",
         {"[COMMAND]"},
         "this text, or a command's",
         {},
         Needs::kNothing,
         HelpArguments,
         RunHelp,
         R"(Shows the tool's usage, or the usage of COMMAND.)",
         {"rfcard help dump"}},
    };
}

}  // namespace

const std::vector<CommandRow>& CommandTable() {
    static const std::vector<CommandRow> table = MakeTable();
    return table;
}

ParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
    return ParseCommandLine(args, CommandTable());
}

}  // namespace rfcard
