// The change log: which keys of which tables changed, by any program, one
// row a change in the order made (see the migration that adds it). A
// reader notes the last seq it saw and later asks only for what moved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/connection.h"
#include "platform/error.h"

namespace database {

struct Change {
  std::string table;
  std::string key;  // a symbol, a currency code, or '' for the whole table
};

struct Changes {
  std::vector<Change> changes;  // each key that moved after the asked seq, once
  int64_t through = 0;          // the last seq in the log (0 when it is empty)
  // False when the log no longer holds every change after the asked seq
  // (pruned, emptied, another file, or a trigger that fills it gone):
  // nothing can be told from it. Also false past kChangesReadApart rows
  // after it: a bulk write, after which everything is read again anyway.
  bool complete = true;
};

// The keys that changed after `since` on `conn` (inside the caller's
// transaction, so what it reads next is of the same state). Fails with the
// engine's text, for one when the file has no change log.
[[nodiscard]] Result<Changes> ChangesSince(Connection& conn, int64_t since);

// The last seq in the log (0 when it is empty).
[[nodiscard]] Result<int64_t> LastChange(Connection& conn);

// The triggers a migrated file has that fill the log (see the migration).
inline constexpr int64_t kChangeLogTriggers = 44;

// Past this many log rows after the asked seq, the keys are not read: a
// bulk write (an import) touches most symbols, and one read of everything
// costs less than sorting out its keys.
inline constexpr int64_t kChangesReadApart = 4096;

// Rows kept when the log is pruned; a reader further behind reads whole.
inline constexpr int64_t kChangesKept = 20000;
// Rows one prune drops at most: more than a write that is not a bulk write
// logs, so the log still shrinks after another program's bulk write, and
// few enough that no write waits long for it.
inline constexpr int64_t kChangesPruned = 2048;

// A bulk write (an import) in the caller's write transaction: between the
// two calls the triggers log nothing, and the end logs one ("bulk", "")
// change, after which readers read everything again. Worth it past a few
// thousand rows, where a row a change costs as much as the write itself.
inline constexpr size_t kQuietWriteRows = 1024;
[[nodiscard]] Status BeginQuietWrite(Connection& conn);
[[nodiscard]] Status EndQuietWrite(Connection& conn);

// Drops the oldest rows (at most kChangesPruned of them) once the log
// holds more than twice kChangesKept, inside the caller's write
// transaction. Failures carry the engine's text.
[[nodiscard]] Status PruneChanges(Connection& conn, const Changes& seen);

}  // namespace database
