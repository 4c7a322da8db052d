// SPDX-License-Identifier: MIT
#include "tools/cardkit/run/session.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/library/fault.h"
#include "tools/cardkit/library/result_messages.h"

namespace cardkit {

namespace {

constexpr auto kPollPause = std::chrono::milliseconds(200);

const char* TypeName(KeyType type) {
    return type == KeyType::kA ? "A" : "B";
}

// " [rf_read returned -1]": the call behind a judged failure.
std::string ResultSuffix(const Outcome& outcome) {
    return std::string(" [") + StepExport(outcome.step) + " returned " +
           std::to_string(outcome.code) + "]";
}

Key KeyBytesOf(const Block& trailer, KeyType type) {
    Key key{};
    std::copy_n(trailer.begin() + (type == KeyType::kA ? 0 : kKeyBOffset), kKeySize, key.begin());
    return key;
}

bool SameBytes(const Block& a, const Block& b, std::size_t from, std::size_t count) {
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(from),
                      a.begin() + static_cast<std::ptrdiff_t>(from + count),
                      b.begin() + static_cast<std::ptrdiff_t>(from));
}

}  // namespace

CardSession::CardSession(CardLibrary& library, const KeyRing& keys, SessionSettings settings)
    : library_(library), keys_(keys), settings_(std::move(settings)) {}

void CardSession::Note(const std::string& text) const {
    if (settings_.note) {
        settings_.note(text);
    }
}

void CardSession::Forget() {
    selected_ = false;
    sector_.reset();
}

const KeyCandidate* CardSession::OpenedWith(int sector) const {
    const auto& opened = firstOpened_[static_cast<std::size_t>(sector)];
    return opened ? &*opened : nullptr;
}

std::string CardSession::Where(int block) const {
    std::string text =
        "block " + std::to_string(block) + " (sector " + std::to_string(SectorOf(block));
    std::optional<KeyType> type = settings_.keyType ? settings_.keyType : typeInUse_;
    if (!type) {
        const std::vector<KeyCandidate> candidates = CandidatesFor(SectorOf(block));
        if (!candidates.empty()) {
            type = candidates.front().type;
        }
    }
    if (type) {
        text += std::string(", key ") + TypeName(*type);
    }
    return text + ")";
}

std::optional<AttemptRecord> CardSession::DetectOnce(bool mayWait) {
    Forget();
    CardSerial serial;
    Outcome outcome = library_.DetectCard(&serial);
    if (!outcome.ok && mayWait && !waited_ && settings_.waitSeconds > 0) {
        waited_ = true;
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + std::chrono::seconds(settings_.waitSeconds);
        int shown = -1;
        while (!outcome.ok && std::chrono::steady_clock::now() < deadline) {
            const Fault fault = DescribeOutcome(library_.Kind(), outcome).fault;
            if (fault != kNoCard && fault != kCommFailure) {
                break;  // a closed link does not heal by waiting
            }
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(
                deadline - std::chrono::steady_clock::now());
            const int secondsLeft = static_cast<int>(left.count()) + 1;
            if (secondsLeft != shown && settings_.waiting) {
                settings_.waiting(secondsLeft);
                shown = secondsLeft;
            }
            std::this_thread::sleep_for(kPollPause);
            outcome = library_.DetectCard(&serial);
        }
        if (settings_.waiting) {
            settings_.waiting(0);
        }
    }
    waited_ = true;
    if (!outcome.ok) {
        return AttemptRecord{outcome};
    }
    selected_ = true;
    serial_ = serial;
    return std::nullopt;
}

std::vector<KeyCandidate> CardSession::CandidatesFor(int sector,
                                                     std::optional<KeyType> only) const {
    const auto index = static_cast<std::size_t>(sector);
    if (!only) {
        only = settings_.keyType;
    }
    const auto wanted = [&](const KeyCandidate& c) { return !only || c.type == *only; };
    std::vector<KeyCandidate> all;
    for (const KeyCandidate& c : written_[index]) {
        all.push_back(c);
    }
    if (opened_[index]) {
        all.push_back(*opened_[index]);
    }
    std::vector<KeyCandidate> given = keys_.Candidates(sector, only);
    // A card tends to use one key throughout: the key that opened the last sector goes first
    // where it is a candidate for this one too.
    const auto same = [](const KeyCandidate& a, const KeyCandidate& b) {
        return a.type == b.type && a.key == b.key;
    };
    if (lastOpener_) {
        const auto it = std::find_if(given.begin(), given.end(),
                                     [&](const KeyCandidate& c) { return same(c, *lastOpener_); });
        if (it != given.end()) {
            std::rotate(given.begin(), it, it + 1);
        }
    }
    all.insert(all.end(), given.begin(), given.end());
    std::vector<KeyCandidate> unique;
    for (const KeyCandidate& c : all) {
        if (wanted(c) && std::none_of(unique.begin(), unique.end(),
                                      [&](const KeyCandidate& u) { return same(u, c); })) {
            unique.push_back(c);
        }
    }
    return unique;
}

std::optional<AttemptRecord> CardSession::EnterSector(int sector, std::optional<KeyType> only) {
    if (selected_ && sector_ == sector) {
        return std::nullopt;
    }
    sector_.reset();
    const std::vector<KeyCandidate> candidates = CandidatesFor(sector, only);
    if (candidates.empty()) {
        return AttemptRecord{Outcome::Failed(Step::kAuthenticate, 0), false, true};
    }
    std::optional<AttemptRecord> refusal;
    for (const KeyCandidate& candidate : candidates) {
        if (!selected_) {
            if (auto failed = DetectOnce(true)) {
                return failed;
            }
        }
        typeInUse_ = candidate.type;
        const Outcome loaded = library_.LoadKey(candidate.type, sector, candidate.key);
        if (!loaded.ok) {
            Forget();
            return AttemptRecord{loaded, false, false, candidate};
        }
        const Outcome authenticated = library_.Authenticate(candidate.type, sector);
        if (authenticated.ok) {
            sector_ = sector;
            opened_[static_cast<std::size_t>(sector)] = candidate;
            if (!firstOpened_[static_cast<std::size_t>(sector)]) {
                firstOpened_[static_cast<std::size_t>(sector)] = candidate;
            }
            lastOpener_ = candidate;
            return std::nullopt;
        }
        // A card that refused an authentication has to be found again.
        Forget();
        refusal = AttemptRecord{authenticated, false, false, candidate};
        if (DescribeOutcome(library_.Kind(), authenticated).fault != kAuthFailed) {
            return refusal;  // the line failed: the next key would meet the same fault
        }
    }
    return refusal;
}

std::optional<AttemptRecord> CardSession::VerifyTrailer(int block, const Block& data) {
    const int sector = SectorOf(block);
    std::string ignored;
    const auto bits = DecodeAccessBytes(AccessBytesOf(data), &ignored);
    const TrailerAccess access = TrailerAccessFor(bits ? bits->bits[3] : 1);
    const KeyType type = *typeInUse_;
    if (type == KeyType::kB && access.KeyBIsData()) {
        Note(Where(block) +
             ": written; not verified, as the new trailer makes key B readable "
             "data that the card refuses for authentication");
        return std::nullopt;
    }
    Forget();  // open the sector again, with the keys just written and the same key type
    if (auto failed = EnterSector(sector, type)) {
        if (failed->outcome.step == Step::kAuthenticate && !failed->noKey) {
            // Neither the new key nor an old one opens the sector: not what was written.
            return AttemptRecord{Outcome::Done(Step::kRead), true};
        }
        return failed;
    }
    const KeyCandidate& opened = *opened_[static_cast<std::size_t>(sector)];
    if (opened.key != KeyBytesOf(data, opened.type)) {
        // An old key still opens the sector: the new trailer did not take.
        return AttemptRecord{Outcome::Done(Step::kRead), true};
    }
    Block back{};
    const Outcome read = library_.ReadBlock(block, &back);
    if (!read.ok) {
        return AttemptRecord{read};
    }
    const bool accessSame =
        !Allows(access.accessRead, opened.type) || SameBytes(back, data, kAccessOffset, 4);
    const bool keyBSame =
        !Allows(access.keyBRead, opened.type) || SameBytes(back, data, kKeyBOffset, kKeySize);
    if (!accessSame || !keyBSame) {
        return AttemptRecord{Outcome::Done(Step::kRead), true};
    }
    return std::nullopt;
}

std::optional<AttemptRecord> CardSession::WriteOnce(int block, const Block& data) {
    const Outcome written = library_.WriteBlock(block, data);
    if (!written.ok) {
        return AttemptRecord{written};
    }
    if (IsTrailer(block)) {
        return VerifyTrailer(block, data);
    }
    Block back{};
    const Outcome read = library_.ReadBlock(block, &back);
    if (!read.ok) {
        return AttemptRecord{read};
    }
    if (back != data) {
        return AttemptRecord{Outcome::Done(Step::kRead), true};
    }
    return std::nullopt;
}

std::optional<bool> CardSession::ProbeAfter(const AttemptRecord& last, int sector) {
    if (library_.Kind() != LibraryKind::kCorvex || last.mismatch || last.noKey ||
        last.outcome.step != Step::kCard) {
        return std::nullopt;
    }
    // corvex's -1 from rf_card is "no card" and "no answer" alike; the encoder accepts a key
    // load without a card, so loading the key the next attempt would load tells whether it
    // answers at all. Without a key there is nothing to load.
    const std::vector<KeyCandidate> candidates = CandidatesFor(sector);
    if (candidates.empty()) {
        return std::nullopt;
    }
    const KeyCandidate& c = candidates.front();
    return library_.LoadKey(c.type, sector, c.key).ok;
}

template <typename Op>
std::optional<BlockFailure> CardSession::WithRetries(int block, Op op,
                                                     std::optional<KeyType> only) {
    const int sector = SectorOf(block);
    const LibraryKind kind = library_.Kind();
    std::vector<AttemptRecord> attempts;
    lastAttempts_ = 0;
    for (int attempt = 0; attempt <= settings_.retries; ++attempt) {
        ++lastAttempts_;
        std::optional<AttemptRecord> failure = EnterSector(sector, only);
        if (!failure) {
            failure = op();
        }
        if (!failure) {
            if (attempt > 0) {
                Note(Where(block) + ": done on retry " + std::to_string(attempt));
            }
            return std::nullopt;
        }
        attempts.push_back(*failure);
        Forget();
        if (!WorthRetrying(kind, *failure) || attempt == settings_.retries) {
            break;
        }
        Note(Where(block) + ": " +
             (failure->mismatch ? std::string("the block read back different data")
                                : FailureLine(kind, failure->outcome)) +
             "; retry " + std::to_string(attempt + 1) + " of " + std::to_string(settings_.retries) +
             " from card detection");
    }
    const AttemptRecord& last = attempts.back();
    const std::optional<bool> encoderAnswers = ProbeAfter(last, sector);
    const Verdict verdict = JudgeAttempts(kind, attempts, encoderAnswers);
    std::string message = Where(block) + ": " + verdict.what;
    if (last.noKey) {
        if (!settings_.hints.giveKey.empty()) {
            message += " (" + settings_.hints.giveKey + ")";
        }
    } else if (!last.mismatch) {
        message += ResultSuffix(last.outcome);
    }
    return BlockFailure{block, last.outcome, verdict.fault, message};
}

std::optional<BlockFailure> CardSession::Start(CardSerial* serial) {
    const LibraryKind kind = library_.Kind();
    std::vector<AttemptRecord> attempts;
    lastAttempts_ = 0;
    const bool waiting = settings_.waitSeconds > 0 && !waited_;
    for (int attempt = 0; attempt <= settings_.retries; ++attempt) {
        ++lastAttempts_;
        auto failure = DetectOnce(true);
        if (!failure) {
            if (attempt > 0) {
                Note("card detection: done on retry " + std::to_string(attempt));
            }
            *serial = *serial_;
            return std::nullopt;
        }
        attempts.push_back(*failure);
        // Waiting was the retrying: it polled for the whole time.
        if (waiting || !WorthRetrying(kind, *failure) || attempt == settings_.retries) {
            break;
        }
        Note("card detection: " + FailureLine(kind, failure->outcome) + "; retry " +
             std::to_string(attempt + 1) + " of " + std::to_string(settings_.retries));
    }
    const Outcome& last = attempts.back().outcome;
    int probeSector = 0;
    while (probeSector < kSectors - 1 && CandidatesFor(probeSector).empty()) {
        ++probeSector;
    }
    Verdict verdict = JudgeAttempts(kind, attempts, ProbeAfter(attempts.back(), probeSector));
    if (waiting && verdict.fault == kNoCard) {
        verdict.what = "no card came within " + std::to_string(settings_.waitSeconds) + " s";
    }
    return BlockFailure{-1, last, verdict.fault,
                        "card detection: " + verdict.what + ResultSuffix(last)};
}

std::optional<BlockFailure> CardSession::Read(int block, Block* data) {
    return WithRetries(block, [&]() -> std::optional<AttemptRecord> {
        const Outcome read = library_.ReadBlock(block, data);
        if (!read.ok) {
            return AttemptRecord{read};
        }
        return std::nullopt;
    });
}

std::optional<BlockFailure> CardSession::OpenSector(int sector, KeyType type,
                                                    std::optional<KeyCandidate>* opener) {
    Forget();  // authenticated anew, with this type, even where the sector is open already
    auto failure = WithRetries(
        TrailerOf(sector), [] { return std::optional<AttemptRecord>(); }, type);
    if (!failure) {
        *opener = opened_[static_cast<std::size_t>(sector)];
    }
    return failure;
}

std::optional<BlockFailure> CardSession::Write(int block, const Block& data) {
    if (!IsTrailer(block)) {
        return WithRetries(block, [&] { return WriteOnce(block, data); });
    }
    // The new keys are known before the write: a retry after a lost answer finds the sector
    // with them.
    const auto sector = static_cast<std::size_t>(SectorOf(block));
    auto& newKeys = written_[sector];
    newKeys.clear();
    const KeyOrigin origin{"the trailer just written", 0};
    newKeys.emplace_back(KeyType::kA, KeyBytesOf(data, KeyType::kA), origin);
    newKeys.emplace_back(KeyType::kB, KeyBytesOf(data, KeyType::kB), origin);
    std::optional<Key> keyBefore;
    bool answerLost = false;
    bool written = false;
    auto failure = WithRetries(block, [&]() -> std::optional<AttemptRecord> {
        const KeyCandidate& opened = *opened_[sector];
        if (!keyBefore) {
            keyBefore = opened.key;
        }
        if (answerLost && opened.key != *keyBefore && opened.key == KeyBytesOf(data, opened.type)) {
            // The write whose answer was lost took: the new key opens the sector. Writing again
            // would change nothing; what is left is to verify.
            return VerifyTrailer(block, data);
        }
        auto attempt = WriteOnce(block, data);
        answerLost = attempt && !attempt->mismatch && attempt->outcome.step == Step::kWrite;
        written = written || !attempt || attempt->outcome.step != Step::kWrite;
        return attempt;
    });
    if (failure && written && failure->fault == kAuthFailed) {
        failure->fault = kRefused;
        failure->message = Where(block) +
                           ": the trailer was written, but neither its new keys nor the old "
                           "ones open the sector now: the card did not store what was sent";
    }
    return failure;
}

}  // namespace cardkit
