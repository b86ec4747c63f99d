/*
 * Checks the trade import from single cells up to whole files: numbers, dates and amounts are
 * parsed alone first, then complete texts are planned into trades, dividends, splits and cash
 * records with a report. The fixture stands in for the database: its context answers which
 * currencies and companies exist and which stored record equals a row. Plan tests pass a file's
 * text and a context to the planner and compare records, errors, warnings and skipped rows, mostly
 * as text. Row numbers are those of a spreadsheet, so the header is row 1.
 */
#include "service/trade_import.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>


namespace {

using platform::timetext::Time;
using service::ImportError;
using service::ImportWarning;
using service::PlanTradeImport;

// A fixed present keeps the check for future dates independent of the clock: the row of 2030-01-02
// is refused because it lies after this.
const Time kNow = Time::FromCivil(2025, 6, 1, 12, 0, 0, 0, 0);

// Holds in memory what the planner asks about. The context's lookups read these members through a
// pointer to the fixture, so the fixture has to outlive each use of the context; keep and mapping
// are copied when context() is called, so they must be set before it.
struct Fixture {
  std::map<std::string, std::string> currencies{{"EUR", "EUR"}, {"USD", "USD"}};
  std::vector<std::string> companies{"AAPL", "SAP"};
  std::vector<std::pair<model::Trade, int64_t>> stored;
  std::vector<std::pair<model::Dividend, int64_t>> dividends;
  bool keep = false;
  service::ImportMapping mapping;

  service::ImportContext context() const {
    service::ImportContext ctx;
    ctx.now = kNow;
    // An exact match is tried over the whole map before case is ignored, so two codes that differ
    // only in case would each find themselves. The file's usd still ends up as USD.
    ctx.currency = [this](std::string_view code) -> std::optional<std::string> {
      for (const auto& [k, v] : currencies) {
        if (k == code) return v;
      }
      for (const auto& [k, v] : currencies) {
        // The sizes are compared first because this form of std::equal reads as many characters of
        // code as k has. The cast to unsigned char is needed as std::tolower is undefined for
        // negative values, which a plain char may hold.
        if (k.size() == code.size() && std::equal(k.begin(), k.end(), code.begin(), [](char a, char b) {
              return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
          return v;
        }
      }
      return std::nullopt;
    };
    ctx.hasCompany = [this](std::string_view s) {
      return std::find(companies.begin(), companies.end(), s) != companies.end();
    };
    // Collects the numbers of all stored records equal to the wanted identity, trades before
    // dividends, and returns the one at place nth, counted from 0. With one stored twin, nth 0
    // finds it and nth 1 finds nothing, which is how a second equal row in a file comes to count
    // as new.
    ctx.storedTwin = [this](const service::TradeIdentity& want, size_t nth) -> std::optional<int64_t> {
      std::vector<int64_t> ids;
      for (const auto& [s, id] : stored) {
        if (service::IdentityOf(s) == want) ids.push_back(id);
      }
      for (const auto& [d, id] : dividends) {
        if (service::IdentityOf(d) == want) ids.push_back(id);
      }
      if (nth < ids.size()) return ids[nth];
      return std::nullopt;
    };
    ctx.keepDuplicates = keep;
    ctx.mapping = mapping;
    return ctx;
  }
};

Time day(int y, int m, int d) { return Time::FromCivil(y, m, d, 0, 0, 0, 0, 0); }

std::string dateText(const Time& t) {
  const auto c = t.Wall();
  return std::to_string(c.year) + "-" + (c.month < 10 ? "0" : "") + std::to_string(c.month) + "-" +
         (c.day < 10 ? "0" : "") + std::to_string(c.day);
}

// One line per record: "row buy|sell shares@price fee CUR date" or
// "row dividend value tax net CUR date".
std::string recordsText(const std::vector<service::ImportRecord>& records) {
  std::ostringstream out;
  for (const auto& r : records) {
    // Anything but a dividend is taken for a trade, so plans holding splits or cash rows are
    // checked field by field instead. Numbers print with the stream's six significant digits:
    // 1234.5 comes out whole, while 1234567 would become 1.23457e+06.
    if (r.IsDividend()) {
      const auto& d = r.Dividend();
      out << r.Row << " dividend " << d.Value << " tax " << d.TaxAmount << " net " << d.NetValue << " "
          << d.CurrencyCode << " " << dateText(d.PaymentDate) << "\n";
    } else {
      const auto& t = r.Trade();
      out << r.Row << " " << (t.Type == model::SellType ? "sell " : "buy ") << t.Shares.Text() << "@" << t.Price
          << " fee " << t.Fee << " " << t.CurrencyCode << " " << dateText(t.Date) << "\n";
    }
  }
  return out.str();
}

std::string errorsText(const std::vector<ImportError>& errors) {
  std::string out;
  for (const auto& e : errors) out += std::to_string(e.Row) + " [" + e.Column + "] " + e.Message + "\n";
  return out;
}
std::string warningsText(const std::vector<ImportWarning>& warnings) {
  std::string out;
  for (const auto& w : warnings) out += std::to_string(w.Row) + " " + w.Message + "\n";
  return out;
}

TEST(ImportNumber, FormsBySeparator) {
  struct Case {
    std::string cell;
    char separator;
    std::optional<double> value;  // nothing: an error
  };
  // With a semicolon or tab between cells, a comma is the decimal mark and points or spaces group
  // thousands, but only in threes: 1.234.567,8 reads, 12.34,5 does not. A lone point that forms no
  // such group stays a decimal point, as in 1.5. In a comma-separated file the point is the
  // decimal mark and spaces group nothing. The literals are split after the space bytes because a
  // hex escape would otherwise swallow the digits that follow.
  const Case cases[] = {
      {"1234.56", ',', 1234.56},
      {"1234.56", ';', 1234.56},
      {"1234.56", '\t', 1234.56},
      {"-12", ',', -12},
      {"+0.5", ',', 0.5},
      {"7", ',', 7},
      {"1.234,56", ';', 1234.56},
      {"1.234,56", '\t', 1234.56},
      {"1 234,56", ';', 1234.56},
      {"1\xC2\xA0" "234,56", ';', 1234.56},        // no-break space
      {"12\xE2\x80\xAF" "345 678,5", ';', 12345678.5},  // narrow no-break space
      {"1.234.567,8", ';', 1234567.8},
      {"1234,56", ';', 1234.56},
      {"1 234", '\t', 1234},
      {"1.234.567", ';', 1234567},
      {"1.5", ';', 1.5},
      // A thousands separator in a comma-separated file is an error, not a guess.
      {"1,234.56", ',', 1234.56},  // only a quoted cell holds a comma
      {"1.234,56", ',', std::nullopt},
      {"1 234.56", ',', std::nullopt},
      {"1234,56", ',', std::nullopt},
      // Malformed groups and other text.
      {"12.34,5", ';', std::nullopt},
      {"1.2345,6", ';', std::nullopt},
      {"1 23,4", ';', std::nullopt},
      {"1,2,3", ';', std::nullopt},
      {"1.2.3", ',', std::nullopt},
      {"abc", ',', std::nullopt},
      {"$12", ',', std::nullopt},
      {"1e5", ',', std::nullopt},
      {"-", ',', std::nullopt},
      {".5", ',', std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = service::ParseImportNumber(c.cell, c.separator);
    if (c.value) {
      // The streamed text is evaluated only when the check fails, so error() is read only without
      // a value, and *v below only with one.
      ASSERT_TRUE(v.has_value()) << c.cell << " with '" << c.separator << "': " << v.error().text;
      EXPECT_DOUBLE_EQ(*v, *c.value) << c.cell;
    } else {
      EXPECT_FALSE(v.has_value()) << c.cell << " with '" << c.separator << "' read as " << *v;
    }
  }
  // A comma that breaks the rule of comma-separated files gets that rule explained; a cell that is
  // no number at all gets the list of forms for its separator, as "x" does below.
  EXPECT_EQ(service::ParseImportNumber("1234,56", ',').error().text,
            "cannot read \"1234,56\" as a number: in a comma-separated file the decimal mark is a point, and "
            "commas may only group thousands before it (1,234.56)");
  EXPECT_EQ(service::ParseImportNumber("x", ';').error().text,
            "cannot read \"x\" as a number (forms: 1234.56, 1.234,56, 1 234,56)");
}

TEST(ImportDate, AcceptedForms) {
  struct Case {
    std::string cell;
    std::optional<Time> value;
  };
  // A slash date without a stated order is read only if it allows one reading: 15 cannot be a
  // month, so 03/15/2024 and 15/03/2024 are the same day, while 01/02/2024 is refused. Days are
  // checked against the calendar, so 29 February passes for 2024 and not for 2023. A time needs
  // seconds and an offset: 2024-03-15T10:30 has neither. Offsets are wanted in seconds, -05:00 as
  // -18000, and the fraction .25 as 250000000 nanoseconds.
  const Case cases[] = {
      {"2024-03-15", day(2024, 3, 15)},
      {"15.03.2024", day(2024, 3, 15)},
      {"29.02.2024", day(2024, 2, 29)},
      {"2024-03-15T10:30:00Z", Time::FromCivil(2024, 3, 15, 10, 30, 0, 0, 0)},
      {"2024-03-15T10:30:00+02:00", Time::FromCivil(2024, 3, 15, 10, 30, 0, 0, 7200)},
      {"2024-03-15 10:30:00.25-05:00", Time::FromCivil(2024, 3, 15, 10, 30, 0, 250000000, -18000)},
      {"2024-02-30", std::nullopt},
      {"31.04.2024", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"03/15/2024", day(2024, 3, 15)},
      {"15.3.2024", day(2024, 3, 15)},
      {"15/03/2024", day(2024, 3, 15)},
      {"2024/03/15", day(2024, 3, 15)},
      {"01/02/2024", std::nullopt},  // either way round
      {"12/15/26", std::nullopt},
      {"2024-03-15T10:30", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = service::ParseImportDate(c.cell);
    if (c.value) {
      ASSERT_TRUE(t.has_value()) << c.cell << ": " << t.error().text;
      EXPECT_EQ(*t, *c.value) << c.cell;
    } else {
      EXPECT_FALSE(t.has_value()) << c.cell;
    }
  }
  EXPECT_EQ(service::ParseImportDate("yesterday").error().text,
            "cannot read \"yesterday\" as a date (forms: YYYY-MM-DD, RFC 3339 date-time, DD.MM.YYYY, MM/DD/YYYY, "
            "DD/MM/YYYY)");
  // The date in this text is a fixed example and not the cell: files below that hold 01/02/2025
  // expect the same words.
  EXPECT_EQ(service::ParseImportDate("01/02/2024").error().text,
            "dates like 01/02/2024 could be day or month first: choose the date order");
  EXPECT_EQ(service::ParseImportDate("12/15/26").error().text,
            "cannot read \"12/15/26\" as a date: write the year with four digits");
}

TEST(ImportDate, TheFileOrTheMappingDecidesTheOrder) {
  using service::DateOrder;
  struct Case {
    std::vector<std::string_view> cells;
    std::optional<DateOrder> order;  // nothing: the file says both
  };
  // One date with a part above 12 settles the order for the file: 13/02/2024 makes 01/02/2024 the
  // first of February. Dates with points, or with the year first, already have a fixed order and
  // so say nothing about the others. Unset means that no date decides, whereas the missing value
  // means that two dates contradict each other.
  const Case cases[] = {
      {{"01/02/2024", "13/02/2024"}, DateOrder::DMY},
      {{"01/02/2024", "02/13/2024"}, DateOrder::MDY},
      {{"1-2-2024", "12-31-2024"}, DateOrder::MDY},
      {{"01/02/2024", "03/04/2024"}, DateOrder::Unset},
      {{"2024-01-02", "13.01.2024", "2024/01/13"}, DateOrder::Unset},  // these decide nothing
      {{"13/01/2024", "01/13/2024"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto order = service::DecideDateOrder(c.cells);
    ASSERT_EQ(order.has_value(), c.order.has_value()) << c.cells.front();
    if (c.order) EXPECT_EQ(*order, *c.order) << c.cells.front();
  }
  EXPECT_EQ(*service::ParseImportDate("01/02/2024", DateOrder::DMY), day(2024, 2, 1));
  EXPECT_EQ(*service::ParseImportDate("01/02/2024", DateOrder::MDY), day(2024, 1, 2));
  // A given order is kept to even where the other one would fit: as month first, 13 is no month,
  // and the cell is refused rather than turned round.
  EXPECT_FALSE(service::ParseImportDate("13/01/2024", DateOrder::MDY).has_value());
  EXPECT_FALSE(service::ParseImportDate("01/02/2024", DateOrder::YMD).has_value());
}

TEST(ImportAmount, SignsCodesAndNegatives) {
  struct Case {
    std::string cell;
    char separator;
    // 0 leaves the decimal mark to the separator; a point or comma, as a mapping may set it,
    // overrides that.
    char decimal;
    std::optional<double> value;  // nothing: an error
    std::string currency;
  };
  // A minus may stand before or after the currency sign or at the end, and parentheses also mean a
  // negative, so ($12.50) is -12.5. With the point set as decimal mark, 1.234 stays 1.234 even in
  // a semicolon file. Refused are half a pair of parentheses, two minus signs, a currency sign
  // together with a code, a code in lower case, and 1,006 in a comma-separated file, which has no
  // point to show that its comma groups thousands.
  const Case cases[] = {
      {"$184.07", ',', 0, 184.07, "USD"},
      {"-$1,006.00", ',', 0, -1006, "USD"},
      {"$-5.25", ',', 0, -5.25, "USD"},
      {"($12.50)", ',', 0, -12.5, "USD"},
      {"(12.50)", ',', 0, -12.5, ""},
      {"12.50-", ',', 0, -12.5, ""},
      {"CHF 12.50", ',', 0, 12.5, "CHF"},
      {"12.50 USD", ',', 0, 12.5, "USD"},
      {"\xE2\x82\xAC" "1.234,56", ';', 0, 1234.56, "EUR"},
      {"1.234,56 \xE2\x82\xAC", ';', 0, 1234.56, "EUR"},
      {"\xC2\xA3" "3", ',', 0, 3, "GBP"},
      {"1,234,567.5", ',', 0, 1234567.5, ""},
      {"1234,56", ',', ',', 1234.56, ""},  // the mapping says decimal comma
      {"1,234.56", ';', '.', 1234.56, ""},
      {"1.234", ';', '.', 1.234, ""},
      // Refused: commas not grouping thousands before a point, stray text.
      {"1,006", ',', 0, std::nullopt, ""},
      {"1,23.00", ',', 0, std::nullopt, ""},
      {"$", ',', 0, std::nullopt, ""},
      {"12 usd", ',', 0, std::nullopt, ""},
      {"$12 USD", ',', 0, std::nullopt, ""},
      {"--5", ',', 0, std::nullopt, ""},
      {"(5", ',', 0, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto v = service::ParseImportAmount(c.cell, c.separator, c.decimal);
    if (c.value) {
      ASSERT_TRUE(v.has_value()) << c.cell << ": " << v.error().text;
      EXPECT_DOUBLE_EQ(v->value, *c.value) << c.cell;
      EXPECT_EQ(v->currency, c.currency) << c.cell;
    } else {
      EXPECT_FALSE(v.has_value()) << c.cell << " read as " << v->value;
    }
  }
  // What was read, and what would be taken: no hint about a form it does not have.
  EXPECT_EQ(service::ParseImportAmount("1,006", ',').error().text,
            "cannot read \"1,006\" as a number: in a comma-separated file the decimal mark is a point, and "
            "commas may only group thousands before it (1,234.56)");
  EXPECT_EQ(service::ParseImportAmount("12 usd", ',').error().text,
            "cannot read \"12 usd\" as a number (forms: 1234.56, \"1,234.56\")");
  // A number cell without room for a currency refuses one.
  EXPECT_FALSE(service::ParseImportNumber("$12", ',').has_value());
  EXPECT_FALSE(service::ParseImportShares("10 USD", ',').has_value());
}

TEST(ImportPlan, EverySeparatorAndHeaderSpellingGivesTheSameTrades) {
  // The three files say the same in different ways. The second starts with a UTF-8 byte order
  // mark, ends its lines with CRLF, holds a blank line and writes days first and usd in lower
  // case; the third joins header words with underscores or hyphens and leaves a fee empty, which
  // counts as 0. The blank line is not among the 2 rows reported.
  const std::string files[] = {
      "date,type,symbol,shares,price,currency,fee\n"
      "2024-01-02,buy,AAPL,10,150.5,USD,1\n"
      "2024-02-03,sell,AAPL,4,1234.56,USD,0\n",
      "\xEF\xBB\xBF" "Trade Date;Action;Ticker;Qty;Unit Price;CCY;Commission\r\n"
      "02.01.2024;BUY;AAPL;10;150,5;usd;1\r\n"
      "\r\n"
      "03.02.2024;Sell;AAPL;4;1.234,56;USD;0\r\n",
      "trade_date\tactivity-type\tcode\tunits\ttrade_price\tcurrency_code\tfees\n"
      "2024-01-02T00:00:00Z\tbuy\tAAPL\t10\t150.5\tUSD\t1\n"
      "2024-02-03\tsell\tAAPL\t4\t1 234,56\tUSD\t\n",
  };
  Fixture f;
  for (const auto& file : files) {
    auto plan = PlanTradeImport(file, f.context());
    ASSERT_EQ(errorsText(plan.report.Errors), "") << file;
    EXPECT_EQ(plan.report.Rows, 2) << file;
    ASSERT_EQ(plan.records.size(), 2u) << file;
    const auto& buy = plan.records[0];
    EXPECT_FALSE(buy.IsDividend());
    EXPECT_EQ(buy.Trade().Symbol, "AAPL");
    EXPECT_EQ(buy.Trade().Type, model::BuyType);
    EXPECT_EQ(buy.Trade().Shares, 10);
    EXPECT_EQ(buy.Trade().Price, 150.5);
    EXPECT_EQ(buy.Trade().CurrencyCode, "USD");
    EXPECT_EQ(buy.Trade().Product, model::StockTrade);
    EXPECT_TRUE(buy.Trade().Date.CompareInstant(day(2024, 1, 2)) == 0);
    EXPECT_EQ(buy.Trade().Fee, 1);
    const auto& sell = plan.records[1];
    EXPECT_EQ(sell.Trade().Type, model::SellType);
    EXPECT_EQ(sell.Trade().Price, 1234.56);
    EXPECT_EQ(sell.Trade().Fee, 0);
  }
  // Spreadsheet rows: the blank line in the second file is row 3.
  auto plan = PlanTradeImport(files[1], f.context());
  EXPECT_EQ(plan.records[0].Row, 2);
  EXPECT_EQ(plan.records[1].Row, 4);
}

TEST(ImportPlan, RowErrorsNameTheirRowAndColumn) {
  struct Case {
    const char* name;
    std::string file;
    std::string errors;
  };
  // The capitals matter: a row's error names the column as the file's header spells it, hence
  // [Date] here and [date] in files with a header in lower case.
  const std::string head = "Date,Type,Symbol,Shares,Price,Currency,Fee,Product\n";
  // Checks do not stop at the first failure: a row with five faults gives five errors, in the
  // order of the checks and not of the columns, with the date last. A value is read before it is
  // judged, so 1e12 is refused as a form and 2000000000000 as out of range. A missing column is
  // reported once on row 1, even where two rows lack their price. An unclosed quote is reported at
  // the row where it opens.
  const Case cases[] = {
      {"validation messages of POST /trade/add", head +
           "2024-01-02,buy,,10,1,EUR,,\n"
           "2024-01-02,buy,SAP,0,1,EUR,,\n"
           "2024-01-02,buy,SAP,-3,1,EUR,,\n"
           "2024-01-02,buy,SAP,1,0,EUR,,\n"
           "2024-01-02,buy,SAP,1,1,,,\n"
           ",buy,SAP,1,1,EUR,,\n"
           "2030-01-02,buy,SAP,1,1,EUR,,\n"
           "2024-01-02,buy,SAP,1,1,EUR,,4\n",
       "2 [Symbol] empty Symbol string\n"
       "3 [Shares] shares must be a positive integer\n"
       "4 [Shares] a buy of \"-3\" shares: write a buy's quantity without a minus, or type the row sell\n"
       "5 [Price] price must be a positive number\n"
       "6 [Currency] currency is required\n"
       "7 [Date] date is required\n"
       "8 [Date] date cannot be in the future\n"
       "9 [Product] product must be between 0 and 3\n"},
      {"every failed check of one row", head + ",buy,,0,0,,,\n",
       "2 [Symbol] empty Symbol string\n"
       "2 [Shares] shares must be a positive integer\n"
       "2 [Price] price must be a positive number\n"
       "2 [Currency] currency is required\n"
       "2 [Date] date is required\n"},
      {"unreadable cells", head +
           "2024-13-01,buy,SAP,1,1,EUR,,\n"
           "2024-01-02,hold,SAP,1,1,EUR,,\n"
           "2024-01-02,,SAP,1,1,EUR,,\n"
           "2024-01-02,buy,SAP,1.123456789,1,EUR,,\n"
           "2024-01-02,buy,SAP,ten,1,EUR,,\n"
           "2024-01-02,buy,SAP,1,\"1,5\",EUR,,\n"
           "2024-01-02,buy,SAP,1,1,XYZ,,\n"
           "2024-01-02,buy,SAP,1,1,EUR,-1,\n"
           "2024-01-02,buy,SAP,1,1,EUR,,share\n",
       "2 [Date] cannot read \"2024-13-01\" as a date (forms: YYYY-MM-DD, RFC 3339 date-time, DD.MM.YYYY, MM/DD/YYYY, DD/MM/YYYY)\n"
       "3 [Type] unknown type \"hold\": use buy, sell or dividend\n"
       "4 [Type] type is required: buy, sell or dividend\n"
       "5 [Shares] shares has more than 8 decimal places\n"
       "6 [Shares] cannot read \"ten\" as a number (forms: 1234.56, \"1,234.56\")\n"
       "7 [Price] cannot read \"1,5\" as a number: in a comma-separated file the decimal mark is a point, "
       "and commas may only group thousands before it (1,234.56)\n"
       "8 [Currency] currency with code \"XYZ\" not found\n"
       "9 [Fee] fee must not be negative\n"
       "10 [Product] unknown product \"share\": use stock, bond, fund, etf, option or 0 to 4\n"},
      {"the size limits of POST /trade/add", "date,type,symbol,shares,price,currency,amount,tax\n"
           "2024-01-02,buy," + std::string(300, 'S') + ",1,1,EUR,,\n"
           "2024-01-02,buy,SAP,1,1e12,EUR,,\n"
           "2024-01-02,buy,SAP,1,2000000000000,EUR,,\n"
           "2024-01-02,dividend,SAP,,,EUR,10,99999999999999\n",
       "2 [symbol] symbol is too long\n"
       "3 [price] cannot read \"1e12\" as a number (forms: 1234.56, \"1,234.56\")\n"
       "4 [price] price is out of range\n"
       "5 [tax] tax_amount is out of range\n"},
      {"the checks of POST /trade/add before its size limits", head +
           "2024-01-02,sell,SAP,0,1,EUR,,\n",
       "2 [Shares] shares must be a positive integer\n"},
      {"missing required columns, once each", "when,what,symbol,qty\n2024-01-02,buy,SAP,1\n",
       "1 [date] missing column date (or tradedate, time, transactiondate, rundate)\n"
       "1 [type] missing column type (or action, activitytype, transaction, activity, transactiontype)\n"},
      {"price column missing for trades", "date,type,symbol,shares,currency\n"
           "2024-01-02,buy,SAP,1,EUR\n2024-01-03,buy,SAP,1,EUR\n",
       "1 [price] missing column price (or unitprice, tradeprice)\n"},
      {"a dividend without an amount", "date,type,symbol,amount,currency\n2024-01-02,dividend,SAP,,EUR\n",
       "2 [amount] price must be a positive number\n"},
      {"no header", "", "1 [] a header row is required\n"},
      {"a quote never closed", head + "2024-01-02,buy,\"SAP,1,1,EUR,,\n",
       "2 [] a quoted field is never closed\n"},
  };
  Fixture f;
  for (const auto& c : cases) {
    auto plan = PlanTradeImport(c.file, f.context());
    EXPECT_EQ(errorsText(plan.report.Errors), c.errors) << c.name;
    EXPECT_TRUE(plan.records.empty()) << c.name;
  }
}

TEST(ImportPlan, DividendsTakeAmountTaxAndNet) {
  Fixture f;
  // Net and tax rate are worked out only where the cells are empty: the first row gives 100.5 - 15
  // = 85.5 and 15 / 100.5. In the second the file's own 171 and 0,25 stand, although 200 - 30 is
  // 170 and 30 / 200 is 0.15.
  auto plan = PlanTradeImport(
      "date;type;symbol;amount;tax;net;currency;price;taxrate\n"
      "2024-05-01;dividend;SAP;100,5;15;;EUR;;\n"
      "2024-06-01;Dividend;SAP;200;30;171;EUR;;0,25\n"
      "2024-07-01;dividend;SAP;;;;EUR;12,5;\n",
      f.context());
  ASSERT_EQ(errorsText(plan.report.Errors), "");
  ASSERT_EQ(plan.records.size(), 3u);
  const auto& a = plan.records[0].Dividend();
  EXPECT_TRUE(plan.records[0].IsDividend());
  EXPECT_EQ(a.Symbol, "SAP");
  EXPECT_EQ(a.Value, 100.5);
  EXPECT_EQ(a.TaxAmount, 15);
  EXPECT_EQ(a.NetValue, 85.5);
  EXPECT_DOUBLE_EQ(a.TaxRate, 15 / 100.5);
  EXPECT_EQ(a.PaymentDate, day(2024, 5, 1));
  EXPECT_EQ(plan.records[1].Dividend().NetValue, 171);
  EXPECT_EQ(plan.records[1].Dividend().TaxRate, 0.25);
  // Without an amount the price cell is the value, as POST /trade/add takes it.
  EXPECT_EQ(plan.records[2].Dividend().Value, 12.5);
}

TEST(ImportPlan, WarningsForColumnsCompaniesAndDuplicates) {
  Fixture f;
  model::Trade stored;
  stored.Symbol = "AAPL";
  stored.Type = model::BuyType;
  stored.Shares = 10;
  stored.Price = 150;
  stored.Date = Time::FromCivil(2024, 1, 2, 2, 0, 0, 0, 7200);  // the same instant at +02:00
  f.stored.push_back({stored, 7});
  // Row 2 is left out as the twin of stored trade 7. The unknown company is warned of once, at its
  // first row, and the tax only where it is not zero, so row 3 says nothing of its 0. Row 5 counts
  // as equal to row 4 although only one of them has a tax, because a buy keeps none.
  auto plan = PlanTradeImport(
      "date,type,symbol,shares,price,currency,Broker,Notes,time,tax\n"
      "2024-01-02,buy,AAPL,10,150,USD,X,,,\n"
      "2024-01-02,buy,NEWCO,5,10,USD,X,,,0\n"
      "2024-01-03,buy,NEWCO,5,10,USD,X,,,1.5\n"
      "2024-01-03,buy,NEWCO,5,10,USD,X,,,\n",
      f.context());
  ASSERT_EQ(errorsText(plan.report.Errors), "");
  EXPECT_EQ(plan.records.size(), 3u);
  EXPECT_EQ(warningsText(plan.report.Skipped), "2 same as stored trade 7\n");
  EXPECT_EQ(warningsText(plan.report.Warnings),
            "1 column \"time\" is ignored: \"date\" is read as date already\n"
            "1 unknown columns ignored: \"Broker\", \"Notes\"\n"
            "3 no company with symbol \"NEWCO\" yet: its position appears once the company exists\n"
            "4 tax is not kept for a buy or sell\n"
            "5 same as row 4\n");
}

// Type words go beyond buy and sell: Purchase, Bought, Savings plan and Reinvest are buys. Where
// the word decides nothing, as with Trade, the sign of the quantity does, so -2 becomes a sale of
// 2. Tax rows give no record of their own; they are added up without their sign into the dividend
// of the same symbol and day, so (0.60) and 0.40 make a tax of 1 on the dividend of 4, net 3.
TEST(ImportPlan, TheFormsBrokersWrite) {
  struct Case {
    const char* name;
    std::string file;
    std::string records;
    std::string errors;
    std::string warnings;
  };
  // In the cross-check, 10 × 100 with a fee of 5 allows 1005 for a buy and 995 for a sale, and
  // 1000 without the fee passes too; 1100 fits none of these and is warned of, though the trade is
  // kept. A reinvested dividend with shares and price makes two records on one row, a dividend of
  // 0.5 × 20 = 10 and a buy of 0.5. A sign or code in a price cell sets the currency of a row that
  // has none, and has to agree with one that is there.
  const Case cases[] = {
      {"type words, a Transaction header, Fees & Comm and dollar amounts",
       "Date,Transaction,Symbol,Quantity,Price,Fees & Comm\n"
       "01/13/2025,Purchase,AAPL,1,$10.00,$0.50\n"
       "01/14/2025,Savings plan,AAPL,2,$10.00,\n"
       "01/15/2025,Bought,AAPL,3,$10.00,\n"
       "01/16/2025,Reinvest,AAPL,4,$10.00,\n"
       "01/17/2025,SOLD,AAPL,5,$10.00,$1\n",
       "2 buy 1@10 fee 0.5 USD 2025-01-13\n3 buy 2@10 fee 0 USD 2025-01-14\n4 buy 3@10 fee 0 USD 2025-01-15\n"
       "5 buy 4@10 fee 0 USD 2025-01-16\n6 sell 5@10 fee 1 USD 2025-01-17\n",
       "", ""},
      {"negative quantities: a sale where the type says neither buy nor sell, or says sell",
       "Date,Activity,Symbol,Qty,Price,Currency,Commission\n"
       "2025-02-03,Trade,SAP,-2,100,EUR,1\n2025-02-03,Trade,SAP,3,100,EUR,1\n2025-02-04,sell,SAP,-1,100,EUR,\n",
       "2 sell 2@100 fee 1 EUR 2025-02-03\n3 buy 3@100 fee 1 EUR 2025-02-03\n4 sell 1@100 fee 0 EUR 2025-02-04\n",
       "", ""},
      {"dividend words, and tax rows merged into the dividend of the same symbol and day, before or after it",
       "date,type,symbol,amount,currency\n"
       "2025-03-01,Withholding Tax,SAP,-1.5,EUR\n"
       "2025-03-01,Cash Dividend,SAP,10,EUR\n"
       "2025-03-02,Non-Qualified Div,AAPL,4,USD\n"
       "2025-03-02,Foreign Tax Paid,AAPL,(0.60),USD\n"
       "2025-03-02,Foreign Tax Paid,AAPL,0.40,USD\n",
       "3 dividend 10 tax 1.5 net 8.5 EUR 2025-03-01\n4 dividend 4 tax 1 net 3 USD 2025-03-02\n", "", ""},
      {"a tax row without its dividend", "date,type,symbol,amount,currency\n"
       "2025-03-01,NRA Tax Adj,SAP,-1.5,EUR\n2025-03-02,dividend,SAP,10,EUR\n",
       "", "2 [amount] a tax of 1.50 on \"SAP\" needs a dividend of the same symbol and day in the file\n", ""},
      {"a tax row whose dividend is refused is not short of one", "date,type,symbol,amount,currency\n"
       "2025-03-01,NRA Tax Adj,SAP,-1.5,EUR\n2025-03-01,dividend,SAP,x,EUR\n",
       "", "3 [amount] cannot read \"x\" as a number (forms: 1234.56, \"1,234.56\")\n", ""},
      {"a reinvested dividend carries its buy when shares and price are given",
       "date,type,symbol,shares,price,amount,currency\n"
       "2025-03-03,Reinvest Dividend,SAP,0.5,20,,EUR\n2025-03-04,Reinvest Dividend,SAP,,,7,EUR\n",
       "2 dividend 10 tax 0 net 10 EUR 2025-03-03\n2 buy 0.5@20 fee 0 EUR 2025-03-03\n"
       "3 dividend 7 tax 0 net 7 EUR 2025-03-04\n",
       "", ""},
      {"the amount of a buy or sell is a cross-check, its sign the broker's",
       "date,type,symbol,shares,price,fee,amount,currency\n"
       "2025-01-02,buy,SAP,10,100,5,-1005,EUR\n2025-01-02,sell,SAP,10,100,5,995,EUR\n"
       "2025-01-02,buy,SAP,10,100,5,1000,EUR\n2025-01-03,buy,SAP,10,100,5,1100,EUR\n",
       "2 buy 10@100 fee 5 EUR 2025-01-02\n3 sell 10@100 fee 5 EUR 2025-01-02\n4 buy 10@100 fee 5 EUR 2025-01-02\n"
       "5 buy 10@100 fee 5 EUR 2025-01-03\n",
       "", "4 same as row 2\n5 amount 1100.00 is not shares × price and fee (10 × 100 = 1000.00, fee 5.00)\n"},
      {"currency signs and codes set the row's currency, and agree with a currency column",
       "date,type,symbol,shares,price,currency\n"
       "2025-01-02,buy,SAP,1,EUR 10,\n2025-01-02,buy,SAP,1,10 EUR,eur\n2025-01-02,buy,SAP,1,$10,EUR\n"
       "2025-01-02,buy,SAP,1,GBP 10,\n",
       "",
       "4 [price] the amount is in USD but the row's currency is EUR\n"
       "5 [price] currency with code \"GBP\" not found\n",
       ""},
      {"amounts in two currencies on one row", "date,type,symbol,shares,price,fee\n2025-01-02,buy,SAP,1,$10,EUR 1\n",
       "", "2 [fee] \"EUR 1\" is in EUR but price is in USD\n", ""},
      {"rows this import does not store", "date,type,symbol,shares,price,currency\n2025-01-02,Fee,SAP,2,,EUR\n",
       "", "2 [type] \"Fee\" rows are not imported: use buy, sell or dividend\n", ""},
      {"slash dates undecided: one error for the file",
       "date,type,symbol,shares,price,currency\n"
       "01/02/2025,buy,SAP,1,1,EUR\n03/04/2025,buy,SAP,1,2,EUR\n05/06/2025,buy,SAP,x,3,EUR\n",
       "",
       "2 [date] dates like 01/02/2024 could be day or month first: choose the date order\n"
       "4 [shares] cannot read \"x\" as a number (forms: 1234.56, \"1,234.56\")\n",
       ""},
      {"slash dates decided by one date of the file",
       "date,type,symbol,shares,price,currency\n01/02/2025,buy,SAP,1,1,EUR\n01/13/2025,buy,SAP,1,2,EUR\n",
       "2 buy 1@1 fee 0 EUR 2025-01-02\n3 buy 1@2 fee 0 EUR 2025-01-13\n", "", ""},
      {"slash dates both ways round",
       "date,type,symbol,shares,price,currency\n13/01/2025,buy,SAP,1,1,EUR\n01/13/2025,buy,SAP,1,2,EUR\n",
       "",
       "1 [date] the file has dates day first (\"13/01/2025\") and month first (\"01/13/2025\"): choose the date "
       "order\n",
       ""},
  };
  Fixture f;
  f.currencies.emplace("CHF", "CHF");
  // An undecided date order is one error, on the first such row, instead of one on every row, but
  // other faults such as the x in row 4 are still listed. A conflict of orders belongs to the file
  // and goes to row 1, quoting a date of each kind. A single 01/13/2025 is enough to read
  // 01/02/2025 as 2 January.
  for (const auto& c : cases) {
    auto plan = PlanTradeImport(c.file, f.context());
    EXPECT_EQ(errorsText(plan.report.Errors), c.errors) << c.name;
    EXPECT_EQ(recordsText(plan.records), c.records) << c.name;
    EXPECT_EQ(warningsText(plan.report.Warnings), c.warnings) << c.name;
  }
}

TEST(ImportPlan, AMappingNamesColumnsTypesAndForms) {
  Fixture f;
  // Each part of the mapping replaces a guess: MDY makes 01/02/2025 the second of January, the
  // decimal point makes 1,000 a thousand shares, and the currency fills in for a column the file
  // lacks. Type words match regardless of case, as verkauf shows. With amount read from no column,
  // its 1 is not held against 1000 × 1234.5.
  f.mapping = *service::ReadImportMapping(
      R"({"columns":{"date":"Datum","type":"Art","shares":"Stück","price":"Kurs","symbol":"ISIN","amount":""},)"
      R"("types":{"Kauf":"buy","Verkauf":"sell","Ertrag":"dividend"},"date_order":"MDY","decimal":".",)"
      R"("currency":"EUR"})");
  auto plan = PlanTradeImport(
      "Datum;Art;ISIN;Stück;Kurs;price;amount\n"
      "01/02/2025;Kauf;SAP;1,000;1,234.5;9;1\n"
      "01/03/2025;verkauf;SAP;1;1300;9;1\n"
      "01/04/2025;Ertrag;SAP;;12.5;;\n",
      f.context());
  ASSERT_EQ(errorsText(plan.report.Errors), "");
  EXPECT_EQ(recordsText(plan.records),
            "2 buy 1000@1234.5 fee 0 EUR 2025-01-02\n3 sell 1@1300 fee 0 EUR 2025-01-03\n"
            "4 dividend 12.5 tax 0 net 12.5 EUR 2025-01-04\n");
  // The mapped price column wins; "amount" is read from no column.
  EXPECT_EQ(warningsText(plan.report.Warnings), "1 unknown columns ignored: \"price\", \"amount\"\n");

  // Naming a column is binding: the file has a price column the import would find by itself, but a
  // mapped name that is missing is an error instead of a fallback.
  f.mapping = *service::ReadImportMapping(R"({"columns":{"price":"Preis"}})");
  plan = PlanTradeImport("date,type,symbol,shares,price,currency\n2025-01-02,buy,SAP,1,1,EUR\n", f.context());
  EXPECT_EQ(errorsText(plan.report.Errors),
            "1 [price] the mapping reads price from column \"Preis\", which the file does not have\n");

  // The JSON form reads back as the same mapping.
  const std::string text =
      R"({"columns":{"date":"Datum"},"currency":"EUR","date_order":"DMY","decimal":",","types":{"Kauf":"buy"}})";
  // Exact text equality works because the sample has its keys in alphabetical order, as the writer
  // puts them out; a sample in another order would fail here even if it read as the same mapping.
  EXPECT_EQ(service::ImportMappingJson(*service::ReadImportMapping(text)), text);
  EXPECT_FALSE(service::ReadImportMapping(R"({"columns":{"date":1}})").has_value());
  EXPECT_FALSE(service::ReadImportMapping("[]").has_value());
}

TEST(ImportPlan, StoredRecordsAreSkippedOnePerStoredTwin) {
  Fixture f;
  model::Trade t;
  t.Symbol = "SAP";
  t.CurrencyCode = "EUR";
  t.Shares = 1;
  t.Price = 10;
  t.Fee = 1;
  t.Date = day(2025, 1, 2);
  f.stored.push_back({t, 4});
  model::Dividend d;
  d.Symbol = "SAP";
  d.Value = 5;
  d.PaymentDate = day(2025, 1, 3);
  f.dividends.push_back({d, 9});
  // Twins are used up one by one: row 2 takes stored trade 4, and row 3, equal to it, finds no
  // second and is imported with a warning. The dividend of 5 matches stored dividend 9 in the same
  // way, and the one of 6 is new.
  const std::string file =
      "date,type,symbol,shares,price,fee,amount,currency\n"
      "2025-01-02,buy,SAP,1,10,1,,EUR\n"
      "2025-01-02,buy,SAP,1,10,1,,EUR\n"   // a second equal fill: not stored yet
      "2025-01-02,buy,SAP,1,10,2,,EUR\n"   // another fee: another trade
      "2025-01-03,dividend,SAP,,,,5,EUR\n"
      "2025-01-03,dividend,SAP,,,,6,EUR\n";
  auto plan = PlanTradeImport(file, f.context());
  ASSERT_EQ(errorsText(plan.report.Errors), "");
  EXPECT_EQ(warningsText(plan.report.Skipped), "2 same as stored trade 4\n5 same as stored dividend 9\n");
  EXPECT_EQ(warningsText(plan.report.Warnings), "3 same as row 2\n");
  EXPECT_EQ(recordsText(plan.records),
            "3 buy 1@10 fee 1 EUR 2025-01-02\n4 buy 1@10 fee 2 EUR 2025-01-02\n"
            "6 dividend 6 tax 0 net 6 EUR 2025-01-03\n");
  EXPECT_EQ(plan.report.ToImport, 3);
  // The flag picks the wording: false speaks of what is to come, true of what was done, as in "250
  // skipped, 0 imported" further down.
  EXPECT_EQ(service::ImportSummary(plan.report, false), "2 to skip, 3 to import");

  // Set before context() is called again, since that copies it. With duplicates kept, all five
  // rows become records and the skip notes move to the warnings.
  f.keep = true;
  plan = PlanTradeImport(file, f.context());
  EXPECT_EQ(plan.report.Skipped.size(), 0u);
  EXPECT_EQ(plan.records.size(), 5u);
  EXPECT_EQ(warningsText(plan.report.Warnings),
            "2 same as stored trade 4\n3 same as row 2\n5 same as stored dividend 9\n");
}

TEST(ImportPlan, FileOrderIsKeptAndErrorsStoreNothing) {
  Fixture f;
  // The newest row comes first, and the plan neither sorts by date nor refuses a sale that stands
  // before its buys.
  const std::string reversed =
      "date,type,symbol,shares,price,currency\n"
      "2024-03-01,sell,SAP,5,150,EUR\n"
      "2024-02-01,buy,SAP,10,120,EUR\n"
      "2024-01-01,buy,SAP,10,100,EUR\n";
  auto plan = PlanTradeImport(reversed, f.context());
  ASSERT_EQ(plan.records.size(), 3u);
  EXPECT_EQ(plan.records[0].Trade().Type, model::SellType);
  EXPECT_EQ(plan.records[2].Trade().Price, 100);
  // One unreadable cell drops the three good records too, so the plan offers all of a file or
  // nothing; the row count still takes in all 4.
  auto broken = PlanTradeImport(reversed + "2024-01-01,buy,SAP,x,100,EUR\n", f.context());
  EXPECT_EQ(broken.report.Rows, 4);
  EXPECT_EQ(broken.report.Errors.size(), 1u);
  EXPECT_TRUE(broken.records.empty());
}

TEST(ImportPlan, Latin1FilesAreReadWithAWarning) {
  Fixture f;
  // The byte E4 is no valid UTF-8 here and is taken as Latin-1 ä, which the report writes as the
  // two UTF-8 bytes C3 A4. The ö in the data falls in the same unknown column and raises no
  // warning of its own.
  auto plan = PlanTradeImport("date;type;symbol;shares;price;currency;Bemerkung \xE4\n"
                              "2024-01-02;buy;SAP;1;1,5;EUR;Sch\xF6n\n",
                              f.context());
  ASSERT_EQ(errorsText(plan.report.Errors), "");
  EXPECT_EQ(warningsText(plan.report.Warnings),
            "1 the file is not UTF-8 text; it was read as Latin-1\n"
            "1 unknown column ignored: \"Bemerkung \xC3\xA4\"\n");
}

}  // namespace

namespace {

// A row holding "x" alone has two errors: its date and its missing type
// (without a type the other cells are only read).
constexpr int64_t kErrorsPerBareRow = 2;
// The bare rows are 2 to 1001 and make 2000 errors. At two per row the 100th error falls on row 2
// + 99 / 2 = 51 in whole-number division, and 1900 are only counted. The warnings are one for
// Notes and 300 for the tax, so 201 remain beyond the list. The 300 rows equal each other, yet
// that total leaves no place for repeat warnings: in this file, which has errors, they are not
// given.
TEST(ImportPlan, ReportKeepsTheFirst100ErrorsAndWarningsAndCountsTheRest) {
  Fixture f;
  std::string text = "date,type,symbol,shares,price,currency,Notes,tax\n";
  for (int i = 0; i < 1000; ++i) text += "x\n";
  for (int i = 0; i < 300; ++i) text += "2024-01-02,buy,SAP,1,100,EUR,,1\n";  // each warned of its tax
  auto plan = PlanTradeImport(text, f.context());
  ASSERT_EQ(plan.report.Errors.size(), service::kReportedProblems);
  EXPECT_EQ(plan.report.Errors.front().Row, 2);
  EXPECT_EQ(plan.report.Errors.back().Row, 2 + (service::kReportedProblems - 1) / kErrorsPerBareRow);
  EXPECT_EQ(plan.report.MoreErrors, 1000 * kErrorsPerBareRow - static_cast<int64_t>(service::kReportedProblems));
  ASSERT_EQ(plan.report.Warnings.size(), service::kReportedProblems);
  EXPECT_EQ(plan.report.Warnings.front().Row, 1);
  EXPECT_EQ(plan.report.Warnings.front().Message, "unknown column ignored: \"Notes\"");
  EXPECT_EQ(plan.report.Warnings[1].Message, "tax is not kept for a buy or sell");
  EXPECT_EQ(plan.report.MoreWarnings, 1 + 300 - static_cast<int64_t>(service::kReportedProblems));
  EXPECT_TRUE(plan.records.empty());
}

}  // namespace

namespace {

// Splits and cash rows go by the type words and the mapping like trades do,
// and their slash dates follow the file's date order.
TEST(ImportPlan, SplitAndCashRowsByTypeWordAndMapping) {
  Fixture f;
  f.mapping.types = {{"Einzahlung", "deposit"}};
  // 15/01/2025 can only be day first, and that settles the later rows: 02/03/2025 is 2 March and
  // 03/02/2025 is 3 February. The ratio 2:1 is read as To 2 and From 1. The deposit of $5 has no
  // currency cell and takes USD from the sign.
  const std::string file =
      "date,type,symbol,shares,price,currency,amount,ratio,note\n"
      "15/01/2025,Split,SAP,,,,,2:1,\n"
      "16/01/2025,Cash In,,,,EUR,100,,first\n"
      "17/01/2025,Cash Out,,,,EUR,40,,\n"
      "18/01/2025,Credit Interest,,,,EUR,1.50,,\n"
      "02/03/2025,Einzahlung,,,,,$5,,\n"
      "03/02/2025,withdrawal,,,,USD,7,,\n";
  auto plan = PlanTradeImport(file, f.context());
  ASSERT_EQ(errorsText(plan.report.Errors), "");
  ASSERT_EQ(plan.records.size(), 6u);
  const auto& split = plan.records[0];
  ASSERT_TRUE(split.IsSplit());
  EXPECT_EQ(split.Split().Symbol, "SAP");
  EXPECT_EQ(split.Split().To, 2);
  EXPECT_EQ(split.Split().From, 1);
  EXPECT_EQ(dateText(split.Split().Date), "2025-01-15");
  struct Want {
    model::CashType type;
    double amount;
    const char* currency;
    const char* date;
    const char* note;
  };
  // Amounts are positive throughout; the direction lies in the type, so a withdrawal of 40 is 40
  // and not -40.
  const Want want[] = {
      {model::CashType::Deposit, 100, "EUR", "2025-01-16", "first"},
      {model::CashType::Withdrawal, 40, "EUR", "2025-01-17", ""},
      {model::CashType::Interest, 1.5, "EUR", "2025-01-18", ""},
      {model::CashType::Deposit, 5, "USD", "2025-03-02", ""},
      {model::CashType::Withdrawal, 7, "USD", "2025-02-03", ""},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& rec = plan.records[i + 1];
    ASSERT_TRUE(rec.IsCash()) << rec.Row;
    EXPECT_EQ(rec.Cash().Type, want[i].type) << rec.Row;
    EXPECT_DOUBLE_EQ(rec.Cash().Amount, want[i].amount) << rec.Row;
    EXPECT_EQ(rec.Cash().CurrencyCode, want[i].currency) << rec.Row;
    EXPECT_EQ(dateText(rec.Cash().Date), want[i].date) << rec.Row;
    EXPECT_EQ(rec.Cash().Note, want[i].note) << rec.Row;
  }
  EXPECT_EQ(service::ImportSummary(plan.report, false), "0 to skip, 6 to import");

  // A currency sign must agree with the row's currency.
  plan = PlanTradeImport("date,type,symbol,amount,currency\n2025-01-02,deposit,,$5,EUR\n", f.context());
  EXPECT_EQ(errorsText(plan.report.Errors), "2 [amount] the amount is in USD but the row's currency is EUR\n");

  // Undecided slash dates are one error for the file, cash rows included.
  plan = PlanTradeImport("date,type,symbol,amount,currency\n01/02/2025,deposit,,1,EUR\n03/04/2025,deposit,,1,EUR\n",
                         f.context());
  EXPECT_EQ(errorsText(plan.report.Errors),
            "2 [date] dates like 01/02/2024 could be day or month first: choose the date order\n");
}

TEST(ImportPlan, SkippedListKeepsTheFirst100AndCountsTheRest) {
  Fixture f;
  model::Trade t;
  t.Symbol = "SAP";
  t.CurrencyCode = "EUR";
  t.Shares = 1;
  t.Price = 10;
  t.Date = day(2025, 1, 2);
  // Each file row needs a twin of its own, so 250 equal trades are stored under different numbers
  // to have all 250 rows skipped.
  for (int64_t id = 1; id <= 250; ++id) f.stored.push_back({t, id});
  std::string file = "date,type,symbol,shares,price,currency\n";
  for (int i = 0; i < 250; ++i) file += "2025-01-02,buy,SAP,1,10,EUR\n";
  auto plan = PlanTradeImport(file, f.context());
  ASSERT_EQ(errorsText(plan.report.Errors), "");
  ASSERT_EQ(plan.report.Skipped.size(), service::kReportedProblems);
  EXPECT_EQ(plan.report.Skipped.front().Row, 2);
  EXPECT_EQ(plan.report.Skipped.back().Row, 1 + static_cast<int64_t>(service::kReportedProblems));
  // The list stops at row 101, and the 150 skips left over are counted. The summary adds the two
  // and still says 250.
  EXPECT_EQ(plan.report.MoreSkipped, 250 - static_cast<int64_t>(service::kReportedProblems));
  EXPECT_EQ(service::ImportSummary(plan.report, true), "250 skipped, 0 imported");
  EXPECT_TRUE(plan.records.empty());

  // An uncut list counts nothing more.
  f.stored.resize(3);
  // With trades 1 to 3 left, three rows are skipped and the other 247 find no twin.
  plan = PlanTradeImport(file, f.context());
  EXPECT_EQ(plan.report.Skipped.size(), 3u);
  EXPECT_EQ(plan.report.MoreSkipped, 0);
}

}  // namespace
