// SPDX-License-Identifier: MIT
#include "tools/cardkit/library/exports.h"
#include "tools/cardkit/library/resolve_export.h"

#if __has_include("include/pendrel.h")
#include <type_traits>

#include "include/pendrel.h"
#define CARDKIT_CHECK_EXPORT(name) \
    static_assert(std::is_same_v<decltype(PendrelExports::name), decltype(&::name)>, #name)
#else
#define CARDKIT_CHECK_EXPORT(name) static_assert(true)
#endif

namespace cardkit {

CARDKIT_CHECK_EXPORT(rf_init);
CARDKIT_CHECK_EXPORT(rf_exit);
CARDKIT_CHECK_EXPORT(rf_card);
CARDKIT_CHECK_EXPORT(rf_load_key_hex);
CARDKIT_CHECK_EXPORT(rf_authentication);
CARDKIT_CHECK_EXPORT(rf_read);
CARDKIT_CHECK_EXPORT(rf_write);
CARDKIT_CHECK_EXPORT(rf_beep);
CARDKIT_CHECK_EXPORT(rf_disp8);
CARDKIT_CHECK_EXPORT(initC);
CARDKIT_CHECK_EXPORT(getdata);
CARDKIT_CHECK_EXPORT(senddata);
CARDKIT_CHECK_EXPORT(cardLock);
CARDKIT_CHECK_EXPORT(fakaKeyLock);

bool ResolvePendrelExports(LoadedLibrary& library, PendrelExports* table,
                           std::vector<std::string>* missing) {
    const std::size_t before = missing->size();
    ResolveExport(library, "rf_init", &table->rf_init, missing);
    ResolveExport(library, "rf_exit", &table->rf_exit, missing);
    ResolveExport(library, "rf_card", &table->rf_card, missing);
    ResolveExport(library, "rf_load_key_hex", &table->rf_load_key_hex, missing);
    ResolveExport(library, "rf_authentication", &table->rf_authentication, missing);
    ResolveExport(library, "rf_read", &table->rf_read, missing);
    ResolveExport(library, "rf_write", &table->rf_write, missing);
    ResolveExport(library, "rf_beep", &table->rf_beep, missing);
    ResolveExport(library, "rf_disp8", &table->rf_disp8, missing);
    ResolveExport(library, "initC", &table->initC, missing);
    ResolveExport(library, "getdata", &table->getdata, missing);
    ResolveExport(library, "senddata", &table->senddata, missing);
    ResolveExport(library, "cardLock", &table->cardLock, missing);
    ResolveExport(library, "fakaKeyLock", &table->fakaKeyLock, missing);
    return missing->size() == before;
}

}  // namespace cardkit
