// The file layer every connection opens through: the system's own, except
// that a lock wait on an event-loop thread gives up at once (see
// platform/nowait). SQLite's busy timeout sleeps through the layer's sleep
// call, so the timeout itself stays as it is for every other caller.
#pragma once

struct sqlite3;

namespace database {

// The registered layer's name, for sqlite3_open_v2; registers it on first use.
const char* NoWaitVfsName();

// Tells platform/nowait when `db` commits, so a run that wrote is never
// run over.
void WatchCommits(sqlite3* db);

}  // namespace database
