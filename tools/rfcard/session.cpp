#include "tools/rfcard/session.h"

namespace rfcard {

Outcome CardSession::Detect(CardSerial* serial) {
    Forget();
    const Outcome outcome = library_.DetectCard(serial);
    if (outcome.ok) {
        selected_ = true;
        serial_ = *serial;
    }
    return outcome;
}

// Makes the next EnterSector start at card detection. The remembered keys, the serial and
// `waited_` stay, so a retry can use what earlier attempts learned.
void CardSession::Forget() {
    selected_ = false;
    sector_.reset();
}

Outcome CardSession::EnterSector(int sector) {
    if (selected_ && sector_ == sector) {
        return Outcome::Done(Step::kAuthenticate);
    }
    if (!selected_) {
        CardSerial serial;
        if (const Outcome found = Detect(&serial); !found.ok) {
            return found;
        }
    }
    sector_.reset();
    if (const Outcome loaded = library_.LoadKey(keyType_, sector, keys_.ForSector(sector));
        !loaded.ok) {
        Forget();
        return loaded;
    }
    const Outcome authenticated = library_.Authenticate(keyType_, sector);
    if (!authenticated.ok) {
        Forget();
        return authenticated;
    }
    sector_ = sector;
    return authenticated;
}

Outcome CardSession::Read(int block, Block* data) {
    if (const Outcome entered = EnterSector(SectorOf(block)); !entered.ok) {
        return entered;
    }
    const Outcome outcome = library_.ReadBlock(block, data);
    if (!outcome.ok) {
        Forget();
    }
    return outcome;
}

Outcome CardSession::Write(int block, const Block& data) {
    if (const Outcome entered = EnterSector(SectorOf(block)); !entered.ok) {
        return entered;
    }
    const Outcome outcome = library_.WriteBlock(block, data);
    if (!outcome.ok) {
        Forget();
    }
    return outcome;
}

}  // namespace rfcard
