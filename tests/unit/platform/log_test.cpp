/*
 * Checks the logger by reading what really arrives on the process's standard streams. Capture
 * swaps a stream's descriptor for a pipe, the test logs, and Finish restores the stream and hands
 * back the text, which is then split into lines and stripped of timestamps. The fatal exit runs in
 * a child process, and EscapeControl and Timestamp are checked directly as plain functions.
 */
#include "platform/log/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::logging::EscapeControl;

// Ends with the space that separates the stamp from the message, so a match's suffix is exactly
// the message.
const std::regex kStamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");

// Sends one standard stream (fd 1 or 2) into a pipe for the fixture's life
// and collects what was written there.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd) {
    // Empties stdio's buffers first; text buffered before the swap would otherwise end up in the
    // pipe.
    std::fflush(nullptr);
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    saved_ = dup(fd_);
    dup2(p[1], fd_);
    // Leaves fd_ as the only write end in this process, so that restoring the stream later closes
    // the pipe and the reader sees its end.
    close(p[1]);
    // Reads while the test is still writing, since a pipe holds only a limited amount and a large
    // log would block its writer. The thread starts in the constructor body, when text_ is already
    // constructed.
    reader_ = std::thread([this, in = p[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = read(in, buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(n));
      close(in);
    });
  }
  // Restores the stream and returns everything written meanwhile.
  std::string Finish() {
    // The order matters: flush into the pipe, put the old stream back, which closes the last write
    // end, then join. Only after the join may text_ be read. Call this once per Capture, because
    // destroying a thread that was not joined ends the program.
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    reader_.join();
    return text_;
  }

 private:
  int fd_;
  int saved_ = -1;
  std::thread reader_;
  std::string text_;
};

// A line feed at the very end adds no empty entry, but a doubled one does, so surplus line feeds
// show up in the count.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Log, TimestampForm) {
  // 2021-02-03 04:05:06 UTC; read back through strftime in the local zone.
  const std::time_t t = 1612325106;
  std::tm tm{};
  ASSERT_NE(localtime_r(&t, &tm), nullptr);
  char want[64];
  ASSERT_GT(std::strftime(want, sizeof want, "%Y/%m/%d %H:%M:%S ", &tm), 0u);
  const std::string got = platform::logging::Timestamp(t);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(std::regex_match(got, kStamp)) << got;
}

// A message that already ends in a line feed gets no second one, and an empty message still
// produces a stamped line.
TEST(Log, WritesOneTimestampedLinePerMessage) {
  Capture err(STDERR_FILENO);
  platform::logging::Log("Incoming request: GET / from ");
  platform::logging::Log("ends with line feed\n");
  platform::logging::Log("");
  const auto got = lines(err.Finish());
  const std::vector<std::string> messages = {"Incoming request: GET / from ",
                                             "ends with line feed", ""};
  ASSERT_EQ(got.size(), messages.size());
  for (size_t i = 0; i < got.size(); ++i) {
    std::smatch m;
    // match_continuous ties the match to the start of the line, so a stamp further in does not
    // count.
    ASSERT_TRUE(std::regex_search(got[i], m, kStamp, std::regex_constants::match_continuous))
        << got[i];
    EXPECT_EQ(m.suffix().str(), messages[i]);
  }
}

// Only the suffix after each line's timestamp.
std::vector<std::string> messagesOf(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& line : lines(text)) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, kStamp, std::regex_constants::match_continuous)) << line;
    out.push_back(m.suffix().str());
  }
  return out;
}

// A hold covers only the thread that made it. The other thread is joined inside the scope, so its
// line must come out before both held ones.
TEST(Log, HeldLinesGoOutWhenTheHoldEnds) {
  Capture err(STDERR_FILENO);
  {
    platform::logging::HeldLines held;
    platform::logging::Log("first held");
    platform::logging::Log("second held");
    // Another thread's lines are not held.
    std::thread([] { platform::logging::Log("other thread"); }).join();
  }
  platform::logging::Log("after");
  EXPECT_EQ(messagesOf(err.Finish()),
            (std::vector<std::string>{"other thread", "first held", "second held", "after"}));
}

// Discard drops what is held but does not end the hold: "kept" is held afresh and goes out when
// the scope closes.
TEST(Log, DiscardDropsTheLinesHeldSoFar) {
  Capture err(STDERR_FILENO);
  {
    platform::logging::HeldLines held;
    platform::logging::Log("dropped");
    held.Discard();
    platform::logging::Log("kept");
  }
  {
    platform::logging::HeldLines held;
    platform::logging::Log("dropped too");
    held.Discard();
  }
  platform::logging::Log("not held");
  EXPECT_EQ(messagesOf(err.Finish()), (std::vector<std::string>{"kept", "not held"}));
}

TEST(Log, LinesFromThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 50;
  Capture err(STDERR_FILENO);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Longer than a pipe's atomic write size, so a line split into
      // several writes would show.
      const std::string message(10000, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) platform::logging::Log(message);
    });
  }
  for (auto& th : threads) th.join();
  const auto got = lines(err.Finish());
  ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& line : got) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, kStamp, std::regex_constants::match_continuous));
    const std::string body = m.suffix().str();
    ASSERT_EQ(body.size(), 10000u);
    // Each thread logs a single repeated letter, so a second letter in a line means that two
    // messages were mixed.
    EXPECT_EQ(body.find_first_not_of(body[0]), std::string::npos);
  }
}

TEST(Log, StdoutWritesLinesAndRawText) {
  Capture out(STDOUT_FILENO);
  platform::logging::Stdout("Tables ready");
  platform::logging::StdoutRaw("no line feed");
  platform::logging::Stdout("");
  EXPECT_EQ(out.Finish(), "Tables ready\nno line feed\n");
}

TEST(LogDeathTest, FatalLogsAndExitsWithoutCleanup) {
  // The threadsafe style runs the test binary anew for the child instead of only forking a process
  // that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] { (void)!write(STDERR_FILENO, "cleanup ran\n", 12); });
        platform::logging::Fatal("Error loading .env file");
      },
      testing::ExitedWithCode(1),
      "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Error loading \\.env file\n$");
}

TEST(EscapeControl, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/trades", "/trades"},
      {"", ""},
      {"/a\nb", "/a\\nb"},
      {"\r\n\t", "\\r\\n\\t"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[31m", "\\x1b[31m"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash \"quote\" 100%", "back\\slash \"quote\" 100%"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0"},
      {"nel\xC2\x85" "csi\xC2\x9B", "nel\\u0085csi\\u009b"},
      {"bad\xFF\xC3", "bad\\xff\\xc3"},
      {"\xE2\x82", "\\xe2\\x82"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(testing::PrintToString(in));
    const std::string got = EscapeControl(in);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.find('\n'), std::string::npos);
  }
}

}  // namespace
