// The HTTP side every file import and CSV export shares: taking the file
// from the request, the report reply, and the download reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/http/message.h"
#include "platform/timetext/time.h"
#include "service/dataio.h"
#include "service/trade_import.h"

namespace api {

// Largest file an import reads.
inline constexpr size_t kMaxImportBytes = 10u << 20;

// The file of an import: the body (a CSV media type, or none) or the field
// "file" of a multipart/form-data upload. On a body too large (413), an
// unreadable upload (400) or another media type (415) the error reply is
// written and nothing is returned. `accepted` names the forms for the 415.
std::optional<std::string> ImportFileOf(const platform::http::Request& r, platform::http::Response& w,
                                        std::string_view accepted = "text/csv");

// Whether the query asks only to check the file ("?dry_run=1", true, yes).
bool IsDryRun(const platform::http::Request& r);

// The reply to an import: the failure, or its report
// {"Rows","Imported","Errors":[{"Row","Column","Message"}],"Warnings":[{"Row","Message"}]}
// (with "MoreErrors" and "MoreWarnings" when the report was cut), 400 when
// it has errors, 201 when its rows were stored, else 200.
void WriteImportReply(platform::http::Response& w, const service::Result<service::ImportOutcome>& outcome);

// `csv` as a download named after `what` and today's date ("prices-20240603.csv").
void WriteCsvDownload(platform::http::Response& w, std::string_view what, std::string csv);

// Cell texts the exports write and the imports read back: a number in the
// JSON replies' shortest round-trip form, a time in RFC 3339 with its own
// offset (empty when it has none).
std::string CsvNumber(double v);
std::string CsvTime(const platform::timetext::Time& t);

}  // namespace api
