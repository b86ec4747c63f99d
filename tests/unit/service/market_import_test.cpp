/*
 * Checks how the text of a price or rate file becomes a plan: the records to store and a report of
 * rows, errors and warnings. The helpers build an import context from a few known symbols or
 * currencies and call the planner. Reports are flattened to text, one problem per line with its
 * row, so that wording and order are compared in one go. In the cases here an error leaves the
 * plan without records, while a warning alone does not; row 1 is the header.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "service/price_import.h"
#include "service/rate_import.h"
#include "domain/reference_rates.h"

namespace {

using platform::timetext::Time;
using service::ImportReport;

// Midnight at offset zero, which is the instant a bare date in a file stands for.
Time day(int y, int m, int d) { return Time::FromCivil(y, m, d, 0, 0, 0, 0, 0); }

std::string errorsText(const ImportReport& r) {
  std::string out;
  for (const auto& e : r.Errors) out += std::to_string(e.Row) + " [" + e.Column + "] " + e.Message + "\n";
  return out;
}

std::string warningsText(const ImportReport& r) {
  std::string out;
  for (const auto& x : r.Warnings) out += std::to_string(x.Row) + " " + x.Message + "\n";
  return out;
}

// Symbols are matched exactly against SAP and AAPL; the second parameter plays the part of
// ?symbol.
service::PricePlan prices(std::string_view text, std::string symbol = "") {
  service::PriceImportContext ctx;
  ctx.symbol = std::move(symbol);
  ctx.hasCompany = [](std::string_view s) { return s == "SAP" || s == "AAPL"; };
  return service::PlanPriceImport(text, ctx);
}

service::RatePlan rates(std::string_view text, std::string base = "USD",
                        std::vector<std::string> held = {"USD", "EUR", "GBP", "JPY", "CHF"}) {
  service::RateImportContext ctx;
  ctx.base = std::move(base);
  // The lookup ignores case but returns the held spelling, so a file's gbp becomes GBP in the
  // records.
  ctx.currency = [held](std::string_view code) -> std::optional<std::string> {
    for (const auto& h : held) {
      if (platform::ascii::EqualsIgnoreCase(h, code)) return h;
    }
    return std::nullopt;
  };
  return service::PlanRateImport(text, ctx);
}

// Dates are dropped and a later record of the same code replaces an earlier one, so this suits
// plans of a single day.
std::map<std::string, double> byCode(const service::RatePlan& plan) {
  std::map<std::string, double> out;
  for (const auto& r : plan.records) out[r.Code] = r.Rate;
  return out;
}

// The quotient is compared, so the tolerance is relative: JPY at 0.0064 is held to as many digits
// as EUR at 1.08. The ASSERT lines leave only this helper, and the calling test goes on after a
// failure.
void expectNear(const std::map<std::string, double>& got, const std::map<std::string, double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [code, rate] : want) {
    ASSERT_TRUE(got.contains(code)) << code;
    // Six significant digits or better.
    EXPECT_NEAR(got.at(code) / rate, 1.0, 5e-7) << code << " " << got.at(code);
  }
}

TEST(PriceImport, FileForms) {
  struct Case {
    const char* name;
    const char* text;
    std::string symbol;
    std::vector<std::pair<std::string, double>> want;  // symbol, close, in file order
  };
  // In the semicolon file 1.180,50 reads as 1180.5, point for thousands and comma for decimals.
  // Where a download has both Close and Adj Close, the quoted close is taken, 180.5 and not 170.1.
  // An empty symbol cell falls back to the symbol given with the call, while a filled one keeps
  // its own.
  const Case cases[] = {
      {"long form", "date,symbol,close\n2024-06-03,SAP,180.5\n2024-06-04,AAPL,190\n", "",
       {{"SAP", 180.5}, {"AAPL", 190}}},
      {"quote download with ?symbol", "Date,Open,High,Low,Close,Adj Close,Volume\n"
                                      "2024-06-03,1,2,0.5,180.5,170.1,1000\n2024-06-04,1,2,0.5,181,171,1000\n",
       "SAP", {{"SAP", 180.5}, {"SAP", 181}}},
      {"aliases, semicolons, decimal commas", "Ticker;Trade Date;Price\nSAP;03.06.2024;1.180,50\n", "",
       {{"SAP", 1180.5}}},
      {"empty symbol cell takes ?symbol", "date,symbol,last\n2024-06-03,,5\n2024-06-03,AAPL,6\n", "SAP",
       {{"SAP", 5}, {"AAPL", 6}}},
      // Header names fold as the trade import's do: points and a part in
      // parentheses are left out.
      {"header names with notes and points", "Date (UTC),Close ($),Adj. Close\n2024-06-03,180.5,170\n", "SAP",
       {{"SAP", 180.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = prices(c.text, c.symbol);
    ASSERT_EQ(errorsText(plan.report), "");
    ASSERT_EQ(plan.records.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(plan.records[i].Symbol, c.want[i].first);
      EXPECT_EQ(plan.records[i].Price, c.want[i].second);
    }
    EXPECT_EQ(plan.report.Rows, static_cast<int64_t>(c.want.size()));
  }
  auto plan = prices("Date,Open,High,Low,Close,Adj Close,Volume\n2024-06-03,1,2,0.5,180.5,170.1,1000\n", "SAP");
  EXPECT_EQ(warningsText(plan.report), "1 column \"Adj Close\" is ignored: the close as quoted is used\n");
  EXPECT_TRUE(plan.records.front().Date.CompareInstant(day(2024, 6, 3)) == 0);
}

TEST(PriceImport, Errors) {
  struct Case {
    const char* name;
    const char* text;
    std::string symbol;
    const char* errors;
  };
  // A fault of the file as a whole, such as an unknown symbol given with the call, is reported
  // once on row 1, not again for each row. Row errors pile up: the last row lacks both date and
  // close and gets a line for each. Row 3 of that file is in order, since 2024/06/03 is an
  // accepted date, yet its record is dropped with the rest.
  const Case cases[] = {
      {"no symbol anywhere", "date,close\n2024-06-03,1\n", "",
       "1 [symbol] missing column symbol (or ticker): name the symbol of the file with ?symbol=S\n"},
      {"missing columns", "symbol,open\nSAP,1\n", "",
       "1 [date] missing column date (or time, tradedate)\n1 [close] missing column close (or price, last)\n"},
      {"adjusted close is no close", "date,symbol,adj close\n2024-06-03,SAP,1\n", "",
       "1 [close] missing column close (or price, last)\n"},
      {"unknown ?symbol once", "date,close\n2024-06-03,1\n2024-06-04,1\n", "XYZ",
       "1 [symbol] company with symbol \"XYZ\" not found\n"},
      {"row errors", "date,symbol,close\n"
                     "2024-06-03,XYZ,1\n"
                     "2024/06/03,SAP,1\n"
                     "2024-06-03,SAP,0\n"
                     "2024-06-03,SAP,\"1.234,5\"\n"
                     ",SAP,\n",
       "",
       "2 [symbol] company with symbol \"XYZ\" not found\n"
       "4 [close] price must be a positive number\n"
       "5 [close] cannot read \"1.234,5\" as a number: in a comma-separated file the decimal mark is a point, "
       "and commas may only group thousands before it (1,234.56)\n"
       "6 [date] date is required\n"
       "6 [close] price is required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = prices(c.text, c.symbol);
    EXPECT_EQ(errorsText(plan.report), c.errors);
    EXPECT_TRUE(plan.records.empty());
  }
}

// Midnight UTC and 02:00 at +02:00 are one instant, so row 4 repeats row 3 although the two cells
// differ. The null close only skips its row.
TEST(PriceImport, SkippedDaysAndRepeatedInstants) {
  auto plan = prices("date,symbol,close\n2024-06-03,SAP,null\n2024-06-04,SAP,1\n"
                     "2024-06-04T02:00:00+02:00,SAP,2\n");
  ASSERT_EQ(errorsText(plan.report), "");
  EXPECT_EQ(warningsText(plan.report),
            "2 no close on this day: the row is skipped\n4 same symbol and date as row 3: this row is kept\n");
  // Both go to the store in file order; the later one replaces the first.
  ASSERT_EQ(plan.records.size(), 2u);
  EXPECT_EQ(plan.records.back().Price, 2);
}

// The rows are checked as they are read: a file that turns out unreadable
// still reports only why, and repeats and long reports come out as if the
// whole file had been read first.
TEST(PriceImport, ReadFailuresRepeatsAndLongReports) {
  struct Case {
    const char* name;
    std::string text;
    const char* errors;
    const char* warnings;
    int64_t rows;
  };
  // When a quote is never closed, the row count is 0 and the problems of earlier rows vanish,
  // among them the unknown XYZ and the null close; only the Latin-1 warning stays, as it concerns
  // the whole file. In the chain, row 6 names row 4 and not row 2, because each repeat points to
  // the latest equal row before it.
  const Case cases[] = {
      {"unreadable after good and bad rows",
       "date,symbol,close\n2024-06-03,XYZ,1\n2024-06-04,SAP,null\n2024-06-05,SAP,1\n\"2024-06-06,SAP,1\n",
       "5 [] a quoted field is never closed\n", "", 0},
      {"unreadable Latin-1", "date,symbol,close\n2024-06-03,SAP,1\n\"caf\xe9,SAP,1\n",
       "3 [] a quoted field is never closed\n", "1 the file is not UTF-8 text; it was read as Latin-1\n", 0},
      {"header errors, then unreadable", "date,symbol\n2024-06-03,SAP\n\"x\n",
       "3 [] a quoted field is never closed\n", "", 0},
      {"a chain of repeats among errors",
       "date,symbol,close\n2024-06-03,SAP,1\n2024-06-03,AAPL,1\n2024-06-03,SAP,2\n2024-06-03,XYZ,1\n"
       "2024-06-03T02:00:00+02:00,SAP,3\n",
       "5 [symbol] company with symbol \"XYZ\" not found\n",
       "4 same symbol and date as row 2: this row is kept\n6 same symbol and date as row 4: this row is kept\n", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = prices(c.text);
    EXPECT_EQ(errorsText(plan.report), c.errors);
    EXPECT_EQ(warningsText(plan.report), c.warnings);
    EXPECT_EQ(plan.report.Rows, c.rows);
    EXPECT_TRUE(plan.records.empty());
  }

  // 150 days without a close, then 60 repeats of the first day: the first
  // 100 warnings by row are kept and the rest counted.
  std::string text = "date,symbol,close\n";
  // The null rows are 2 to 151, and of the 61 rows after them 60 are repeats. That makes 150 + 60
  // = 210 warnings, of which rows 2 to 101 are listed and 110 counted.
  for (int i = 0; i < 150; ++i) text += "2024-06-03,SAP,null\n";
  for (int i = 0; i < 61; ++i) text += "2024-06-04,SAP," + std::to_string(i + 1) + "\n";
  auto plan = prices(text);
  ASSERT_EQ(errorsText(plan.report), "");
  ASSERT_EQ(plan.report.Warnings.size(), 100u);
  EXPECT_EQ(plan.report.Warnings.front().Row, 2);
  EXPECT_EQ(plan.report.Warnings.back().Row, 101);
  EXPECT_EQ(plan.report.MoreWarnings, 110);
  EXPECT_EQ(plan.records.size(), 61u);
  EXPECT_EQ(plan.records.back().Price, 61);
}

// The central bank's reference row of 2024-06-03, in each form it comes in.
constexpr const char* kReferenceCsv = "Date,USD,JPY,BGN,GBP,CHF,\n2024-06-03,1.0842,169.48,1.9558,0.8520,0.9765,\n";
// The rates equal those of the CSV, so one set of wanted values serves both. The day stands on the
// Cube with a time, and the rates on the Cubes inside it.
constexpr const char* kReferenceXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<gesmes:Envelope xmlns:gesmes="http://www.gesmes.org/xml/2002-08-01" xmlns="http://www.ecb.int/vocabulary/2002-08-01/eurofxref">
	<gesmes:subject>Reference rates</gesmes:subject>
	<gesmes:Sender>
		<gesmes:name>European Central Bank</gesmes:name>
	</gesmes:Sender>
	<Cube>
		<Cube time='2024-06-03'>
			<Cube currency='USD' rate='1.0842'/>
			<Cube currency='JPY' rate='169.48'/>
			<Cube currency='BGN' rate='1.9558'/>
			<Cube currency='GBP' rate='0.8520'/>
			<Cube currency='CHF' rate='0.9765'/>
		</Cube>
	</Cube>
</gesmes:Envelope>
)";

TEST(RateImport, ReferenceRatesThroughTheEuro) {
  // Reference rates are units per euro, so a rate against the dollar is the dollar's rate divided
  // by the other's: GBP is 1.0842 / 0.8520 = 1.272535 and JPY 1.0842 / 169.48 = 0.006397. The
  // euro, which has no entry of its own, becomes 1.0842.
  const std::map<std::string, double> usdBase{
      {"EUR", 1.0842}, {"GBP", 1.272535}, {"JPY", 0.006397215}, {"CHF", 1.110292}};
  for (const char* text : {kReferenceCsv, kReferenceXml}) {
    SCOPED_TRACE(text);
    auto plan = rates(text, "USD");
    ASSERT_EQ(errorsText(plan.report), "");
    EXPECT_EQ(plan.report.Rows, 1);
    expectNear(byCode(plan), usdBase);
    for (const auto& r : plan.records) EXPECT_TRUE(r.Date.CompareInstant(day(2024, 6, 3)) == 0);
    EXPECT_EQ(warningsText(plan.report), "1 not currencies of the tracker, skipped: \"BGN\"\n");

    auto eur = rates(text, "EUR");
    ASSERT_EQ(errorsText(eur.report), "");
    // 1 / 1.0842 = 0.922339; the base gets no record against itself.
    EXPECT_NEAR(byCode(eur).at("USD"), 0.922339, 5e-7);
    EXPECT_FALSE(byCode(eur).contains("EUR"));
  }
}

TEST(RateImport, RatesAgainstABase) {
  const std::map<std::string, double> perEuro{{"USD", 1.0842}, {"GBP", 0.8520}};
  auto usd = domain::RatesAgainst(perEuro, "USD");
  ASSERT_TRUE(usd);
  EXPECT_EQ(usd->size(), 2u);  // EUR and GBP, not USD itself
  EXPECT_DOUBLE_EQ(usd->at("EUR"), 1.0842);
  EXPECT_DOUBLE_EQ(usd->at("GBP"), 1.0842 / 0.8520);
  // Without a rate for the base there is nothing to divide by, so the result is empty rather than
  // a partial map.
  EXPECT_FALSE(domain::RatesAgainst(perEuro, "CHF"));
}

TEST(RateImport, ReferenceDaysWithGaps) {
  // A day without the base is skipped; "N/A" and empty cells are no rate.
  auto plan = rates("Date,USD,GBP,CHF\n2024-06-04,1.08,N/A,\n2024-06-03,N/A,0.85,0.97\n");
  ASSERT_EQ(errorsText(plan.report), "");
  expectNear(byCode(plan), {{"EUR", 1.08}});
  EXPECT_EQ(warningsText(plan.report),
            "3 no rate for the base currency USD on this day: the day is skipped\n");

  // One day without the base is passed over, but a file with no column for it can give no rate at
  // all, so that is an error.
  auto none = rates("Date,GBP\n2024-06-03,0.85\n");
  EXPECT_EQ(errorsText(none.report),
            "1 [] the file has no rate for the base currency USD: reference rates are turned into rates against it\n");
}

TEST(RateImport, LongForm) {
  // Long-form rates are taken as they stand, already against the base, with no way through the
  // euro. The skipped codes are named in alphabetical order, though XAU comes first in the file.
  auto plan = rates("date,code,rate\n2024-06-03,EUR,1.0842\n2024-06-03,gbp,1.27\n2024-06-03,XAU,2300\n"
                    "2024-06-03,USD,1\n2024-06-03,BGN,0.55\n");
  ASSERT_EQ(errorsText(plan.report), "");
  expectNear(byCode(plan), {{"EUR", 1.0842}, {"GBP", 1.27}});
  EXPECT_EQ(warningsText(plan.report), "1 not currencies of the tracker, skipped: \"BGN\", \"XAU\"\n"
                                       "1 the base currency USD has rate 1: its rates are skipped\n");

  // Errors name the column as the header spells it. In row 4 the 1,5 is a sound number in a
  // semicolon file, so only the missing code is reported.
  auto bad = rates("Date;Currency;Rate\n2024-06-03;EUR;-1\n;EUR;1\n2024-06-03;;1,5\n2024-06-03;EUR;\n");
  EXPECT_EQ(errorsText(bad.report), "2 [Rate] rate must be a positive number\n3 [Date] date is required\n"
                                    "4 [Currency] code is required\n5 [Rate] rate is required\n");
  EXPECT_TRUE(bad.records.empty());

  auto missing = rates("date,code\n2024-06-03,EUR\n");
  EXPECT_EQ(errorsText(missing.report), "1 [rate] missing column rate (or exchangerate, fxrate)\n");
  // With neither code nor rate the form of the file cannot be told, so the message describes both.
  auto nothing = rates("date\n2024-06-03\n");
  EXPECT_EQ(errorsText(nothing.report), "1 [rate] missing column rate: a rates file has the columns date, code "
                                        "and rate, or a date column and one column per currency\n");
}

TEST(RateImport, XmlThatCannotBeRead) {
  struct Case {
    const char* text;
    const char* errors;
  };
  // For XML the row is the line in the text: the stray rate on the second line is reported as row
  // 2. A bad rate names its currency as the column.
  const Case cases[] = {
      {"<Cube><Cube time='2024-06-03'><Cube currency='USD' rate='1.08'/></Cube>", "1 [] the element \"Cube\" is not closed\n"},
      {"<Cube>\n<Cube currency='USD' rate='1.08'/></Cube>", "2 [] a rate for \"USD\" outside a day (a Cube with a time)\n"},
      {"<Envelope><Sender/></Envelope>", "1 [] no reference rates found: a day is an element Cube with a time\n"},
      {"<Cube time='2024-06-03'><Cube currency=USD rate='1'/></Cube>", "1 [] the value of \"currency\" is not quoted\n"},
      {"<Cube time='2024-06-03'>\n<Cube currency='USD' rate='x'/></Cube>",
       "2 [USD] cannot read \"x\" as a number (forms: 1234.56, \"1,234.56\")\n"},
      {"<a></b>", "1 [] the end tag \"b\" closes no open element\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The call names no format, so the planner has to tell XML from separated text by its content.
    auto plan = rates(c.text);
    EXPECT_EQ(errorsText(plan.report), c.errors);
    EXPECT_TRUE(plan.records.empty());
  }
}

}  // namespace
