#include "database/pool.h"

#include <fmt/format.h>

#include <cctype>

#include "platform/quote.h"

namespace database {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Result<bool> parseSwitch(std::string_view key, std::string_view value) {
  const std::string v = lower(value);
  if (v == "on" || v == "true" || v == "1") return true;
  if (v == "off" || v == "false" || v == "0") return false;
  return platform::Fail(fmt::format("invalid value {} for data source parameter {}",
                                    platform::Quote(value), key));
}

}  // namespace

Result<DataSource> ParseDataSource(std::string_view text) {
  DataSource source;
  const size_t question = text.find('?');
  source.path = std::string(text.substr(0, question));
  if (source.path.empty()) return platform::Fail("data source names no database file");
  if (question == std::string_view::npos) return source;

  std::string_view query = text.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    if (key != "_foreign_keys" && key != "_fk") {
      return platform::Fail(fmt::format("unknown data source parameter {}", platform::Quote(key)));
    }
    if (eq == std::string_view::npos) {
      return platform::Fail(fmt::format("data source parameter {} has no value", key));
    }
    auto on = parseSwitch(key, pair.substr(eq + 1));
    if (!on) return std::unexpected(std::move(on.error()));
    source.foreignKeys = *on;
  }
  return source;
}

Result<std::shared_ptr<DB>> DB::Open(Options options) {
  if (options.path.empty()) return platform::Fail("data source names no database file");
  return std::shared_ptr<DB>(new DB(std::move(options)));
}

Result<std::shared_ptr<DB>> DB::Open(std::string_view dataSource) {
  auto source = ParseDataSource(dataSource);
  if (!source) return std::unexpected(std::move(source.error()));
  return Open(Options{std::move(source->path), source->foreignKeys});
}

DB::~DB() { Close(); }

DB::Lease& DB::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    giveBack();
    db_ = other.db_;
    conn_ = std::move(other.conn_);
  }
  return *this;
}

DB::Lease::~Lease() { giveBack(); }

void DB::Lease::giveBack() {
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
  std::vector<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle.swap(idle_);
  }
}

}  // namespace database
