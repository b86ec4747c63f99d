/*
 * Moves records in and out as CSV, edits single trades and dividends, and hands out a copy of the
 * database. An export loads its records, drops those of accounts not asked for where the route
 * takes that filter, and builds the whole file in memory before replying, so an error can still be
 * sent in its place. Edits read the id, then check the body, and only then call the service.
 * Import options are gathered from the query and the form before the import runs.
 */
#include "api/dataio_handlers.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "api/delete_handler.h"
#include "api/handler.h"
#include "api/import_reply.h"
#include "api/query.h"
#include "api/records.h"
#include "api/reply.h"
#include "api/trade_body.h"
#include "platform/csv/formula.h"
#include "platform/csv/writer.h"
#include "platform/http/form.h"
#include "platform/http/json_reply.h"
#include "platform/http/multipart.h"
#include "platform/http/reply.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/quote.h"
#include "platform/timetext/rfc3339.h"
#include "service/dataio.h"
#include "service/splits.h"
#include "service/import_profiles.h"
#include "service/trade_import.h"
#include "service/accounts.h"
#include "service/cash.h"
#include "service/trades.h"

namespace api {
namespace {

using platform::timetext::Time;

// Offset 0 makes the result UTC whatever the server's zone. Fields are padded with zeros, so 5
// March 2024, 07:08:09 gives "20240305-070809" and names sort by time; without withTime it stops
// at "20240305".
std::string compactDate(const Time& t, bool withTime) {
  const auto c = t.In(0).Wall();
  if (!withTime) return fmt::format("{:04}{:02}{:02}", c.year, c.month, c.day);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// Any type other than buy and sell comes out as "dividend", so a new trade type needs its own case
// here.
std::string_view typeWord(model::TradeType t) {
  switch (t) {
    case model::BuyType: return "buy";
    case model::SellType: return "sell";
    default: return "dividend";
  }
}

// The import's options from the query ("dry_run", "duplicates=keep",
// "mapping" as JSON, "profile" as an id) and a multipart field "mapping".
platform::Result<service::ImportOptions> importOptions(service::Service& svc, const Request& r) {
  service::ImportOptions out;
  auto form = platform::http::ParseUrlEncoded(r.rawQuery);
  if (!form) return out;
  out.dryRun = IsDryRun(r);
  const std::string duplicates = form->Get("duplicates");
  // Only the exact words pass. Leaving the parameter out has the same effect as "skip", since
  // keepDuplicates is set by "keep" alone.
  if (!duplicates.empty() && duplicates != "keep" && duplicates != "skip") {
    return platform::Invalid(fmt::format("duplicates must be keep or skip, not {}", platform::Quote(duplicates)),
                             "duplicates");
  }
  out.keepDuplicates = duplicates == "keep";
  out.account = form->Get("account");
  std::string mapping = form->Get("mapping");
  if (platform::http::IsMultipartForm(r)) {
    // A non-empty form field wins over the query's mapping; an empty one leaves the query's in
    // place.
    if (auto field = platform::http::MultipartField(r, "mapping"); field && !field->empty()) mapping = *field;
  }
  if (const std::string profile = form->Get("profile"); !profile.empty()) {
    int64_t id = 0;
    auto [p, ec] = std::from_chars(profile.data(), profile.data() + profile.size(), id);
    // Each test catches something else: ec a text that is no number or overflows int64_t, p a
    // number with a tail, and the last one zero and negative ids. "12abc" parses as 12 but stops
    // at the "a", so it is refused.
    if (ec != std::errc() || p != profile.data() + profile.size() || id <= 0) {
      return platform::Invalid(fmt::format("profile must be an id, not {}", platform::Quote(profile)), "profile");
    }
    auto saved = service::ImportProfileMapping(svc, id);
    if (!saved) return std::unexpected(std::move(saved.error()));
    out.mapping = std::move(*saved);
  }
  // Runs after the profile, so an explicit mapping replaces the profile's mapping whole rather
  // than merging with it. The profile is still loaded first, and a bad profile id fails the
  // request even when a mapping is given.
  if (!mapping.empty()) {
    auto read = service::ReadImportMapping(mapping);
    if (!read) return std::unexpected(std::move(read.error()));
    out.mapping = std::move(*read);
  }
  return out;
}

// Keeps the records of the accounts `?account=` names (repeatable; none:
// every one).
template <class Records>
platform::Status keepQueriedAccounts(service::Service& svc, const Request& r, Records& records) {
  // Filters the caller's list in place, so it has to run before anything is written from that
  // list.
  auto names = ReadAccounts(r.rawQuery);
  if (!names) return std::unexpected(std::move(names.error()));
  return service::KeepAccounts(svc, records, *names);
}

}  // namespace

std::string BackupFileName(const Time& now) { return "portfolio-" + compactDate(now, true) + ".db"; }

Handler ImportTradesHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto text = ImportFileOf(r, w);
    // Returns without writing a reply, because ImportFileOf was given w and has dealt with the
    // failure itself.
    if (!text) return;
    auto options = importOptions(*svc, r);
    if (!options) return Fail(w, options.error());
    // The import's result is passed on unopened, so success and failure both get their reply from
    // WriteImportReply.
    WriteImportReply(w, service::ImportTrades(*svc, *text, *options));
  };
}

Handler ExportTradesHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto trades = service::TradeRecords(*svc);
    if (!trades) return Fail(w, trades.error());
    if (auto kept = keepQueriedAccounts(*svc, r, *trades); !kept) return Fail(w, kept.error());
    // Names are looked up by trade id, so it does not matter that some trades were already
    // filtered out.
    auto accounts = service::RecordAccountNames(*svc);
    if (!accounts) return Fail(w, accounts.error());
    std::string out;
    // An estimate of 80 bytes a row: 100 trades reserve 64 + 8000 = 8064 bytes. Longer rows just
    // make the string grow.
    out.reserve(64 + trades->size() * 80);
    // These names and the values in the loop match by position alone, so a column must be added at
    // the same place in both.
    platform::csv::AppendRecord(out,
                                {"date", "type", "symbol", "shares", "price", "currency", "fee", "product", "account"});
    // Account names are free text as well and get the same guard as symbol and currency, which
    // keeps a spreadsheet from reading such a cell as a formula. Product is written as its number,
    // not as a word.
    for (const auto& t : *trades) {
      // Symbol and currency are the only free texts; the rest are numbers and words.
      platform::csv::AppendRecord(out, {CsvTime(t.Date), typeWord(t.Type), platform::csv::GuardFormula(t.Symbol),
                                        t.Shares.Text(), CsvNumber(t.Price),
                                        platform::csv::GuardFormula(t.CurrencyCode), CsvNumber(t.Fee),
                                        std::to_string(static_cast<int64_t>(t.Product)),
                                        platform::csv::GuardFormula(accounts->TradeAccount(t.ID))});
    }
    WriteCsvDownload(w, "trades", std::move(out));
  };
}

Handler ExportDividendsHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto dividends = service::DividendRecords(*svc);
    if (!dividends) return Fail(w, dividends.error());
    if (auto kept = keepQueriedAccounts(*svc, r, *dividends); !kept) return Fail(w, kept.error());
    auto accounts = service::RecordAccountNames(*svc);
    if (!accounts) return Fail(w, accounts.error());
    std::string out;
    platform::csv::AppendRecord(
        out, {"date", "type", "symbol", "amount", "tax", "taxrate", "net", "currency", "product", "account"});
    for (const auto& d : *dividends) {
      // The record wraps the dividend: the id used for the account lookup is on the outside, the
      // amounts are inside. The type is a fixed word, and net is the stored value, not worked out
      // here from amount and tax.
      platform::csv::AppendRecord(out, {CsvTime(d.Dividend.PaymentDate), "dividend",
                                        platform::csv::GuardFormula(d.Dividend.Symbol),
                                        CsvNumber(d.Dividend.Value), CsvNumber(d.Dividend.TaxAmount),
                                        CsvNumber(d.Dividend.TaxRate),
                                        CsvNumber(d.Dividend.NetValue),
                                        platform::csv::GuardFormula(d.Dividend.CurrencyCode),
                                        std::to_string(static_cast<int64_t>(d.Dividend.Product)),
                                        platform::csv::GuardFormula(accounts->DividendAccount(d.ID))});
    }
    WriteCsvDownload(w, "dividends", std::move(out));
  };
}

Handler ExportSplitsHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    // nullopt asks for the splits without narrowing them to one symbol. The request is not looked
    // at, so this export has no account filter.
    auto splits = service::Splits(*svc, std::nullopt);
    if (!splits) return Fail(w, splits.error());
    std::string out;
    platform::csv::AppendRecord(out, {"date", "type", "symbol", "from", "to"});
    for (const auto& s : *splits) {
      platform::csv::AppendRecord(out, {CsvTime(s.Date), "split", platform::csv::GuardFormula(s.Symbol),
                                        std::to_string(s.From), std::to_string(s.To)});
    }
    WriteCsvDownload(w, "splits", std::move(out));
  };
}

// The cash entries in the import's own columns: symbol stays empty, so the
// file goes back in as it came out.
Handler ExportCashHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    // Loads the entries unfiltered and narrows them afterwards, because the service call takes at
    // most one account while "?account=" may be repeated.
    auto entries = service::CashEntries(*svc, std::nullopt);
    if (!entries) return Fail(w, entries.error());
    if (auto kept = keepQueriedAccounts(*svc, r, *entries); !kept) return Fail(w, kept.error());
    auto accounts = service::RecordAccountNames(*svc);
    if (!accounts) return Fail(w, accounts.error());
    std::string out;
    platform::csv::AppendRecord(out, {"date", "type", "symbol", "amount", "currency", "account", "note"});
    for (const auto& e : *entries) {
      // The empty third value holds the symbol column's place; without it amount and all that
      // follows would shift one column to the left. The account is found by the entry's own
      // AccountID, where trades and dividends are looked up by record id.
      platform::csv::AppendRecord(out, {CsvTime(e.Date), std::string(model::CashTypeName(e.Type)), "",
                                        CsvNumber(e.Amount), platform::csv::GuardFormula(e.CurrencyCode),
                                        platform::csv::GuardFormula(accounts->names[e.AccountID]),
                                        platform::csv::GuardFormula(e.Note)});
    }
    WriteCsvDownload(w, "cash", std::move(out));
  };
}

Handler TradeRecordsHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto trades = service::TradeRecords(*svc);
    if (!trades) return Fail(w, trades.error());
    // Works on the list that is encoded next, so the reply holds only the accounts asked for.
    if (auto kept = keepQueriedAccounts(*svc, r, *trades); !kept) return Fail(w, kept.error());
    WriteEncoded(w, EncodeList(*trades, 160, WriteTradeRecord), "failed to encode trades: ");
  };
}

Handler DividendRecordsHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto dividends = service::DividendRecords(*svc);
    if (!dividends) return Fail(w, dividends.error());
    if (auto kept = keepQueriedAccounts(*svc, r, *dividends); !kept) return Fail(w, kept.error());
    WriteEncoded(w, EncodeList(*dividends, 192), "failed to encode dividends: ");
  };
}

Handler UpdateTradeHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    const auto id = ReadId(r, "trade");
    if (!id) return Fail(w, id.error());
    // The id is read before the body, so a bad id is reported first when both are wrong.
    auto req = CheckedTradeBody(*svc, r);
    if (!req) return Fail(w, req.error());
    auto trade = TradeOf(*svc, r, *req);
    if (!trade) return Fail(w, trade.error());
    auto rebuilt = service::UpdateTrade(*svc, *id, *trade);
    if (!rebuilt) return Fail(w, rebuilt.error());
    // The reply carries the position as rebuilt after the edit, so the caller need not fetch it
    // again.
    WritePositionUpdate(w, *rebuilt);
  };
}

Handler DeleteTradeHandler(std::shared_ptr<service::Service> svc) {
  return DeleteByIdHandler(std::move(svc), "trade", service::DeleteTrade);
}

Handler UpdateDividendHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    const auto id = ReadId(r, "dividend");
    if (!id) return Fail(w, id.error());
    // Dividends go through the same body check as trades and part ways only at DividendOf. No
    // position comes back from the update, so the reply is a plain success.
    auto req = CheckedTradeBody(*svc, r);
    if (!req) return Fail(w, req.error());
    auto dividend = DividendOf(*svc, r, *req);
    if (!dividend) return Fail(w, dividend.error());
    if (auto done = service::UpdateDividend(*svc, *id, *dividend); !done) return Fail(w, done.error());
    WriteSuccess(w);
  };
}

Handler DeleteDividendHandler(std::shared_ptr<service::Service> svc) {
  return DeleteByIdHandler(std::move(svc), "dividend", service::DeleteDividend);
}

Handler BackupHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    // An unset and an empty TMPDIR both fall back to /tmp; with "/var/tmp" the template becomes
    // "/var/tmp/portfolio-backup-XXXXXX".
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/portfolio-backup-XXXXXX";
    // mkstemp writes the chosen name over the X's in place, so path must be a writable buffer and
    // holds the real name only afterwards. It also creates the file, so no other process gets the
    // same name. The descriptor is not needed further, as the backup is written and read by path.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return Fail(w, platform::Error("failed to make a temporary file for the backup"));
    ::close(fd);
    // The copy is removed however the request ends.
    struct Remove {
      // Holds a reference, so path has to be declared before this guard. Locals are destroyed in
      // reverse order, which also closes the input stream below before the file is removed.
      const std::string& path;
      ~Remove() { std::remove(path.c_str()); }
    } remove{path};
    // Taken before the copy starts, so the download's name gives the time the backup began, not
    // when it ended.
    const Time now = Time::Now();
    if (auto done = service::BackupTo(*svc, path); !done) return Fail(w, done.error());
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set and no end-of-file bit, so it ends here
    // instead of being sent as an empty backup.
    if (!in.good() && !in.eof()) return Fail(w, platform::Error("failed to read the backup"));
    // The success reply is first touched once the bytes are in memory, so the failures above can
    // still answer with an error. The body is the whole file, so memory use grows with the
    // database.
    w.headers.Set("Content-Type", "application/vnd.sqlite3");
    w.headers.Set("Content-Disposition", "attachment; filename=\"" + BackupFileName(now) + "\"");
    w.WriteHeader(200);
    w.body = std::move(bytes);
  };
}

}  // namespace api
