#include "database/nowait_vfs.h"

#include <sqlite3.h>

#include "platform/nowait/nowait.h"

namespace database {
namespace {

sqlite3_vfs* systemVfs = nullptr;

// The busy handler retries the lock after each sleep and gives up once its
// sleeps add up to the timeout; a sleep that returns at once lets it run
// through its retries in a moment and report the lock busy.
int sleepUnlessForbidden(sqlite3_vfs*, int micros) {
  if (platform::nowait::MustNotWait()) {
    platform::nowait::NoteGaveUp();
    return micros;
  }
  return systemVfs->xSleep(systemVfs, micros);
}

int onCommit(void*) {
  platform::nowait::NoteCommitted();
  return 0;  // go on committing
}

sqlite3_vfs* registerLayer() {
  // Before the library starts (sqlite3_vfs_find starts it): nothing here
  // reads the engine's memory figures, and keeping them takes a global lock
  // on every allocation of every connection. Refused, harmlessly, when
  // something else started the library first.
  (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  systemVfs = sqlite3_vfs_find(nullptr);
  static sqlite3_vfs layer = *systemVfs;
  layer.zName = "portfolio-nowait";
  layer.pNext = nullptr;
  layer.xSleep = sleepUnlessForbidden;
  if (sqlite3_vfs_register(&layer, 0) != SQLITE_OK) return nullptr;
  return &layer;
}

}  // namespace

const char* NoWaitVfsName() {
  static sqlite3_vfs* layer = registerLayer();
  return layer != nullptr ? layer->zName : nullptr;  // nullptr: the system's
}

void WatchCommits(sqlite3* db) { sqlite3_commit_hook(db, onCommit, nullptr); }

}  // namespace database
