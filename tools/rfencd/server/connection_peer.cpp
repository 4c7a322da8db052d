// SPDX-License-Identifier: MIT
#include "tools/rfencd/server/connection_peer.h"

namespace rfencd {

void DeliverTo(const std::weak_ptr<Connection>& connection, Gate& gate, Json message,
               std::uint64_t tag) {
    gate.IfOpen([&] {
        if (auto target = connection.lock()) {
            Connection* raw = target.get();
            raw->Deliver(std::move(target), std::move(message), tag);
        }
    });
}

Reply ConnectionPeer::ReplyFor(std::uint64_t tag) const {
    return [connection = connection_, gate = gate_, tag](Json response) {
        // A notification's null: nothing is sent.
        if (!response.is_null()) {
            DeliverTo(connection, *gate, std::move(response), tag);
        }
    };
}

}  // namespace rfencd
