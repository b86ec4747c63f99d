#include "service/trade_import.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>


namespace {

using platform::timetext::Time;
using service::ImportError;
using service::ImportWarning;
using service::PlanTradeImport;

const Time kNow = Time::FromCivil(2025, 6, 1, 12, 0, 0, 0, 0);

struct Fixture {
  std::map<std::string, std::string> currencies{{"EUR", "EUR"}, {"USD", "USD"}};
  std::vector<std::string> companies{"AAPL", "SAP"};
  std::vector<std::pair<model::Trade, int64_t>> stored;

  service::ImportContext context() const {
    service::ImportContext ctx;
    ctx.now = kNow;
    ctx.currency = [this](std::string_view code) -> std::optional<std::string> {
      for (const auto& [k, v] : currencies) {
        if (k == code) return v;
      }
      for (const auto& [k, v] : currencies) {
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
    ctx.storedTwin = [this](const model::Trade& t) -> std::optional<int64_t> {
      for (const auto& [s, id] : stored) {
        if (s.Symbol == t.Symbol && s.Date.CompareInstant(t.Date) == 0 && s.Type == t.Type &&
            s.Shares == t.Shares && s.Price == t.Price) {
          return id;
        }
      }
      return std::nullopt;
    };
    return ctx;
  }
};

Time day(int y, int m, int d) { return Time::FromCivil(y, m, d, 0, 0, 0, 0, 0); }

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
      {"1,234.56", ',', std::nullopt},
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
      ASSERT_TRUE(v.has_value()) << c.cell << " with '" << c.separator << "': " << v.error().text;
      EXPECT_DOUBLE_EQ(*v, *c.value) << c.cell;
    } else {
      EXPECT_FALSE(v.has_value()) << c.cell << " with '" << c.separator << "' read as " << *v;
    }
  }
  EXPECT_EQ(service::ParseImportNumber("1,234.56", ',').error().text,
            "cannot read \"1,234.56\" as a number: in a comma-separated file write it as 1234.56, "
            "without thousands separators");
  EXPECT_EQ(service::ParseImportNumber("x", ';').error().text,
            "cannot read \"x\" as a number (forms: 1234.56, 1.234,56, 1 234,56)");
}

TEST(ImportDate, AcceptedForms) {
  struct Case {
    std::string cell;
    std::optional<Time> value;
  };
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
      {"03/15/2024", std::nullopt},
      {"15.3.2024", std::nullopt},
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
  EXPECT_EQ(service::ParseImportDate("03/15/2024").error().text,
            "cannot read \"03/15/2024\" as a date (forms: YYYY-MM-DD, RFC 3339 date-time, DD.MM.YYYY)");
}

TEST(ImportPlan, EverySeparatorAndHeaderSpellingGivesTheSameTrades) {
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
    EXPECT_FALSE(buy.IsDividend);
    EXPECT_EQ(buy.Trade.Symbol, "AAPL");
    EXPECT_EQ(buy.Trade.Type, model::BuyType);
    EXPECT_EQ(buy.Trade.Shares, 10);
    EXPECT_EQ(buy.Trade.Price, 150.5);
    EXPECT_EQ(buy.Trade.CurrencyCode, "USD");
    EXPECT_EQ(buy.Trade.Product, model::StockTrade);
    EXPECT_TRUE(buy.Trade.Date.CompareInstant(day(2024, 1, 2)) == 0);
    EXPECT_EQ(buy.Trade.Fee, 1);
    const auto& sell = plan.records[1];
    EXPECT_EQ(sell.Trade.Type, model::SellType);
    EXPECT_EQ(sell.Trade.Price, 1234.56);
    EXPECT_EQ(sell.Trade.Fee, 0);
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
  const std::string head = "Date,Type,Symbol,Shares,Price,Currency,Fee,Product\n";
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
       "4 [Shares] shares must be a positive integer\n"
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
       "2 [Date] cannot read \"2024-13-01\" as a date (forms: YYYY-MM-DD, RFC 3339 date-time, DD.MM.YYYY)\n"
       "3 [Type] unknown type \"hold\": use buy, sell or dividend\n"
       "4 [Type] type is required: buy, sell or dividend\n"
       "5 [Shares] shares has more than 8 decimal places\n"
       "6 [Shares] cannot read \"ten\" as a number: in a comma-separated file write it as 1234.56, "
       "without thousands separators\n"
       "7 [Price] cannot read \"1,5\" as a number: in a comma-separated file write it as 1234.56, "
       "without thousands separators\n"
       "8 [Currency] currency with code \"XYZ\" not found\n"
       "9 [Fee] fee must not be negative\n"
       "10 [Product] unknown product \"share\": use stock, bond, fund, etf, option or 0 to 4\n"},
      {"the size limits of POST /trade/add", "date,type,symbol,shares,price,currency,amount,tax\n"
           "2024-01-02,buy," + std::string(300, 'S') + ",1,1,EUR,,\n"
           "2024-01-02,buy,SAP,1,1e12,EUR,,\n"
           "2024-01-02,buy,SAP,1,2000000000000,EUR,,\n"
           "2024-01-02,dividend,SAP,,,EUR,10,99999999999999\n",
       "2 [symbol] symbol is too long\n"
       "3 [price] cannot read \"1e12\" as a number: in a comma-separated file write it as 1234.56, "
       "without thousands separators\n"
       "4 [price] price is out of range\n"
       "5 [tax] tax_amount is out of range\n"},
      {"the checks of POST /trade/add before its size limits", head +
           "2024-01-02,buy,SAP,-1000000000000,1,EUR,,\n",
       "2 [Shares] shares must be a positive integer\n"},
      {"missing required columns, once each", "when,what,symbol,qty\n2024-01-02,buy,SAP,1\n",
       "1 [date] missing column date (or tradedate, time)\n"
       "1 [type] missing column type (or action, activitytype)\n"
       "1 [currency] missing column currency (or ccy, currencycode)\n"},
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
  auto plan = PlanTradeImport(
      "date;type;symbol;amount;tax;net;currency;price;taxrate\n"
      "2024-05-01;dividend;SAP;100,5;15;;EUR;;\n"
      "2024-06-01;Dividend;SAP;200;30;171;EUR;;0,25\n"
      "2024-07-01;dividend;SAP;;;;EUR;12,5;\n",
      f.context());
  ASSERT_EQ(errorsText(plan.report.Errors), "");
  ASSERT_EQ(plan.records.size(), 3u);
  const auto& a = plan.records[0].Dividend;
  EXPECT_TRUE(plan.records[0].IsDividend);
  EXPECT_EQ(a.Symbol, "SAP");
  EXPECT_EQ(a.Value, 100.5);
  EXPECT_EQ(a.TaxAmount, 15);
  EXPECT_EQ(a.NetValue, 85.5);
  EXPECT_DOUBLE_EQ(a.TaxRate, 15 / 100.5);
  EXPECT_EQ(a.PaymentDate, day(2024, 5, 1));
  EXPECT_EQ(plan.records[1].Dividend.NetValue, 171);
  EXPECT_EQ(plan.records[1].Dividend.TaxRate, 0.25);
  // Without an amount the price cell is the value, as POST /trade/add takes it.
  EXPECT_EQ(plan.records[2].Dividend.Value, 12.5);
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
  auto plan = PlanTradeImport(
      "date,type,symbol,shares,price,currency,Broker,Notes,time,tax\n"
      "2024-01-02,buy,AAPL,10,150,USD,X,,,\n"
      "2024-01-02,buy,NEWCO,5,10,USD,X,,,0\n"
      "2024-01-03,buy,NEWCO,5,10,USD,X,,,1.5\n"
      "2024-01-03,buy,NEWCO,5,10,USD,X,,,\n",
      f.context());
  ASSERT_EQ(errorsText(plan.report.Errors), "");
  EXPECT_EQ(plan.records.size(), 4u);
  EXPECT_EQ(warningsText(plan.report.Warnings),
            "1 column \"time\" is ignored: \"date\" is read as date already\n"
            "1 unknown columns ignored: \"Broker\", \"Notes\"\n"
            "2 same as stored trade 7\n"
            "3 no company with symbol \"NEWCO\" yet: its position appears once the company exists\n"
            "4 tax is not kept for a buy or sell\n"
            "5 same as row 4\n");
}

TEST(ImportPlan, FileOrderIsKeptAndErrorsStoreNothing) {
  Fixture f;
  const std::string reversed =
      "date,type,symbol,shares,price,currency\n"
      "2024-03-01,sell,SAP,5,150,EUR\n"
      "2024-02-01,buy,SAP,10,120,EUR\n"
      "2024-01-01,buy,SAP,10,100,EUR\n";
  auto plan = PlanTradeImport(reversed, f.context());
  ASSERT_EQ(plan.records.size(), 3u);
  EXPECT_EQ(plan.records[0].Trade.Type, model::SellType);
  EXPECT_EQ(plan.records[2].Trade.Price, 100);
  auto broken = PlanTradeImport(reversed + "2024-01-01,buy,SAP,x,100,EUR\n", f.context());
  EXPECT_EQ(broken.report.Rows, 4);
  EXPECT_EQ(broken.report.Errors.size(), 1u);
  EXPECT_TRUE(broken.records.empty());
}

TEST(ImportPlan, Latin1FilesAreReadWithAWarning) {
  Fixture f;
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

// A row holding "x" alone has six errors: its date and the five cells it lacks.
constexpr int64_t kErrorsPerBareRow = 6;
TEST(ImportPlan, ReportKeepsTheFirst100ErrorsAndWarningsAndCountsTheRest) {
  Fixture f;
  std::string text = "date,type,symbol,shares,price,currency,Notes\n";
  for (int i = 0; i < 1000; ++i) text += "x\n";
  for (int i = 0; i < 300; ++i) text += "2024-01-02,buy,SAP,1,100,EUR,\n";  // each the same as row 1002
  auto plan = PlanTradeImport(text, f.context());
  ASSERT_EQ(plan.report.Errors.size(), service::kReportedProblems);
  EXPECT_EQ(plan.report.Errors.front().Row, 2);
  EXPECT_EQ(plan.report.Errors.back().Row, 2 + (service::kReportedProblems - 1) / kErrorsPerBareRow);
  EXPECT_EQ(plan.report.MoreErrors, 1000 * kErrorsPerBareRow - static_cast<int64_t>(service::kReportedProblems));
  ASSERT_EQ(plan.report.Warnings.size(), service::kReportedProblems);
  EXPECT_EQ(plan.report.Warnings.front().Row, 1);
  EXPECT_EQ(plan.report.Warnings.front().Message, "unknown column ignored: \"Notes\"");
  EXPECT_EQ(plan.report.Warnings[1].Message, "same as row 1002");
  EXPECT_EQ(plan.report.MoreWarnings, 1 + 299 - static_cast<int64_t>(service::kReportedProblems));
  EXPECT_TRUE(plan.records.empty());
}

}  // namespace
