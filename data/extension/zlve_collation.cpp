// zlve_collation: a loadable SQLite extension that registers the program's
// name collation PTBR, so that other tools (the sqlite3 shell, Python, ...)
// order, compare and index names exactly as the program does:
//   sqlite3 ZLVE.db '.load ./zlve_collation' 'SELECT ... ORDER BY LOC_NO COLLATE PTBR'
#include <sqlite3ext.h>

#include "zlvCollation.h"

SQLITE_EXTENSION_INIT1

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(
    sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api) {
    SQLITE_EXTENSION_INIT2(api);
    (void)errorMessage;
    return sqlite3_create_collation_v2(db, "PTBR", SQLITE_UTF8, nullptr, zlv::collateNames,
                                       nullptr);
}
