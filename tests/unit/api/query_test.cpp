// The query readers every route shares: the spellings each takes and what
// it says about a bad one.
#include "api/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/writer.h"

namespace {

// Feeds the shared readers good and bad text and checks the value read or the exact failure. A
// reader is given the parameter's name along with its text, and the name comes back at the start
// of the message and in the error's field. Times are compared through their JSON form, which shows
// the offset as well as the instant.
TEST(QueryReaders, Time) {
  struct Case {
    const char* text;
    const char* want;  // RFC 3339 of the time read, or the failure text
    bool ok;
  };
  const std::vector<Case> cases = {
      {"2024-05-01", "2024-05-01T00:00:00Z", true},
      {"2024-05-01T12:00:00Z", "2024-05-01T12:00:00Z", true},
      {"2024-05-01T12:00:00+02:00", "2024-05-01T12:00:00+02:00", true},
      // An unescaped '+' arrives as a space.
      {"2024-05-01T12:00:00 02:00", "2024-05-01T12:00:00+02:00", true},
      {"2024-13-01",
       "date must be an RFC 3339 time, such as 2024-05-01T12:00:00Z, or a date, such as 2024-05-01, "
       "not \"2024-13-01\"",
       false},
      {"yesterday",
       "date must be an RFC 3339 time, such as 2024-05-01T12:00:00Z, or a date, such as 2024-05-01, "
       "not \"yesterday\"",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = api::ReadTime("date", c.text);
    // Fatal on a mismatch, since the branches below read the value or the error on the strength of
    // c.ok.
    ASSERT_EQ(t.has_value(), c.ok);
    if (c.ok) {
      auto text = platform::json::Encode(*t);
      ASSERT_TRUE(text.has_value());
      // Encode puts the time in quotes and ends it with a newline, so the wanted text is wrapped
      // the same way.
      EXPECT_EQ(*text, "\"" + std::string(c.want) + "\"\n");
    } else {
      EXPECT_EQ(t.error().text, c.want);
      EXPECT_EQ(t.error().kind, platform::ErrorKind::InvalidInput);
      EXPECT_EQ(t.error().field, "date");
    }
  }
}

TEST(QueryReaders, MethodYearAndId) {
  EXPECT_EQ(api::ReadMethod("method", "fifo").value(), service::CostMethod::FIFO);
  // Method names are matched by case: fifo is read, FIFO is refused and quoted back as it was
  // sent.
  EXPECT_EQ(api::ReadMethod("method", "FIFO").error().text, "unknown method \"FIFO\": want \"average\" or \"fifo\"");
  EXPECT_EQ(api::ReadYear("year", "2024").value(), 2024);
  EXPECT_EQ(api::ReadYear("year", "24").error().text, "year must be a four-digit year, not \"24\"");

  struct Case {
    const char* path;
    // Zero can mark a refusal because zero is itself no valid id, as the second path shows.
    int64_t want;  // 0: refused
  };
  // The last id has 19 digits and would still fit an int64_t, so the limit on ids is tighter than
  // the type's own range.
  for (const Case& c : std::vector<Case>{{"/trade/7", 7},
                                         {"/trade/0", 0},
                                         {"/trade/-1", 0},
                                         {"/trade/abc", 0},
                                         {"/trade/1234567890123456789", 0}}) {
    SCOPED_TRACE(c.path);
    platform::http::Request r;
    r.path = c.path;
    auto id = api::ReadId(r, "trade");
    if (c.want != 0) {
      EXPECT_EQ(id.value(), c.want);
    } else {
      ASSERT_FALSE(id.has_value());
      EXPECT_EQ(id.error().kind, platform::ErrorKind::InvalidInput);
      EXPECT_TRUE(id.error().text.starts_with("invalid trade id ")) << id.error().text;
    }
  }
}

TEST(QueryReaders, EmptyValueIsAbsent) {
  // The first date is empty and is passed over for the second, so a repeated key gives its first
  // value that is not empty.
  auto form = api::ReadQuery("date=&date=2024-01-01&step=");
  ASSERT_TRUE(form.has_value());
  EXPECT_EQ(api::Param(*form, "date").value_or("(none)"), "2024-01-01");
  EXPECT_FALSE(api::Param(*form, "step").has_value());
  // A broken escape fails the whole query at this step, before a parameter can be looked up.
  EXPECT_EQ(api::ReadQuery("a=%zz").error().kind, platform::ErrorKind::InvalidInput);
}

}  // namespace
