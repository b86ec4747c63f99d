// What all connections together may hold: how many are open, per client
// address and in all, and how many request body bytes they buffer. A flood
// of connections or of large bodies is turned away before it costs memory.
// Internal to the server; safe to use from every thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform::http {

class Limits : public std::enable_shared_from_this<Limits> {
 public:
  Limits(size_t perAddress, size_t total, uint64_t bodyBytes)
      : perAddress_(perAddress), total_(total), bodyBytes_(bodyBytes) {}

  // One admitted connection; its slot is given back when the ticket ends.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(std::shared_ptr<Limits> limits, std::string address)
        : limits_(std::move(limits)), address_(std::move(address)) {}
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket();

   private:
    std::shared_ptr<Limits> limits_;
    std::string address_;
  };

  // A ticket for a new connection from `address` (the client's address
  // without its port), or an empty one when the address or the server has
  // as many connections as it may.
  [[nodiscard]] bool Admit(const std::string& address, Ticket& ticket);

  // Body bytes a connection holds; given back when it ends or by Reset.
  class BodyReservation {
   public:
    explicit BodyReservation(Limits& limits) : limits_(limits) {}
    ~BodyReservation() { Reset(); }
    BodyReservation(const BodyReservation&) = delete;
    BodyReservation& operator=(const BodyReservation&) = delete;
    // Raises this reservation to `bytes` in all; false (and unchanged) when
    // that would take all connections past the bound.
    [[nodiscard]] bool GrowTo(uint64_t bytes);
    void Reset();

   private:
    Limits& limits_;
    uint64_t held_ = 0;
  };

  size_t OpenConnections() const;

 private:
  void leave(const std::string& address);

  const size_t perAddress_;
  const size_t total_;
  const uint64_t bodyBytes_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, size_t> byAddress_;  // under mu_
  size_t open_ = 0;                                    // under mu_
  std::atomic<uint64_t> bodyHeld_{0};
};

}  // namespace platform::http
