/*
 * Feeds hand-written multipart bodies to the form parser and checks either the content of the part
 * named "file" or the exact error text. Each row of the table builds a Request, which must count
 * as a multipart form even when its boundary is missing or its body is broken; only then is the
 * field looked up.
 */
#include "platform/http/multipart.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::http::Request;

Request upload(std::string contentType, std::string body) {
  Request r;
  r.method = "POST";
  r.headers.Set("Content-Type", contentType);
  r.body = std::move(body);
  return r;
}

TEST(Multipart, FindsTheNamedPart) {
  struct Case {
    const char* name;
    std::string contentType;
    std::string body;
    std::string file;  // empty: no file expected
    std::string failure;
  };
  // The wanted part comes second and spells its header in lower case. Its content keeps one
  // closing CRLF, because the CRLF right before a delimiter belongs to the delimiter.
  const std::string parts =
      "--b1\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
      "--b1\r\ncontent-disposition: form-data; name=\"file\"; filename=\"t.csv\"\r\nContent-Type: text/csv\r\n\r\n"
      "a,b\r\n1,2\r\n\r\n--b1--\r\n";
  const Case cases[] = {
      {"plain boundary", "multipart/form-data; boundary=b1", parts, "a,b\r\n1,2\r\n", ""},
      {"quoted boundary, any case", "Multipart/Form-Data; BOUNDARY=\"b1\"", parts, "a,b\r\n1,2\r\n", ""},
      {"no boundary", "multipart/form-data", parts, "", "multipart body without a boundary"},
      {"no such part", "multipart/form-data; boundary=b1",
       "--b1\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nx\r\n--b1--\r\n", "",
       "the upload has no part named \"file\""},
      {"cut short", "multipart/form-data; boundary=b1",
       "--b1\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nx", "", "malformed multipart body"},
  };
  for (const auto& c : cases) {
    const Request r = upload(c.contentType, c.body);
    EXPECT_TRUE(platform::http::IsMultipartForm(r)) << c.name;
    // In the row that is cut short the named part does begin, but without a closing delimiter the
    // lookup fails rather than returning partial content.
    auto file = platform::http::MultipartField(r, "file");
    if (c.failure.empty()) {
      ASSERT_TRUE(file.has_value()) << c.name << ": " << file.error().text;
      EXPECT_EQ(*file, c.file) << c.name;
    } else {
      ASSERT_FALSE(file.has_value()) << c.name;
      EXPECT_EQ(file.error().text, c.failure) << c.name;
    }
  }
  EXPECT_FALSE(platform::http::IsMultipartForm(upload("text/csv", "a,b")));
}

}  // namespace
