// What all connections together may hold: how many are open, per client
// address and in all, and how many request bytes (heads and bodies) they
// buffer, in all and per client address. A flood of connections or of large
// requests is turned away before it costs memory, and a full server makes
// room by closing its longest-idle connection.
// Internal to the server; safe to use from every thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform::http {

class Limits : public std::enable_shared_from_this<Limits> {
 public:
  // `bytesPerAddress` 0: an address may hold all `bodyBytes`.
  Limits(size_t perAddress, size_t total, uint64_t bodyBytes, uint64_t bytesPerAddress = 0)
      : perAddress_(perAddress), total_(total), bodyBytes_(bodyBytes),
        bytesPerAddress_(bytesPerAddress == 0 ? bodyBytes : bytesPerAddress) {}

  // One admitted connection; its slot is given back when the ticket ends.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(std::shared_ptr<Limits> limits, std::string address)
        : limits_(std::move(limits)), address_(std::move(address)) {}
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket();
    const std::string& Address() const { return address_; }

   private:
    std::shared_ptr<Limits> limits_;
    std::string address_;
  };

  // A ticket for a new connection from `address` (the client's address
  // without its port), or none (false) when the address has as many
  // connections as it may. When the server has as many as it may, the
  // connection idle the longest is told to close and the new one is
  // admitted; with none idle, it is refused.
  [[nodiscard]] bool Admit(const std::string& address, Ticket& ticket);

  // A connection waiting for a request head, which Admit may close to make
  // room: `close` is called at most once, from Admit's thread, and must only
  // hand the closing to the connection's own thread. Returns a mark for Busy.
  [[nodiscard]] uint64_t Idle(std::function<void()> close);
  // The connection of `mark` is no longer idle; an unknown mark is ignored.
  void Busy(uint64_t mark);

  // Request bytes a connection holds; given back when it ends or by Reset.
  class BodyReservation {
   public:
    explicit BodyReservation(Limits& limits, std::string address = {})
        : limits_(limits), address_(std::move(address)) {}
    ~BodyReservation() { Reset(); }
    BodyReservation(const BodyReservation&) = delete;
    BodyReservation& operator=(const BodyReservation&) = delete;
    // Raises this reservation to `bytes` in all; false (and unchanged) when
    // that would take all connections, or those of this address, past
    // their bound. Bytes of a request head (`head`) also count against a
    // quarter of the bound for all heads, so that unfinished heads never
    // leave too little for the bodies of requests that are whole.
    [[nodiscard]] bool GrowTo(uint64_t bytes, bool head = false);
    void Reset();
    // Counts what this reservation holds, and will hold, for `address`
    // from now on: the client a trusted proxy named, once the head is read.
    void MoveTo(const std::string& address);

   private:
    Limits& limits_;
    std::string address_;
    uint64_t held_ = 0;
    uint64_t headHeld_ = 0;  // of held_
  };

  size_t OpenConnections() const;

 private:
  void leave(const std::string& address);

  const size_t perAddress_;
  const size_t total_;
  const uint64_t bodyBytes_;
  const uint64_t bytesPerAddress_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, size_t> byAddress_;  // under mu_
  size_t open_ = 0;                                    // under mu_
  uint64_t bodyHeld_ = 0;                              // under mu_
  uint64_t headHeld_ = 0;                              // under mu_, of bodyHeld_
  std::unordered_map<std::string, uint64_t> heldByAddress_;  // under mu_
  std::map<uint64_t, std::function<void()>> idle_;     // under mu_, oldest first
  uint64_t nextMark_ = 1;                              // under mu_
};

}  // namespace platform::http
