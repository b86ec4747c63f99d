#include "platform/http/limits.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using platform::http::Limits;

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
  EXPECT_FALSE(limits->Admit("10.0.0.1", held[4]));
  held.clear();
  EXPECT_EQ(limits->OpenConnections(), 0u);
  Limits::Ticket again;
  EXPECT_TRUE(limits->Admit("10.0.0.1", again));
}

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

}  // namespace
