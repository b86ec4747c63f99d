/*
 * Hands out SQLite connections as leases and takes them back for reuse. Acquire pops an idle
 * connection or opens a new one, the lease's end passes it to release, and release keeps it or
 * closes it. mu_ guards idle_, inUse_ and closed_, while opening and closing connections happens
 * outside it.
 */
#include "database/pool.h"

namespace database {
Result<std::shared_ptr<DB>> DB::Open(Options options) {
  if (options.path.empty()) return platform::Fail("data source names no database file");
  return std::shared_ptr<DB>(new DB(std::move(options)));
}

DB::~DB() { Close(); }

DB::Lease& DB::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // Returned first, since overwriting conn_ would destroy the held connection and leave inUse_
    // one too high.
    giveBack();
    db_ = other.db_;
    conn_ = std::move(other.conn_);
  }
  return *this;
}

DB::Lease::~Lease() { giveBack(); }

void DB::Lease::giveBack() {
  // Null after a move or an earlier return, so each connection goes back once.
  if (conn_ != nullptr) db_->release(std::move(conn_));
}

Result<DB::Lease> DB::Acquire() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return platform::Fail("sql: database is closed");
    ++inUse_;
    if (!idle_.empty()) {
      std::unique_ptr<Connection> conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(conn));
    }
  }
  // Opening touches the file; do it outside the lock. The slot is counted
  // as in use meanwhile so Stats never shows fewer connections than exist.
  auto conn = Connection::Open(options_.path, options_.foreignKeys);
  if (!conn) {
    std::lock_guard lock(mu_);
    --inUse_;
    return std::unexpected(std::move(conn.error()));
  }
  // If Close ran during the opening, release sees closed_ and drops this connection.
  return Lease(this, std::move(*conn));
}

void DB::release(std::unique_ptr<Connection> conn) {
  conn->RearmBusyTimeout();
  {
    std::lock_guard lock(mu_);
    --inUse_;
    if (!closed_ && idle_.size() < kMaxIdle) {
      idle_.push_back(std::move(conn));
      return;
    }
  }
  conn.reset();  // closed outside the lock
}

Status DB::Ping() {
  auto lease = Acquire();
  if (!lease) return std::unexpected(std::move(lease.error()));
  auto stmt = (*lease)->Prepare("SELECT count(*) FROM sqlite_master");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  return stmt->Run();
}

PoolStats DB::Stats() const {
  std::lock_guard lock(mu_);
  const int idle = static_cast<int>(idle_.size());
  return PoolStats{inUse_ + idle, inUse_, idle};
}

void DB::Close() {
  // Declared outside the locked block so the connections are destroyed after mu_ is released.
  std::vector<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle.swap(idle_);
  }
}

}  // namespace database
