// SPDX-License-Identifier: MIT
#include "tools/cardkit/library/result_messages.h"

#include "tools/cardkit/library/fault.h"

namespace cardkit {

namespace {

// corvex: 10 link not open, -2 buffer check failed, -1 the exchange failed or the encoder said
// no (a host cannot tell these apart), -3 from rf_init: the link is open already.
ResultText DescribeCorvex(const Outcome& o) {
    if (o.step == Step::kInit) {
        if (o.code == -3) {
            return {"link already open (another host in this process holds it)", kUnavailable};
        }
        return {"port could not be opened or configured", kUnavailable};
    }
    if (o.code == 10) {
        return {"link not open", kUnavailable};
    }
    if (o.code == -2) {
        return {"buffer check failed (the library refused the argument and sent nothing)",
                kRefused};
    }
    if (o.code == -1) {
        switch (o.step) {
            case Step::kCard:
                return {"no card (no card in the field, or no valid answer from the encoder)",
                        kNoCard};
            case Step::kLoadKey:
                return {"key not accepted by the encoder", kAuthFailed};
            case Step::kAuthenticate:
                return {"authentication failed (wrong key, or no valid answer)", kAuthFailed};
            case Step::kRead:
                return {"read refused (or no valid answer from the encoder)", kRefused};
            case Step::kWrite:
                return {"write refused (or no valid answer from the encoder)", kRefused};
            case Step::kBeep:
            case Step::kClock:
                return {"could not send the command to the encoder", kCommFailure};
            case Step::kStatus:
                return {"no valid status answer from the encoder", kCommFailure};
            default:
                break;
        }
    }
    return {"unexpected result " + std::to_string(o.code), kCommFailure};
}

// pendrel: 1 not done, 3 the USB write failed, 4 the USB read failed or came back short;
// initC gives all bits set and getdata/senddata 2, 3, 4 for the COM-port device.
ResultText DescribePendrel(const Outcome& o) {
    switch (o.step) {
        case Step::kInit:
            return {
                "no USB encoder found (no device whose serial number contains Q9 could be "
                "opened and set up)",
                kUnavailable};
        case Step::kComOpen:
            return {"COM port could not be opened", kUnavailable};
        case Step::kComGet:
            switch (o.code) {
                case 2:
                    return {"request not sent (write failed or output did not drain)",
                            kCommFailure};
                case 3:
                    return {"no complete reply from the device", kCommFailure};
                case 4:
                    return {"reply checksum mismatch", kCommFailure};
                default:
                    break;
            }
            break;
        case Step::kComSend:
            switch (o.code) {
                case 2:
                    return {"header not sent (write failed or output did not drain)", kCommFailure};
                case 3:
                    return {"data block not sent, or no answer from the device", kCommFailure};
                case 4:
                    return {"the device did not acknowledge the data", kRefused};
                default:
                    break;
            }
            break;
        case Step::kLock:
            if (o.code == 1) {
                return {"code refused (a lock byte would exceed FF)", kRefused};
            }
            break;
        default:
            break;
    }
    if (o.code == 3) {
        return {"could not write to the encoder (USB write failed)", kCommFailure};
    }
    if (o.code == 4) {
        return {"no reply or a short reply from the encoder (USB read failed)", kCommFailure};
    }
    if (o.code == 1) {
        switch (o.step) {
            case Step::kCard:
                return {"no card (the encoder's answer failed its check)", kNoCard};
            case Step::kLoadKey:
                return {"key not accepted by the encoder", kAuthFailed};
            case Step::kAuthenticate:
                return {"authentication failed", kAuthFailed};
            case Step::kRead:
                return {"read refused (or the answer failed its check)", kRefused};
            case Step::kWrite:
                return {"write refused", kRefused};
            case Step::kBeep:
            case Step::kDisplay:
                return {"not done by the encoder", kRefused};
            default:
                break;
        }
    }
    return {"unexpected result " + std::to_string(o.code), kCommFailure};
}

}  // namespace

const char* LibraryName(LibraryKind kind) {
    return kind == LibraryKind::kCorvex ? "corvex" : "pendrel";
}

const char* StepExport(Step step) {
    switch (step) {
        case Step::kInit:
            return "rf_init";
        case Step::kCard:
            return "rf_card";
        case Step::kLoadKey:
            return "rf_load_key";
        case Step::kAuthenticate:
            return "rf_authentication";
        case Step::kRead:
            return "rf_read";
        case Step::kWrite:
            return "rf_write";
        case Step::kBeep:
            return "rf_beep";
        case Step::kClock:
            return "rf_settimehex";
        case Step::kStatus:
            return "rf_get_status";
        case Step::kDisplay:
            return "rf_disp8";
        case Step::kLock:
            return "cardLock";
        case Step::kComOpen:
            return "initC";
        case Step::kComGet:
            return "getdata";
        case Step::kComSend:
            return "senddata";
    }
    return "?";
}

ResultText DescribeOutcome(LibraryKind library, const Outcome& outcome) {
    if (outcome.ok) {
        return {"ok", kNoFault};
    }
    if (outcome.notOffered) {
        return {std::string("the ") + LibraryName(library) + " library does not offer this",
                kNotOffered};
    }
    return library == LibraryKind::kCorvex ? DescribeCorvex(outcome) : DescribePendrel(outcome);
}

std::string FailureLine(LibraryKind library, const Outcome& outcome) {
    const ResultText text = DescribeOutcome(library, outcome);
    if (outcome.notOffered) {
        return text.message;
    }
    return std::string(StepExport(outcome.step)) + " returned " + std::to_string(outcome.code) +
           ": " + text.message;
}

}  // namespace cardkit
