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
  {
    std::lock_guard lock(mu_);
    if (open_ >= total_) return false;
    auto& count = byAddress_[address];
    if (count >= perAddress_) return false;
    ++count;
    ++open_;
  }
  ticket = Ticket(shared_from_this(), address);
  return true;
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

bool Limits::BodyReservation::GrowTo(uint64_t bytes) {
  if (bytes <= held_) return true;
  const uint64_t more = bytes - held_;
  const uint64_t before = limits_.bodyHeld_.fetch_add(more, std::memory_order_relaxed);
  if (before + more > limits_.bodyBytes_) {
    limits_.bodyHeld_.fetch_sub(more, std::memory_order_relaxed);
    return false;
  }
  held_ = bytes;
  return true;
}

void Limits::BodyReservation::Reset() {
  if (held_ == 0) return;
  limits_.bodyHeld_.fetch_sub(held_, std::memory_order_relaxed);
  held_ = 0;
}

}  // namespace platform::http
