/*
 * Counts open connections and buffered request bytes under one mutex, and refuses whatever would
 * pass a bound. Admit takes a slot and hands it out as a Ticket, whose end calls leave; Idle and
 * Busy keep the list from which Admit picks a connection to evict. A BodyReservation adds to the
 * shared byte counts in GrowTo and takes the same amounts off in Reset.
 */
#include "platform/http/limits.h"

namespace platform::http {

Limits::Ticket::~Ticket() {
  if (limits_) limits_->leave(address_);
}

Limits::Ticket& Limits::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    if (limits_) limits_->leave(address_);
    limits_ = std::move(other.limits_);
    address_ = std::move(other.address_);
    other.limits_.reset();
  }
  return *this;
}

bool Limits::Admit(const std::string& address, Ticket& ticket) {
  std::function<void()> evict;
  {
    std::lock_guard lock(mu_);
    // Indexing creates a zero entry for a new address, so the refusals below erase it again;
    // otherwise refused addresses would pile up in the map.
    auto& count = byAddress_[address];
    if (count >= perAddress_) {
      if (count == 0) byAddress_.erase(address);
      return false;
    }
    if (open_ >= total_) {
      if (idle_.empty()) {
        if (count == 0) byAddress_.erase(address);
        return false;
      }
      // The slot frees once that connection has closed; until then the
      // server holds one more than its bound.
      evict = std::move(idle_.begin()->second);
      // Erased here so that the callback cannot be picked twice; a later Busy with its mark finds
      // nothing.
      idle_.erase(idle_.begin());
    }
    ++count;
    ++open_;
  }
  // Both steps run after the lock is released: assigning over a ticket that holds a slot calls
  // leave, which locks mu_ itself.
  if (evict) evict();
  ticket = Ticket(shared_from_this(), address);
  return true;
}

uint64_t Limits::Idle(std::function<void()> close) {
  std::lock_guard lock(mu_);
  const uint64_t mark = nextMark_++;
  idle_.emplace(mark, std::move(close));
  return mark;
}

void Limits::Busy(uint64_t mark) {
  std::function<void()> dropped;  // destroyed outside the lock
  std::lock_guard lock(mu_);
  if (auto it = idle_.find(mark); it != idle_.end()) {
    dropped = std::move(it->second);
    idle_.erase(it);
  }
}

void Limits::leave(const std::string& address) {
  std::lock_guard lock(mu_);
  --open_;
  auto it = byAddress_.find(address);
  if (it != byAddress_.end() && --it->second == 0) byAddress_.erase(it);
}

size_t Limits::OpenConnections() const {
  std::lock_guard lock(mu_);
  return open_;
}

bool Limits::BodyReservation::GrowTo(uint64_t bytes, bool head) {
  if (bytes <= held_) return true;
  // Only the difference is charged: growing from 100 to 300 bytes adds 200 to the counts.
  const uint64_t more = bytes - held_;
  std::lock_guard lock(limits_.mu_);
  if (limits_.bodyHeld_ + more > limits_.bodyBytes_) return false;
  if (head && limits_.headHeld_ + more > limits_.bodyBytes_ / 4) return false;
  uint64_t& mine = limits_.heldByAddress_[address_];
  if (mine + more > limits_.bytesPerAddress_) {
    if (mine == 0) limits_.heldByAddress_.erase(address_);
    return false;
  }
  mine += more;
  limits_.bodyHeld_ += more;
  if (head) {
    limits_.headHeld_ += more;
    headHeld_ += more;
  }
  held_ = bytes;
  return true;
}

void Limits::BodyReservation::Reset() {
  if (held_ == 0) return;
  std::lock_guard lock(limits_.mu_);
  limits_.bodyHeld_ -= held_;
  limits_.headHeld_ -= headHeld_;
  headHeld_ = 0;
  if (auto it = limits_.heldByAddress_.find(address_); it != limits_.heldByAddress_.end()) {
    it->second -= held_;
    if (it->second == 0) limits_.heldByAddress_.erase(it);
  }
  held_ = 0;
}

void Limits::BodyReservation::MoveTo(const std::string& address) {
  if (address == address_) return;
  std::lock_guard lock(limits_.mu_);
  if (held_ > 0) {
    if (auto it = limits_.heldByAddress_.find(address_); it != limits_.heldByAddress_.end()) {
      it->second -= held_;
      if (it->second == 0) limits_.heldByAddress_.erase(it);
    }
    // The totals stay as they are, since the bytes only change owner.
    limits_.heldByAddress_[address] += held_;
  }
  address_ = address;
}

}  // namespace platform::http
