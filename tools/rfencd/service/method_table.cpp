// SPDX-License-Identifier: MIT
#include "tools/rfencd/service/method_table.h"

#include <algorithm>

namespace rfencd {

namespace {

const std::vector<MethodRow> kMethods = {
    {"service.info", "", Runs::kAtOnce, false, false, ServiceInfo,
     "the service's version, its encoders, key names, templates and limits"},
    {"service.status", "", Runs::kAtOnce, false, false, ServiceStatus,
     "each encoder's state, queue and lease, and the number of subscribers"},
    {"encoders.list", "", Runs::kAtOnce, false, false, ListEncoders,
     "the configured encoders: name, library, port, emulated or not, state"},
    {"encoder.open", "encoder", Runs::kInTurnAnyState, false, false, OpenEncoder,
     "opens a configured encoder that was closed or lost"},
    {"encoder.close", "encoder", Runs::kInTurnAnyState, false, false, CloseEncoder,
     "closes a configured encoder until encoder.open"},
    {"lease.acquire", "encoder ms", Runs::kInTurn, false, true, AcquireLease,
     "holds the encoder for this connection's requests alone, for at most ms"},
    {"lease.release", "encoder", Runs::kAtOnce, false, true, ReleaseLease,
     "gives the encoder's lease back"},
    {"events.subscribe", "events", Runs::kAtOnce, false, true, Subscribe,
     "sends this connection the service's events as notifications"},
    {"events.unsubscribe", "", Runs::kAtOnce, false, true, Unsubscribe,
     "stops the events for this connection"},
    {"card.detect", "encoder", Runs::kInTurn, false, false, DetectCard,
     "the serial number of the card in the field"},
    {"card.read", "encoder block! key keys keyType transportKey", Runs::kInTurn, false, false,
     ReadBlock, "reads one block (a trailer's keys masked)"},
    {"card.write", "encoder block! data! force key keys keyType transportKey", Runs::kInTurn, true,
     false, WriteBlock, "writes one block and reads it back"},
    {"card.dump", "encoder key keys keyType transportKey", Runs::kInTurn, false, false, DumpCard,
     "reads every block the keys open (trailers' keys masked)"},
    {"card.issue", "encoder template! force key keys keyType transportKey", Runs::kInTurn, true,
     false, IssueCard,
     "writes and verifies a card template: its blocks, and trailers with named keys"},
    {"card.format", "encoder key keys keyType transportKey", Runs::kInTurn, true, false, FormatCard,
     "returns every sector the keys open to the factory state"},
    {"lock.code", "encoder code! plain", Runs::kInTurn, false, false, LockCode,
     "the lock bytes of a code (pendrel: cardLock, or fakaKeyLock with plain)"},
    {"encoder.beep", "encoder units", Runs::kInTurn, false, false, Beep,
     "sounds the encoder's buzzer"},
    {"encoder.display", "encoder number!", Runs::kInTurn, false, false, Display,
     "shows a number on the encoder's display (pendrel)"},
    {"encoder.clock", "encoder", Runs::kInTurn, false, false, SetClock,
     "sets the encoder's clock from this PC and reads it back (corvex)"},
};

}  // namespace

const std::vector<MethodRow>& MethodTable() {
    return kMethods;
}

const MethodRow* FindMethod(std::string_view name) {
    const auto it = std::find_if(kMethods.begin(), kMethods.end(),
                                 [&](const MethodRow& row) { return row.name == name; });
    return it == kMethods.end() ? nullptr : &*it;
}

}  // namespace rfencd
