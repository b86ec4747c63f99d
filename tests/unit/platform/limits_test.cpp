/*
 * Exercises the shared limits on open connections and on body bytes held in memory. Admit fills a
 * Ticket that occupies a place until it is replaced or destroyed, and a BodyReservation holds
 * bytes until it is reset or destroyed. Both draw on one Limits object, whose totals span all
 * addresses, so each test's steps depend on what earlier steps still hold.
 */
#include "platform/http/limits.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using platform::http::Limits;

// The limits are 2 per address and 3 in all. A refused Admit leaves its ticket free for another
// try, as held[2] and held[3] show.
TEST(LimitsTest, AdmitsPerAddressAndInAllAndGivesPlacesBack) {
  auto limits = std::make_shared<Limits>(2, 3, 100);
  std::vector<Limits::Ticket> held(5);
  EXPECT_TRUE(limits->Admit("10.0.0.1", held[0]));
  EXPECT_TRUE(limits->Admit("10.0.0.1", held[1]));
  EXPECT_FALSE(limits->Admit("10.0.0.1", held[2]));  // its address is full
  EXPECT_TRUE(limits->Admit("10.0.0.2", held[2]));
  EXPECT_FALSE(limits->Admit("10.0.0.3", held[3]));  // the server is full
  EXPECT_EQ(limits->OpenConnections(), 3u);
  held[0] = Limits::Ticket();  // one of 10.0.0.1's goes
  EXPECT_EQ(limits->OpenConnections(), 2u);
  EXPECT_TRUE(limits->Admit("10.0.0.3", held[3]));
  // This address holds only one place now, but the server is back at 3, so the total refuses it.
  EXPECT_FALSE(limits->Admit("10.0.0.1", held[4]));
  held.clear();
  EXPECT_EQ(limits->OpenConnections(), 0u);
  Limits::Ticket again;
  EXPECT_TRUE(limits->Admit("10.0.0.1", again));
}

// GrowTo names the new total of a reservation, not an increment. With 60 held by the first, the
// second may reach 40 but not 41, and a refusal leaves the held amount as it was.
TEST(LimitsTest, BodyBytesAreBoundedAcrossConnections) {
  auto limits = std::make_shared<Limits>(10, 10, 100);
  Limits::BodyReservation a(*limits);
  Limits::BodyReservation b(*limits);
  EXPECT_TRUE(a.GrowTo(60));
  EXPECT_TRUE(a.GrowTo(30));  // never shrinks by growing
  EXPECT_FALSE(b.GrowTo(41));
  EXPECT_TRUE(b.GrowTo(40));
  EXPECT_FALSE(a.GrowTo(61));
  a.Reset();
  EXPECT_TRUE(b.GrowTo(100));
  {
    Limits::BodyReservation c(*limits);
    EXPECT_FALSE(c.GrowTo(1));
    b.Reset();
    EXPECT_TRUE(c.GrowTo(100));
  }  // c's bytes go back when it ends
  EXPECT_TRUE(a.GrowTo(100));
}

TEST(LimitsTest, EachAddressHoldsAtMostItsShareOfTheBodyBytes) {
  auto limits = std::make_shared<Limits>(10, 10, 100, 40);
  Limits::BodyReservation a1(*limits, "10.0.0.1");
  Limits::BodyReservation a2(*limits, "10.0.0.1");
  Limits::BodyReservation b(*limits, "10.0.0.2");
  Limits::BodyReservation c(*limits, "10.0.0.3");
  EXPECT_TRUE(a1.GrowTo(30));
  EXPECT_FALSE(a2.GrowTo(11));  // 10.0.0.1 would hold 41
  EXPECT_TRUE(a2.GrowTo(10));
  EXPECT_TRUE(b.GrowTo(40));
  EXPECT_FALSE(c.GrowTo(21));  // all would hold 101
  EXPECT_TRUE(c.GrowTo(20));
  a1.Reset();
  EXPECT_TRUE(a2.GrowTo(40));
  // Refused on both counts: 41 is over the share of 40, and the total would be 101.
  EXPECT_FALSE(b.GrowTo(41));
}

TEST(LimitsTest, AReservationMovesToTheClientAProxyNamed) {
  auto limits = std::make_shared<Limits>(10, 10, 100, 40);
  Limits::BodyReservation stranger(*limits, "10.0.0.1");
  Limits::BodyReservation owner(*limits, "10.0.0.1");
  EXPECT_TRUE(stranger.GrowTo(40));
  EXPECT_FALSE(owner.GrowTo(10));  // the proxy's share is used up
  owner.MoveTo("203.0.113.7");
  EXPECT_TRUE(owner.GrowTo(30));
  // The bytes leave the old address's share but stay in the overall total: 30 + 40 are still held,
  // so the third reservation gets 30 and not 31.
  stranger.MoveTo("198.51.100.1");  // its 40 go along
  Limits::BodyReservation third(*limits, "10.0.0.1");
  EXPECT_TRUE(third.GrowTo(30));  // all would hold 100
  EXPECT_FALSE(third.GrowTo(31));
}

// The second argument marks head bytes, which together may use 25 of the 100. After 20, another 6
// would make 26 and is refused, though plenty of room is left for bodies.
TEST(LimitsTest, HeadsHoldAtMostAQuarterOfTheBytes) {
  auto limits = std::make_shared<Limits>(10, 10, 100);
  Limits::BodyReservation a(*limits, "10.0.0.1");
  Limits::BodyReservation b(*limits, "10.0.0.2");
  EXPECT_TRUE(a.GrowTo(20, true));
  EXPECT_FALSE(b.GrowTo(6, true));
  EXPECT_TRUE(b.GrowTo(80));  // a body may take the rest
  a.Reset();
  b.Reset();
  EXPECT_TRUE(b.GrowTo(25, true));
}

// Idle registers a callback that closes the connection and returns an id for Busy to withdraw it.
// Candidates are taken in the order they went idle: once the first registered is busy again,
// callback 0 is the oldest, then 2.
TEST(LimitsTest, AFullServerClosesItsLongestIdleConnection) {
  auto limits = std::make_shared<Limits>(2, 3, 100);
  std::vector<Limits::Ticket> held(6);
  std::vector<int> closed;
  ASSERT_TRUE(limits->Admit("10.0.0.1", held[0]));
  ASSERT_TRUE(limits->Admit("10.0.0.2", held[1]));
  ASSERT_TRUE(limits->Admit("10.0.0.3", held[2]));
  const uint64_t second = limits->Idle([&] { closed.push_back(1); });
  const uint64_t first = limits->Idle([&] { closed.push_back(0); });
  limits->Busy(second);  // busy again: no longer a candidate
  const uint64_t third = limits->Idle([&] { closed.push_back(2); });
  EXPECT_TRUE(limits->Admit("10.0.0.4", held[3]));
  EXPECT_EQ(closed, std::vector<int>{0});
  limits->Busy(first);  // closed already: ignored
  EXPECT_TRUE(limits->Admit("10.0.0.5", held[4]));
  EXPECT_EQ(closed, (std::vector<int>{0, 2}));
  // Nobody idle: refused. A full address is refused without closing anyone.
  EXPECT_FALSE(limits->Admit("10.0.0.6", held[5]));
  (void)limits->Idle([&] { closed.push_back(3); });
  ASSERT_TRUE(limits->Admit("10.0.0.1", held[5]));  // its second one
  Limits::Ticket third1;
  EXPECT_FALSE(limits->Admit("10.0.0.1", third1));
  EXPECT_EQ(closed, (std::vector<int>{0, 2, 3}));
  (void)third;
}

}  // namespace
