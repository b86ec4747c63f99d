/*
 * Claims the target as a new empty file, opens the source and copies it in, with each failure
 * ending in Fatal, which the code counts on not to return.
 */
#include "app/backup_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "database/backup.h"
#include "database/pool.h"
#include "platform/log/log.h"

namespace app {

int RunBackup(const std::string& source, const std::string& target) {
  namespace logging = platform::logging;
  // Checked before the target is created, so a wrong source path leaves no empty file behind.
  struct stat st{};
  if (::stat(source.c_str(), &st) != 0) {
    logging::Fatal("Failed to back up: no database at " + source);
  }
  // Claimed with O_EXCL, so an existing file is never touched; the engine
  // writes the copy into the empty file.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    if (errno == EEXIST) logging::Fatal("Failed to back up: " + target + " exists already");
    logging::Fatal("Failed to back up: cannot create " + target + ": " + std::strerror(errno));
  }
  ::close(fd);
  auto db = database::DB::Open(database::Options{.path = source});
  if (!db) {
    // The file is this run's own; left behind, it would make the next run fail with EEXIST.
    std::remove(target.c_str());
    logging::Fatal("Failed to back up:" + db.error().text);
  }
  if (auto done = database::BackupInto(**db, target); !done) {
    std::remove(target.c_str());
    logging::Fatal("Failed to back up:" + done.error().text);
  }
  (*db)->Close();
  logging::Stdout("Backup written to " + target);
  return 0;
}

}  // namespace app
