#include "service/trade_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "model/limits.h"
#include "platform/ascii.h"
#include "platform/csv/formula.h"
#include "platform/csv/reader.h"
#include "platform/timetext/calendar.h"
#include "platform/timetext/rfc3339.h"
#include "platform/quote.h"
#include "service/import_file.h"

namespace service {
namespace {

using platform::timetext::Time;

enum Col { kDate, kType, kSymbol, kShares, kPrice, kCurrency, kFee, kTax, kAmount, kProduct, kNet, kTaxRate, kRatio, kFrom, kTo, kAccount, kNote, kCols };

struct ColumnName {
  Col col;
  std::string_view canonical;
  std::array<std::string_view, 3> aliases;  // beyond the canonical name; empty slots unused
};

// Header names, compared after folding case and dropping spaces, '_' and '-'.
constexpr ColumnName kColumns[] = {
    {kDate, "date", {"tradedate", "time", ""}},
    {kType, "type", {"action", "activitytype", ""}},
    {kSymbol, "symbol", {"ticker", "code", ""}},
    {kShares, "shares", {"quantity", "qty", "units"}},
    {kPrice, "price", {"unitprice", "tradeprice", ""}},
    {kCurrency, "currency", {"ccy", "currencycode", ""}},
    {kFee, "fee", {"fees", "commission", ""}},
    {kTax, "tax", {"taxes", "withholdingtax", ""}},
    {kAmount, "amount", {"value", "grossamount", ""}},
    {kProduct, "product", {"", "", ""}},
    {kNet, "net", {"netvalue", "netamount", ""}},
    {kTaxRate, "taxrate", {"", "", ""}},
    {kRatio, "ratio", {"splitratio", "", ""}},
    {kFrom, "from", {"", "", ""}},
    {kTo, "to", {"", "", ""}},
    {kAccount, "account", {"accountname", "portfolio", ""}},
    {kNote, "note", {"memo", "", ""}},
};

std::optional<Col> columnOf(std::string_view header) {
  const std::string key = FoldColumnName(header);
  for (const auto& c : kColumns) {
    if (key == c.canonical) return c.col;
    for (auto alias : c.aliases) {
      if (!alias.empty() && key == alias) return c.col;
    }
  }
  return std::nullopt;
}

std::string missingMessage(Col col) { return MissingColumnMessage({kColumns[col].canonical, kColumns[col].aliases}); }

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), platform::ascii::IsDigit);
}

// Splits digits at the group marks `marks`; true when the first group has
// one to three digits and every later one exactly three.
bool groupedDigits(std::string_view s, std::string_view marks, std::string& digits) {
  size_t start = 0;
  bool first = true;
  for (;;) {
    size_t end = start;
    while (end < s.size() && marks.find(s[end]) == std::string_view::npos) ++end;
    const std::string_view group = s.substr(start, end - start);
    if (!allDigits(group)) return false;
    if (first ? group.size() > 3 && end < s.size() : group.size() != 3) return false;
    digits.append(group);
    first = false;
    if (end == s.size()) return true;
    start = end + 1;
  }
}

// Non-breaking spaces (U+00A0, U+202F) group thousands like a space.
std::string spacesToPlain(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.substr(i).starts_with("\xC2\xA0")) {
      out.push_back(' ');
      ++i;
    } else if (s.substr(i).starts_with("\xE2\x80\xAF")) {
      out.push_back(' ');
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::optional<int64_t> number(std::string_view s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<Time> civilDate(std::string_view y, std::string_view m, std::string_view d) {
  if (y.size() != 4 || m.size() != 2 || d.size() != 2) return std::nullopt;
  auto year = number(y), month = number(m), day = number(d);
  if (!allDigits(y) || !allDigits(m) || !allDigits(d) || !year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 ||
      *day > platform::timetext::DaysInMonth(*year, static_cast<int>(*month))) {
    return std::nullopt;
  }
  return Time::FromCivil(*year, *month, *day, 0, 0, 0, 0, 0);
}

// "new:old", "new/old" or "new-for-old", both whole numbers.
std::optional<std::pair<int64_t, int64_t>> splitRatio(std::string_view text) {
  for (std::string_view mark : {":", "/", "-for-", "-FOR-"}) {
    const size_t at = text.find(mark);
    if (at == std::string_view::npos) continue;
    const std::string_view left = text.substr(0, at), right = text.substr(at + mark.size());
    auto to = number(left), from = number(right);
    if (!allDigits(left) || !allDigits(right) || !to || !from) return std::nullopt;
    return std::pair{*to, *from};
  }
  return std::nullopt;
}

struct TypeWord {
  std::string_view word;
  model::TradeType type;
};
constexpr TypeWord kTypes[] = {
    {"buy", model::BuyType}, {"sell", model::SellType}, {"dividend", model::DividendType}};

// Rows that move an account's cash, as the broker files name them.
struct CashWord {
  std::string_view word;
  model::CashType type;
};
constexpr CashWord kCashTypes[] = {
    {"deposit", model::CashType::Deposit},       {"withdrawal", model::CashType::Withdrawal},
    {"interest", model::CashType::Interest},     {"cash in", model::CashType::Deposit},
    {"cash out", model::CashType::Withdrawal},   {"credit interest", model::CashType::Interest},
};

struct ProductWord {
  std::string_view word;
  int64_t code;
};
// Funds and ETFs are held like stock.
constexpr ProductWord kProducts[] = {{"stock", 0}, {"fund", 0}, {"etf", 0},  {"option", 1},
                                     {"call", 1},  {"put", 2},  {"currency", 3}, {"bond", 4}};

// The column of the AddTradeRequest field a check named.
std::optional<Col> validatedColumn(std::string_view field) {
  constexpr std::pair<std::string_view, Col> kFieldColumns[] = {
      {"symbol", kSymbol},       {"shares", kShares},   {"product", kProduct},
      {"price", kPrice},         {"currency_code", kCurrency}, {"date", kDate},
      {"tax_amount", kTax},      {"tax_rate", kTaxRate}, {"net_value", kNet},
  };
  for (const auto& [name, col] : kFieldColumns) {
    if (name == field) return col;
  }
  return std::nullopt;
}

class Planner {
 public:
  Planner(const ImportContext& ctx, char separator, size_t rows) : ctx_(ctx), separator_(separator) {
    seen_.reserve(rows);
  }

  // Reads the header; false when rows cannot be checked at all.
  bool header(const platform::csv::Record& rec, ImportReport& report) {
    headerRow_ = rec.row;
    std::vector<std::string> unknown;
    for (size_t i = 0; i < rec.fields.size(); ++i) {
      const std::string_view name = TrimCell(rec.fields[i]);
      if (name.empty()) continue;
      auto col = columnOf(name);
      if (!col) {
        unknown.emplace_back(name);
        continue;
      }
      if (index_[*col]) {
        report.Warnings.push_back({rec.row, fmt::format("column {} is ignored: {} is read as {} already",
                                                        platform::Quote(name),
                                                        platform::Quote(names_[*col]),
                                                        kColumns[*col].canonical)});
        continue;
      }
      index_[*col] = i;
      names_[*col] = std::string(name);
    }
    WarnUnknownColumns(unknown, rec.row, report);
    bool complete = true;
    for (Col col : {kDate, kType, kSymbol, kCurrency}) {
      // A file of splits alone names no currency.
      if (col == kCurrency && (index_[kRatio] || index_[kFrom])) continue;
      if (!index_[col]) {
        report.Errors.push_back({rec.row, std::string(kColumns[col].canonical), missingMessage(col)});
        complete = false;
      }
    }
    return complete;
  }

  void row(const platform::csv::Record& rec, ImportPlan& plan) {
    ImportReport& report = plan.report;
    const size_t errorsBefore = report.Errors.size();
    auto cell = [&](Col col) -> std::string_view {
      if (!index_[col] || *index_[col] >= rec.fields.size()) return {};
      return TrimCell(rec.fields[*index_[col]]);
    };
    auto fail = [&](Col col, std::string message) {
      report.Errors.push_back({rec.row, columnName(col), std::move(message)});
    };
    auto readNumber = [&](Col col) -> std::optional<double> {
      const std::string_view text = cell(col);
      if (text.empty()) return std::nullopt;
      auto v = ParseImportNumber(text, separator_);
      if (!v) {
        fail(col, v.error().text);
        return std::nullopt;
      }
      return *v;
    };

    if (platform::ascii::EqualsIgnoreCase(cell(kType), "split")) return splitRow(rec, plan);

    model::AddTradeRequest req;
    // Cells that could not be read get a stand-in that passes validation,
    // so that validation reports only what is wrong with the other cells.
    std::set<Col> unreadable;

    const std::string_view typeText = cell(kType);
    for (const auto& c : kCashTypes) {
      if (platform::ascii::EqualsIgnoreCase(typeText, c.word)) return cashRow(rec.row, c.type, cell, plan);
    }
    std::optional<model::TradeType> type;
    for (const auto& t : kTypes) {
      if (platform::ascii::EqualsIgnoreCase(typeText, t.word)) type = t.type;
    }
    if (!type) {
      fail(kType, typeText.empty() ? std::string("type is required: buy, sell or dividend")
                                   : fmt::format("unknown type {}: use buy, sell or dividend",
                                                 platform::Quote(typeText)));
      type = model::BuyType;
    }
    const bool dividend = *type == model::DividendType;
    req.Type = *type;

    // The export guards the free texts against spreadsheet formulas.
    req.Symbol = std::string(platform::csv::UnguardFormula(cell(kSymbol)));

    if (const std::string_view text = cell(kDate); !text.empty()) {
      if (auto t = ParseImportDate(text)) {
        req.Date = *t;
      } else {
        fail(kDate, t.error().text);
        unreadable.insert(kDate);
      }
    }

    if (!dividend || !cell(kShares).empty()) {
      if (!index_[kShares]) {
        missingColumn(kShares, report);
        unreadable.insert(kShares);
      } else if (!cell(kShares).empty()) {
        if (auto q = ParseImportShares(cell(kShares), separator_)) {
          req.Shares = *q;
        } else {
          fail(kShares, q.error().text);
          unreadable.insert(kShares);
        }
      }
    }
    // A dividend's share count is not kept; only its amount is.
    if (dividend && cell(kShares).empty()) req.Shares = 1;

    std::optional<double> price, amount;
    if (!cell(kPrice).empty()) {
      price = readNumber(kPrice);
      if (!price) unreadable.insert(kPrice);
    }
    if (dividend && !cell(kAmount).empty()) {
      amount = readNumber(kAmount);
      if (!amount) unreadable.insert(kAmount);
    }
    // A dividend's value is its gross amount, or failing that its price
    // cell, as POST /trade/add takes it.
    Col priceCol = kPrice;
    if (dividend) {
      if (amount || cell(kPrice).empty()) priceCol = kAmount;
      if (priceCol == kAmount) {
        if (unreadable.contains(kAmount)) unreadable.insert(kPrice);
        req.Price = amount.value_or(0);
      } else {
        req.Price = price.value_or(0);
      }
    } else {
      if (!index_[kPrice]) {
        missingColumn(kPrice, report);
        unreadable.insert(kPrice);
      }
      req.Price = price.value_or(0);
    }

    const std::string_view code = platform::csv::UnguardFormula(cell(kCurrency));
    std::string storedCode;
    if (!code.empty()) {
      auto found = ctx_.currency(code);
      if (!found) {
        fail(kCurrency, platform::NotFoundText("currency with code " + platform::Quote(code)));
        unreadable.insert(kCurrency);
      } else {
        storedCode = *found;
      }
    }
    req.CurrencyCode = storedCode.empty() ? std::string(code) : storedCode;

    if (const std::string_view text = cell(kProduct); !text.empty()) {
      std::optional<int64_t> code;
      for (const auto& p : kProducts) {
        if (platform::ascii::EqualsIgnoreCase(text, p.word)) code = p.code;
      }
      if (!code && allDigits(text)) {
        auto n = number(text);
        if (n && *n <= 4) code = *n;
      }
      if (!code) {
        fail(kProduct, fmt::format("unknown product {}: use stock, bond, fund, etf, option or 0 to 4",
                                   platform::Quote(text)));
        unreadable.insert(kProduct);
      } else {
        req.Product = *code;
      }
    }

    double fee = 0;
    if (auto v = readNumber(kFee)) {
      if (*v < 0) {
        fail(kFee, "fee must not be negative");
      } else if (auto st = model::CheckAmount("fee", *v); !st) {
        fail(kFee, st.error().text);
      } else {
        fee = *v;
      }
    }
    // Tax and net value belong to dividends; on a trade they are only noted.
    std::optional<double> tax, net, taxRate;
    if (dividend) {
      tax = readNumber(kTax);
      net = readNumber(kNet);
      taxRate = readNumber(kTaxRate);
    } else if (!cell(kTax).empty()) {
      auto v = ParseImportNumber(cell(kTax), separator_);
      if (!v || *v != 0) report.Warnings.push_back({rec.row, "tax is not kept for a buy or sell"});
    }

    if (dividend) {
      req.TaxAmount = tax.value_or(0);
      req.NetValue = net.value_or(req.Price - req.TaxAmount);
      req.TaxRate = taxRate.value_or(req.Price > 0 ? req.TaxAmount / req.Price : 0);
    }
    // The checks of POST /trade/add, every one of them: after a failure the
    // field gets a stand-in and the checks run again.
    for (Col col : unreadable) standIn(req, col == kAmount ? kPrice : col);
    for (int round = 0; round < 16; ++round) {
      auto valid = req.Validate(ctx_.now);
      if (valid) valid = req.CheckLimits();
      if (valid) break;
      auto col = validatedColumn(valid.error().field);
      if (!col) {
        fail(kType, valid.error().text);
        break;
      }
      // A net value or rate worked out from other cells is wrong only
      // through them, and those are reported already.
      const bool derived = (*col == kNet || *col == kTaxRate) && cell(*col).empty();
      if (!derived) fail(*col == kPrice ? priceCol : *col, valid.error().text);
      standIn(req, *col);
    }
    if (dividend && fee != 0) {
      report.Warnings.push_back({rec.row, "a fee is not kept for a dividend"});
    }
    const auto account = accountOf(rec.row, platform::csv::UnguardFormula(cell(kAccount)), report);
    if (report.Errors.size() != errorsBefore) return;

    ImportRecord out;
    out.Row = rec.row;
    out.IsDividend = dividend;
    if (dividend) {
      req.PaymentDate = req.Date;
      out.Dividend = *req.ToDividend();
      out.Dividend.AccountID = account ? accountID(*account) : 0;
    } else {
      out.Trade = *req.ToTrade();
      out.Trade.Fee = fee;
      out.Trade.AccountID = account ? accountID(*account) : 0;
      warnAbout(out, report);
    }
    plan.records.push_back(std::move(out));
  }

 private:
  // A split: symbol, date, and a ratio ("10:1", "10-for-1", "10/1": 10 new
  // shares for 1 old) or the from and to columns.
  void splitRow(const platform::csv::Record& rec, ImportPlan& plan) {
    auto cell = [&](Col col) -> std::string_view {
      if (!index_[col] || *index_[col] >= rec.fields.size()) return {};
      return TrimCell(rec.fields[*index_[col]]);
    };
    const size_t errorsBefore = plan.report.Errors.size();
    auto fail = [&](Col col, std::string message) {
      plan.report.Errors.push_back({rec.row, columnName(col), std::move(message)});
    };
    model::Split split;
    split.Symbol = std::string(cell(kSymbol));
    split.Date = ctx_.now;
    if (cell(kDate).empty()) {
      fail(kDate, "date is required");
    } else if (auto t = ParseImportDate(cell(kDate))) {
      split.Date = *t;
    } else {
      fail(kDate, t.error().text);
    }
    const Col ratioCol = cell(kRatio).empty() && (index_[kFrom] || index_[kTo]) ? kFrom : kRatio;
    if (ratioCol == kRatio && cell(kRatio).empty()) {
      fail(kRatio, "a split needs its ratio (10:1 for 10 new shares for 1 old) or from and to");
    } else if (ratioCol == kRatio) {
      if (auto ratio = splitRatio(cell(kRatio))) {
        split.To = ratio->first;
        split.From = ratio->second;
      } else {
        fail(kRatio, fmt::format("cannot read {} as a split ratio (forms: 10:1, 10-for-1, 10/1: new for old)",
                                 platform::Quote(cell(kRatio))));
      }
    } else {
      split.From = allDigits(cell(kFrom)) ? number(cell(kFrom)).value_or(0) : 0;
      split.To = allDigits(cell(kTo)) ? number(cell(kTo)).value_or(0) : 0;
    }
    if (plan.report.Errors.size() == errorsBefore) {
      if (auto valid = split.Validate(ctx_.now); !valid) {
        const std::string& field = valid.error().field;
        fail(field == "symbol" ? kSymbol : field == "date" ? kDate : ratioCol, valid.error().text);
      }
    }
    if (plan.report.Errors.size() != errorsBefore) return;
    ImportRecord& out = plan.records.emplace_back();
    out.Row = rec.row;
    out.IsSplit = true;
    out.Split = std::move(split);
  }

  // The row's account: its cell's, else the file's; an unknown name is the
  // row's error.
  std::optional<model::Account> accountOf(int64_t row, std::string_view name, ImportReport& report) const {
    if (name.empty()) return ctx_.fileAccount;
    if (ctx_.account) {
      if (auto a = ctx_.account(name)) return a;
    }
    report.Errors.push_back({row, columnName(kAccount), platform::NotFoundText("account " + platform::Quote(name))});
    return std::nullopt;
  }
  static int64_t accountID(const model::Account& a) { return a.Default ? 0 : a.ID; }

  // A deposit, withdrawal or interest row: its date, its amount, its
  // currency (the account's when the cell is empty) and its account.
  template <class Cell>
  void cashRow(int64_t row, model::CashType type, const Cell& cell, ImportPlan& plan) {
    ImportReport& report = plan.report;
    const size_t errorsBefore = report.Errors.size();
    auto fail = [&](Col col, std::string message) { report.Errors.push_back({row, columnName(col), std::move(message)}); };
    model::CashEntry e;
    e.Type = type;
    if (const std::string_view text = cell(kDate); text.empty()) {
      fail(kDate, "date is required");
    } else if (auto t = ParseImportDate(text); !t) {
      fail(kDate, t.error().text);
    } else if (t->After(ctx_.now)) {
      fail(kDate, "date must not be in the future");
    } else {
      e.Date = *t;
    }
    const std::string_view amountText = cell(kAmount).empty() ? cell(kPrice) : cell(kAmount);
    const Col amountCol = cell(kAmount).empty() && !cell(kPrice).empty() ? kPrice : kAmount;
    auto amount = ParseImportNumber(amountText, separator_);
    if (amountText.empty() || !amount || !(*amount > 0) || !model::CheckAmount("amount", *amount)) {
      fail(amountCol, "amount must be a positive number");
    } else {
      e.Amount = *amount;
    }
    const auto account = accountOf(row, platform::csv::UnguardFormula(cell(kAccount)), report);
    if (const std::string_view code = cell(kCurrency); !code.empty()) {
      if (auto found = ctx_.currency(code)) {
        e.CurrencyCode = *found;
      } else {
        fail(kCurrency, platform::NotFoundText("currency with code " + platform::Quote(code)));
      }
    } else if (account) {
      e.CurrencyCode = account->CurrencyCode;
    }
    // The export guards the free texts against spreadsheet formulas.
    const std::string_view note = platform::csv::UnguardFormula(cell(kNote));
    if (auto ok = model::CheckText("note", note); !ok) fail(kNote, ok.error().text);
    if (report.Errors.size() != errorsBefore) return;
    e.AccountID = account->ID;
    e.Note = std::string(note);
    ImportRecord out;
    out.Row = row;
    out.IsCash = true;
    out.Cash = std::move(e);
    plan.records.push_back(std::move(out));
  }

  std::string columnName(Col col) const {
    return names_[col].empty() ? std::string(kColumns[col].canonical) : names_[col];
  }

  void missingColumn(Col col, ImportReport& report) {
    if (missingReported_[col]) return;
    missingReported_[col] = true;
    report.Errors.push_back({headerRow_, std::string(kColumns[col].canonical), missingMessage(col)});
  }

  void standIn(model::AddTradeRequest& req, Col col) const {
    switch (col) {
      case kSymbol: req.Symbol = "-"; break;
      case kShares: req.Shares = 1; break;
      case kProduct: req.Product = 0; break;
      case kPrice: req.Price = 1; break;
      case kCurrency: req.CurrencyCode = "-"; break;
      case kDate: req.Date = ctx_.now; break;
      case kTax: req.TaxAmount = 0; break;
      case kTaxRate: req.TaxRate = 0; break;
      case kNet: req.NetValue = 0; break;
      default: break;
    }
  }

  void warnAbout(const ImportRecord& rec, ImportReport& report) {
    const model::Trade& t = rec.Trade;
    if (!companyChecked_.contains(t.Symbol)) {
      companyChecked_.insert(t.Symbol);
      if (!ctx_.hasCompany(t.Symbol)) {
        report.Warnings.push_back({rec.Row, fmt::format("no company with symbol {} yet: its position "
                                                        "appears once the company exists",
                                                        platform::Quote(t.Symbol))});
      }
    }
    if (auto id = ctx_.storedTwin(t)) {
      report.Warnings.push_back({rec.Row, fmt::format("same as stored trade {}", *id)});
    }
    auto [it, fresh] = seen_.emplace(IdentityOf(t), rec.Row);
    if (!fresh) report.Warnings.push_back({rec.Row, fmt::format("same as row {}", it->second)});
  }

  const ImportContext& ctx_;
  const char separator_;
  int64_t headerRow_ = 1;
  std::array<std::optional<size_t>, kCols> index_{};
  std::array<std::string, kCols> names_{};
  std::array<bool, kCols> missingReported_{};
  std::unordered_set<std::string> companyChecked_;
  std::unordered_map<TradeIdentity, int64_t, TradeIdentityHash> seen_;
};

}  // namespace

TradeIdentity IdentityOf(const model::Trade& t) {
  return {t.Symbol, t.Date.Unix(), t.Date.Nanosecond(), static_cast<int64_t>(t.Type), t.Shares, t.Price};
}

size_t TradeIdentityHash::operator()(const TradeIdentity& k) const {
  size_t h = std::hash<std::string>{}(k.symbol);
  const auto units = k.shares.units();
  for (uint64_t v : {static_cast<uint64_t>(k.seconds), static_cast<uint64_t>(k.nanos), static_cast<uint64_t>(k.type),
                     static_cast<uint64_t>(units), static_cast<uint64_t>(units >> 64),
                     std::bit_cast<uint64_t>(k.price)}) {
    h ^= std::hash<uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

namespace {

std::unexpected<platform::Error> badNumber(std::string_view cell, char separator) {
  if (separator == ',') {
    return platform::Fail(fmt::format("cannot read {} as a number: in a comma-separated file "
                                      "write it as 1234.56, without thousands separators",
                                      platform::Quote(cell)));
  }
  return platform::Fail(fmt::format("cannot read {} as a number (forms: 1234.56, 1.234,56, 1 234,56)",
                                    platform::Quote(cell)));
}

// A number cell in the plain form "[-]digits[.digits]" (thousands marks
// and a decimal comma resolved), or the row error's message.
platform::Result<std::string> plainNumber(std::string_view cell, char separator) {
  // The common form, "1234.56", read straight away.
  {
    const std::string_view t = TrimCell(cell);
    size_t i = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    const size_t digitsFrom = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    bool plain = i > digitsFrom;
    if (plain && i < t.size() && t[i] == '.') {
      const size_t fractionFrom = ++i;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
      plain = i > fractionFrom;
    }
    if (plain && i == t.size()) return std::string(t[0] == '-' ? "-" : "") + std::string(t.substr(digitsFrom));
  }
  const std::string plain = spacesToPlain(TrimCell(cell));
  std::string_view s = plain;
  auto bad = [&] { return badNumber(cell, separator); };
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return bad();
  std::string intDigits, fraction;
  std::string_view whole = s;
  const size_t comma = s.find(',');
  const size_t dots = static_cast<size_t>(std::count(s.begin(), s.end(), '.'));
  const bool spaced = s.find(' ') != std::string_view::npos;
  if (separator == ',') {
    if (comma != std::string_view::npos || spaced) return bad();
    const size_t dot = s.find('.');
    if (dots > 1) return bad();
    if (dot != std::string_view::npos) {
      whole = s.substr(0, dot);
      fraction = std::string(s.substr(dot + 1));
    }
    if (!allDigits(whole)) return bad();
    intDigits = std::string(whole);
  } else if (comma != std::string_view::npos) {
    // Decimal comma; points or blanks group the thousands.
    if (s.find(',', comma + 1) != std::string_view::npos) return bad();
    whole = s.substr(0, comma);
    fraction = std::string(s.substr(comma + 1));
    if (dots > 0 && spaced) return bad();
    if (dots > 0 || spaced) {
      if (!groupedDigits(whole, dots > 0 ? "." : " ", intDigits)) return bad();
    } else {
      if (!allDigits(whole)) return bad();
      intDigits = std::string(whole);
    }
  } else if (spaced || dots > 1) {
    // Grouped whole numbers: "1 234", "1.234.567".
    if (spaced && dots > 0) {
      const size_t dot = s.find('.');
      if (dots > 1) return bad();
      whole = s.substr(0, dot);
      fraction = std::string(s.substr(dot + 1));
      if (!groupedDigits(whole, " ", intDigits)) return bad();
    } else if (!groupedDigits(s, spaced ? " " : ".", intDigits)) {
      return bad();
    }
  } else {
    const size_t dot = s.find('.');
    if (dot != std::string_view::npos) {
      whole = s.substr(0, dot);
      fraction = std::string(s.substr(dot + 1));
    }
    if (!allDigits(whole)) return bad();
    intDigits = std::string(whole);
  }
  if (!fraction.empty() && !allDigits(fraction)) return bad();
  if (intDigits.empty()) return bad();
  std::string text = negative ? "-" : "";
  text += intDigits;
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

}  // namespace

platform::Result<double> ParseImportNumber(std::string_view cell, char separator) {
  auto text = plainNumber(cell, separator);
  if (!text) return std::unexpected(std::move(text.error()));
  const bool negative = text->front() == '-';
  const char* from = text->data() + (negative ? 1 : 0);
  double v = 0;
  auto [p, ec] = std::from_chars(from, text->data() + text->size(), v);
  if (ec != std::errc() || p != text->data() + text->size() || !std::isfinite(v)) {
    return badNumber(cell, separator);
  }
  return negative ? -v : v;
}

platform::Result<model::Quantity> ParseImportShares(std::string_view cell, char separator) {
  auto text = plainNumber(cell, separator);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto parsed = model::Quantity::Parse(*text);
  if (parsed.value) return *parsed.value;
  if (parsed.error == model::Quantity::ParseError::TooManyDecimals) {
    return platform::Fail("shares has more than 8 decimal places");
  }
  return platform::Fail("shares is out of range");
}

platform::Result<Time> ParseImportDate(std::string_view cell) {
  const std::string_view s = TrimCell(cell);
  auto bad = [&] {
    return platform::Fail(fmt::format(
        "cannot read {} as a date (forms: YYYY-MM-DD, RFC 3339 date-time, DD.MM.YYYY)",
        platform::Quote(cell)));
  };
  if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
    if (auto t = civilDate(s.substr(0, 4), s.substr(5, 2), s.substr(8, 2))) return *t;
    return bad();
  }
  if (s.size() == 10 && s[2] == '.' && s[5] == '.') {
    if (auto t = civilDate(s.substr(6, 4), s.substr(3, 2), s.substr(0, 2))) return *t;
    return bad();
  }
  if (s.size() > 10 && (s[10] == 'T' || s[10] == 't' || s[10] == ' ')) {
    std::string text(s);
    text[10] = 'T';
    if (text.back() == 'z') text.back() = 'Z';
    if (auto t = platform::timetext::ParseRfc3339(text)) return *t;
  }
  return bad();
}

ImportPlan PlanTradeImport(std::string_view text, const ImportContext& ctx) {
  ImportPlan plan;
  ImportReport& report = plan.report;
  std::string converted;
  if (!IsUtf8(text)) {
    converted = Latin1ToUtf8(text);
    text = converted;
    report.Warnings.push_back({1, "the file is not UTF-8 text; it was read as Latin-1"});
  }
  // Read twice, each record at a time: a file that cannot be read is one
  // error alone, and no copy of the whole file's cells is ever held.
  size_t records = 0;
  auto counted = platform::csv::ReadEach(text, [&records](platform::csv::Record&&) { ++records; });
  if (!counted) {
    report.Errors.push_back({counted.error().row, "", counted.error().message});
    return plan;
  }
  if (records == 0) {
    report.Errors.push_back({1, "", "a header row is required"});
    return plan;
  }
  report.Rows = static_cast<int64_t>(records) - 1;
  Planner planner(ctx, *counted, records);
  bool header = true, headerOk = false;
  (void)platform::csv::ReadEach(text, [&](platform::csv::Record&& rec) {
    if (header) {
      header = false;
      headerOk = planner.header(rec, report);
      if (headerOk) plan.records.reserve(records - 1);
      return;
    }
    if (!headerOk) return;
    planner.row(rec, plan);
    BoundReport(report, kReportedProblems);
  });
  if (!headerOk) return plan;
  BoundReport(report, 0);
  // Header problems come first, then the rows in order.
  SortReport(report);
  if (!report.Errors.empty()) plan.records.clear();
  return plan;
}

}  // namespace service
