/*
 * Holds the steps file imports and exports have in common. An import calls ImportFileOf first and
 * must stop without writing when it returns nothing, as the error reply is already in place; the
 * service's outcome then goes to WriteImportReply. An export builds its rows with CsvTime and
 * CsvNumber and hands the finished text to WriteCsvDownload.
 */
#include "api/import_reply.h"

#include <fmt/format.h>

#include "api/records.h"
#include "api/reply.h"
#include "platform/ascii.h"
#include "platform/http/form.h"
#include "platform/http/json_reply.h"
#include "platform/http/multipart.h"
#include "platform/http/reply.h"
#include "platform/json/writer.h"
#include "platform/timetext/rfc3339.h"

namespace api {
namespace {

using platform::http::Error;
using platform::timetext::Time;

// Drops the parameters and any spaces before them, and lowers the case: "Text/CSV ; charset=utf-8"
// becomes "text/csv". Without a ';' the whole text is kept.
std::string mediaType(std::string_view contentType) {
  std::string type = platform::ascii::ToLower(contentType.substr(0, contentType.find(';')));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  return type;
}

// Media types taken as a CSV body; anything else but multipart is refused.
bool csvType(std::string_view contentType) {
  const std::string type = mediaType(contentType);
  // An empty type is what a request without Content-Type comes to.
  return type.empty() || type == "text/csv" || type == "text/plain" || type == "application/csv" ||
         type == "text/tab-separated-values" || type == "application/vnd.ms-excel" ||
         type == "application/octet-stream";
}

// Media types of the XML form some files come in.
bool xmlType(std::string_view contentType) {
  const std::string type = mediaType(contentType);
  return type == "text/xml" || type == "application/xml";
}

}  // namespace

std::optional<std::string> ImportFileOf(const platform::http::Request& r, platform::http::Response& w,
                                        std::string_view accepted) {
  // Size and media type are the transport's matters, with statuses of
  // their own rather than a failure kind.
  if (r.body.size() > kMaxImportBytes) {
    // A body of exactly 10 MiB still passes. The size is that of the whole body, so for a
    // multipart upload its boundaries and part headers count too. The number in the text must
    // follow kMaxImportBytes.
    Error(w, "the file is larger than the 10 MiB an import takes", 413);
    return std::nullopt;
  }
  // Has to come before the media type check, which would refuse multipart/form-data with 415.
  if (platform::http::IsMultipartForm(r)) {
    auto file = platform::http::MultipartField(r, "file");
    if (!file) {
      Fail(w, platform::Invalid("cannot read the upload: " + file.error().text, "file"));
      return std::nullopt;
    }
    return std::move(*file);
  }
  const std::string_view type = r.headers.Get("Content-Type").value_or("");
  // XML is let through whenever `accepted` is anything but exactly "text/csv"; the list is not
  // searched for an XML type.
  if (!csvType(type) && !(accepted != "text/csv" && xmlType(type))) {
    Error(w, fmt::format("send the file as {} or as the field \"file\" of multipart/form-data", accepted), 415);
    return std::nullopt;
  }
  return r.body;
}

bool IsDryRun(const platform::http::Request& r) {
  auto form = platform::http::ParseUrlEncoded(r.rawQuery);
  if (!form) return false;
  const std::string v = form->Get("dry_run");
  // The match is exact and case-sensitive: "TRUE" or "on" does not make a dry run.
  return v == "1" || v == "true" || v == "yes";
}

void WriteImportReply(platform::http::Response& w, const service::Result<service::ImportOutcome>& outcome) {
  if (!outcome) return Fail(w, outcome.error());
  const service::ImportReport& report = outcome->report;
  // Errors come first: a report with errors is 400 and is still sent as the body, so the client
  // sees which rows failed. Without errors, 200 means that nothing was stored, as after a dry run.
  const int status = !report.Errors.empty() ? 400 : outcome->stored ? 201 : 200;
  auto text = EncodeRecord(report);
  if (!text) return Fail(w, platform::Error("failed to encode the import report: " + text.error().text));
  platform::http::WriteReply(w, status, *text);
}

void WriteCsvDownload(platform::http::Response& w, std::string_view what, std::string csv) {
  // The date is taken at offset 0, so near midnight the file name can differ from the local day.
  const auto today = Time::Now().In(0).Wall();
  w.headers.Set("Content-Type", "text/csv; charset=utf-8");
  w.headers.Set("Content-Disposition", fmt::format("attachment; filename=\"{}-{:04}{:02}{:02}.csv\"", what,
                                                   today.year, today.month, today.day));
  w.WriteHeader(200);
  w.body = std::move(csv);
}

std::string CsvNumber(double v) {
  platform::json::Writer w;
  w.Number(v);
  auto text = std::move(w).Finish();
  if (!text) return "";
  // Finish puts one closing character after the value, which must not end up in the cell. A number
  // the writer refuses has already given an empty cell.
  text->pop_back();
  return *text;
}

std::string CsvTime(const Time& t) {
  const auto wall = t.Wall();
  // Checked before writing, because the buffer below is sized for times RFC 3339 can express.
  if (!platform::timetext::CheckRfc3339(wall, t.Offset())) return "";
  char text[platform::timetext::kRfc3339MaxSize];
  return std::string(text, platform::timetext::WriteRfc3339(text, wall, t.Offset()));
}

}  // namespace api
