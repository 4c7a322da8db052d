// SPDX-License-Identifier: MIT
// acl: the access conditions of a sector, from given bytes or from the card.
#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/card/card_image.h"
#include "tools/cardkit/text/hex.h"
#include "tools/rfcard/cli/argument_values.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/commands/access_view.h"
#include "tools/rfcard/commands/card_run.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/commands/commands.h"

namespace rfcard {

namespace {

int ShowAccess(CommandEnv& env, const AccessBytes& bytes,
               std::optional<std::uint8_t> byte5 = std::nullopt) {
    std::string error;
    const auto bits = DecodeAccessBytes(bytes, &error);
    env.output.Fields().Add("access_bytes", ToHex(bytes));
    env.output.Fields().Add("valid", bits.has_value());
    if (!bits) {
        std::string unused;
        const AccessBytes shifted{byte5.value_or(0), bytes[0], bytes[1]};
        if (byte5 && DecodeAccessBytes(shifted, &unused)) {
            // The 8 digits were meant as bytes 6-9 (the access bytes, then the user byte).
            error += "; 8 hex digits are trailer bytes 5-8: for bytes 6-8 give " + ToHex(shifted);
        }
        return env.output.Fail(kExitUsage, error);
    }
    if (byte5) {
        const std::string hex = ToHex(std::span(&*byte5, 1));
        env.output.Line("trailer byte 5: " + hex +
                        " (given with the access bytes; key A's last byte on this card, no "
                        "access bits)");
        env.output.Fields().Add("trailer_byte_5", hex);
    }
    std::string text = AccessText(bytes, *bits);
    text.pop_back();  // Line() ends the line
    env.output.Line(text);
    env.output.Fields().Add("access", AccessJson(bytes, *bits));
    return kExitOk;
}

}  // namespace

std::optional<std::string> AclArguments(const Arguments& arguments, CommandLine* line) {
    if (auto error = WrongCount(line->CommandName(), arguments.size(), 0, 1)) {
        return error;
    }
    if (arguments.empty() == !line->sector) {
        return std::string(
            "acl takes either HEX (the 6 hex digits of trailer bytes 6-8, e.g. FF0780, or the 8 of "
            "bytes 5-8, e.g. 0FFF0780) or --sector N (read from the card)");
    }
    if (!arguments.empty()) {
        std::string error;
        const auto bytes = ParseAclBytes(arguments[0], &error);
        if (!bytes) {
            return error;
        }
        line->accessBytes = bytes->access;
        line->aclByte5 = bytes->byte5;
        line->needs = Needs::kNothing;  // decoding given bytes needs no library
    }
    return std::nullopt;
}

int RunAcl(CommandEnv& env) {
    if (env.line.accessBytes) {
        return ShowAccess(env, *env.line.accessBytes, env.line.aclByte5);
    }
    const int sector = *env.line.sector;
    CardRun run(env);
    if (const int code = run.LoadKeysAndStart(); code != kExitOk) {
        return code;
    }
    const int block = sector * kBlocksPerSector + kBlocksPerSector - 1;
    Block trailer{};
    if (const auto failure = run.Session().Read(block, &trailer)) {
        return FailBlock(env, *failure);
    }
    env.output.Line("sector " + std::to_string(sector) + " trailer (block " +
                    std::to_string(block) + "): " + ViewHex(trailer, true, env.line.showKeys));
    env.output.Fields().Add("sector", sector);
    env.output.Fields().Add("trailer", ViewHex(trailer, true, env.line.showKeys));
    return ShowAccess(env, AccessBytesOf(trailer));
}

}  // namespace rfcard
