/*
 * Turns a broker's CSV file into records ready to be stored, or into a report of why it cannot be.
 * PlanTradeImport feeds each record to a Planner: the header fixes which column holds what, a row
 * becomes a trade, dividend, split, cash entry or waiting tax, and finish adds the taxes to their
 * dividends and sorts out duplicates. The Planner carries state from row to row, so header, dates,
 * rows and finish must run in that order. One error empties the plan's records. The number and
 * date parsers also work without a Planner.
 */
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
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/quote.h"
#include "service/import_file.h"

namespace service {
namespace json = platform::json;
namespace {

using platform::timetext::Time;

// The values index kColumns, index_, names_ and missingReported_, so a new column goes in at the
// same place here and in kColumns, and kCols stays last because it is their count.
enum Col { kDate, kType, kSymbol, kShares, kPrice, kCurrency, kFee, kTax, kAmount, kProduct, kNet, kTaxRate, kRatio, kFrom, kTo, kAccount, kNote, kCols };

// Header names, compared after FoldColumnName; in the order of Col.
constexpr ImportColumn kColumns[] = {
    {"date", {"tradedate", "time", "transactiondate", "rundate"}},
    {"type", {"action", "activitytype", "transaction", "activity", "transactiontype"}},
    {"symbol", {"ticker", "code"}},
    {"shares", {"quantity", "qty", "units"}},
    {"price", {"unitprice", "tradeprice"}},
    {"currency", {"ccy", "currencycode"}},
    {"fee", {"fees", "commission", "fees&comm", "fees&commissions", "commissions"}},
    {"tax", {"taxes", "withholdingtax"}},
    {"amount", {"value", "grossamount"}},
    {"product", {}},
    {"net", {"netvalue", "netamount"}},
    {"taxrate", {}},
    {"ratio", {"splitratio"}},
    {"from", {}},
    {"to", {}},
    {"account", {"accountname", "portfolio"}},
    {"note", {"memo"}},
};
// Catches a name list of the wrong length, but not one in the wrong order: two swapped entries
// would compile and read each column as the other.
static_assert(std::size(kColumns) == kCols);

std::optional<Col> columnOf(std::string_view header) {
  if (auto c = FindColumn(kColumns, header)) return static_cast<Col>(*c);
  return std::nullopt;
}

// False for an empty text and for one with a sign. number() would take a leading minus, so callers
// that want a plain count ask this as well.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), platform::ascii::IsDigit);
}

// Splits digits at the group marks `marks`; true when the first group has
// one to three digits and every later one exactly three.
bool groupedDigits(std::string_view s, std::string_view marks, std::string& digits) {
  // Each round takes the digits up to the next mark. 12,345,678 gives 12, 345 and 678 and so
  // 12345678; 1,23 fails because a later group must have three digits. On failure digits may hold
  // the first groups already, so the caller must drop it.
  size_t start = 0;
  bool first = true;
  for (;;) {
    size_t end = start;
    while (end < s.size() && marks.find(s[end]) == std::string_view::npos) ++end;
    const std::string_view group = s.substr(start, end - start);
    if (!allDigits(group)) return false;
    // The first group may be longer than three digits only when it is the whole text: 1234 passes,
    // 1234,567 does not.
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

// The whole text must be used up, so 12a gives nothing, as do an empty text and a value beyond 64
// bits.
std::optional<int64_t> number(std::string_view s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<Time> civilDate(std::string_view y, std::string_view m, std::string_view d) {
  // The widths are exact and every part is digits only. The day is held against the length of its
  // month, so 2024-02-29 is a date and 2023-02-29 is not.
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
  // The first mark found decides: when its two sides are not plain numbers the text is refused and
  // no other mark is tried. 3-for-2 gives the pair 3 and 2, new shares first; the word mark is
  // known only in all small or all capital letters.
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

// What a row of the file records, by the word in its type column.
enum class Kind {
  Buy,
  Sell,
  Trade,             // buy or sell by the sign of the quantity
  Dividend,
  ReinvestDividend,  // a dividend, and the buy it paid for when shares and price are given
  Tax,               // tax withheld from the dividend of the same symbol and day
  Split,
  Deposit,
  Withdrawal,
  Interest,
  NotImported,       // known, but not a row this import stores
};

struct TypeWord {
  std::string_view word;  // folded as header names are
  Kind kind;
};
// One entry per word; a mapping's "types" name these words too.
constexpr TypeWord kTypeWords[] = {
    {"buy", Kind::Buy},
    {"bought", Kind::Buy},
    {"purchase", Kind::Buy},
    {"savingsplan", Kind::Buy},
    {"reinvest", Kind::Buy},
    {"sell", Kind::Sell},
    {"sold", Kind::Sell},
    {"trade", Kind::Trade},
    {"dividend", Kind::Dividend},
    {"cashdividend", Kind::Dividend},
    {"qualifieddividend", Kind::Dividend},
    {"nonqualifieddiv", Kind::Dividend},
    {"nonqualifieddividend", Kind::Dividend},
    {"reinvestdividend", Kind::ReinvestDividend},
    {"tax", Kind::Tax},
    {"withholdingtax", Kind::Tax},
    {"nrataxadj", Kind::Tax},
    {"foreigntaxpaid", Kind::Tax},
    {"split", Kind::Split},
    {"deposit", Kind::Deposit},
    {"cashin", Kind::Deposit},
    {"withdrawal", Kind::Withdrawal},
    {"cashout", Kind::Withdrawal},
    {"interest", Kind::Interest},
    {"creditinterest", Kind::Interest},
    {"fee", Kind::NotImported},
};

std::optional<Kind> kindOfWord(std::string_view word) {
  const std::string key = FoldColumnName(word);
  for (const auto& t : kTypeWords) {
    if (t.word == key) return t.kind;
  }
  return std::nullopt;
}

// The cash entry a row of these kinds is.
std::optional<model::CashType> cashTypeOf(Kind kind) {
  switch (kind) {
    case Kind::Deposit: return model::CashType::Deposit;
    case Kind::Withdrawal: return model::CashType::Withdrawal;
    case Kind::Interest: return model::CashType::Interest;
    default: return std::nullopt;
  }
}

struct ProductWord {
  std::string_view word;
  int64_t code;
};
// Funds and ETFs are held like stock.
constexpr ProductWord kProducts[] = {{"stock", 0}, {"fund", 0}, {"etf", 0},  {"option", 1},
                                     {"call", 1},  {"put", 2},  {"currency", 3}, {"bond", 4}};

// The column of the AddTradeRequest field a check named.
std::optional<Col> validatedColumn(std::string_view field) {
  // The names are those Validate and CheckLimits put in their error's field. One that is not
  // listed gives nothing, and validate() then reports it under the type column and stops.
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

// A tax row waiting for its dividend.
struct PendingTax {
  // The wait is needed because a file may list the tax before its dividend: finish() matches the
  // two once every row is read.
  int64_t row = 0;
  std::string symbol;
  int64_t day = 0;  // the row date's wall date, as days since 1970
  // Never negative: the row's sign is dropped when this is filled.
  double value = 0;
  // Empty when the row names none; finish() then does not compare it with the dividend's.
  std::string currency;
  std::string column;
};

// The civil date is taken as a UTC midnight, so the division is exact and the time of day and
// offset drop out: 2024-03-05 23:30 at -05:00 and a plain 2024-03-05 give the same number, and
// 1970-01-02 gives 1.
int64_t wallDay(const Time& t) {
  const auto c = t.Wall();
  return Time::FromCivil(c.year, c.month, c.day, 0, 0, 0, 0, 0).Unix() / 86400;
}

std::string money(double v) { return fmt::format("{:.2f}", v); }

// The file's records by identity: the row of the first of each and how
// many have come so far. One open-addressed table over one array, so that
// a file of many rows costs no allocation a row.
class SeenRecords {
 public:
  struct Entry {
    TradeIdentity id;
    size_t hash = 0;
    int64_t row = 0;
    size_t count = 0;
  };

  // Makes at least two slots for each expected row, in a power of two: 1000 rows get 2048 slots.
  // Rows beyond that only cost a rehash.
  void reserve(size_t n) {
    entries_.reserve(n);
    size_t slots = 16;
    while (slots < 2 * n) slots <<= 1;
    rehash(slots);
  }

  // The entry of `id`, made with `row` when there was none; and whether it
  // is new.
  std::pair<Entry*, bool> insert(const TradeIdentity& id, int64_t row) {
    // Keeps the table at most half full, so the probing below always meets an empty slot and ends.
    // It also makes the first table when reserve was not called.
    if (2 * (entries_.size() + 1) > slots_.size()) rehash(std::max<size_t>(16, 2 * slots_.size()));
    const size_t hash = TradeIdentityHash{}(id);
    for (size_t i = slotOf(hash);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == kEmpty) {
        slots_[i] = static_cast<uint32_t>(entries_.size());
        entries_.push_back({id, hash, row, 0});
        // The pointer is good until the next insert, which may move the array.
        return {&entries_.back(), true};
      }
      Entry& e = entries_[slots_[i]];
      if (e.hash == hash && e.id == id) return {&e, false};
    }
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;

  // Multiplying spreads the hash and the shift keeps its top bits: with 16 slots shift_ is 60 and
  // the result lies between 0 and 15. shift_ fits only the current slot count, so rehash() sets it
  // before calling this.
  size_t slotOf(size_t hash) const { return (hash * 0x9E3779B97F4A7C15ULL) >> shift_; }

  void rehash(size_t slots) {
    slots_.assign(slots, kEmpty);
    shift_ = 64 - std::countr_zero(slots);
    for (size_t k = 0; k < entries_.size(); ++k) {
      size_t i = slotOf(entries_[k].hash);
      while (slots_[i] != kEmpty) i = (i + 1) & (slots - 1);
      slots_[i] = static_cast<uint32_t>(k);
    }
  }

  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;
  int shift_ = 64;
};

// Holds what one pass over the file has learned. The calls go read, header, dates, then for each
// row noteDate and row, then finish; a new pass needs a new Planner, because the column table, the
// waiting taxes and the seen records are never reset. The context is kept by reference and must
// outlive it.
class Planner {
 public:
  explicit Planner(const ImportContext& ctx) : ctx_(ctx), map_(ctx.mapping) {}

  // The file's separator, and about how many records it has.
  void read(char separator, size_t rows) {
    separator_ = separator;
    seen_.reserve(rows);
  }

  // Reads the header; false when rows cannot be checked at all.
  bool header(const platform::csv::Record& rec, ImportReport& report) {
    headerRow_ = rec.row;
    std::vector<bool> taken(rec.fields.size(), false);
    std::array<bool, kCols> mapped{};
    // Mapped columns first: they win over the names below.
    for (const auto& [field, name] : map_.columns) {
      auto col = columnOf(field);
      if (!col) continue;  // checked when the mapping was read
      mapped[*col] = true;
      // An empty name means the field is not to be read: it counts as mapped but gets no column,
      // and a file column with its usual name is listed as unknown.
      if (name.empty()) continue;
      std::optional<size_t> at;
      // An exact header wins over a folded one, so a mapping can tell apart two headers that fold
      // to the same text.
      for (size_t i = 0; i < rec.fields.size() && !at; ++i) {
        if (TrimCell(rec.fields[i]) == TrimCell(name)) at = i;
      }
      for (size_t i = 0; i < rec.fields.size() && !at; ++i) {
        if (FoldColumnName(rec.fields[i]) == FoldColumnName(name)) at = i;
      }
      if (!at) {
        report.Errors.push_back({rec.row, std::string(kColumns[*col].canonical),
                                 fmt::format("the mapping reads {} from column {}, which the file does not have",
                                             kColumns[*col].canonical, platform::Quote(name))});
        continue;
      }
      index_[*col] = *at;
      names_[*col] = std::string(TrimCell(rec.fields[*at]));
      taken[*at] = true;
    }
    std::vector<std::string> unknown;
    for (size_t i = 0; i < rec.fields.size(); ++i) {
      const std::string_view name = TrimCell(rec.fields[i]);
      if (name.empty() || taken[i]) continue;
      auto col = columnOf(name);
      if (col && mapped[*col]) col.reset();
      if (!col) {
        unknown.emplace_back(name);
        continue;
      }
      if (index_[*col]) {
        WarnRepeatedColumn(rec.row, name, names_[*col], kColumns[*col], report);
        continue;
      }
      index_[*col] = i;
      names_[*col] = std::string(name);
    }
    WarnUnknownColumns(unknown, rec.row, report);
    for (size_t c = 0; c < kCols; ++c) {
      if (index_[c]) report.Columns.emplace_back(kColumns[c].canonical, names_[c]);
    }
    bool complete = report.Errors.empty();
    // Without a currency column the amounts' signs or the mapping give it.
    for (Col col : {kDate, kType, kSymbol}) {
      // Shares and price are not asked for here, since a file of dividends, splits or cash rows
      // does without them; row() reports them when the first trade needs them.
      if (!index_[col]) {
        report.Errors.push_back({rec.row, std::string(kColumns[col].canonical), MissingColumnMessage(kColumns[col])});
        complete = false;
      }
    }
    return complete;
  }

  // The order of the file's slash dates: only the first date of each order
  // is kept, not the column. True once a date has decided it, so that the
  // rows must be read in that order.
  bool noteDate(const platform::csv::Record& rec) {
    if (map_.dateOrder != DateOrder::Unset) return false;
    const std::string_view cell = cellOf(rec, kDate);
    auto order = DecideDateOrder({cell});
    // One cell is judged alone here, so 31/12/2024 lands in dayFirst_ and 12/31/2024 in
    // monthFirst_, while 03/04/2024 leaves both as they are. The text is copied because the cell's
    // record is gone by the time it is used.
    if (order && *order == DateOrder::DMY && dayFirst_.empty()) dayFirst_ = std::string(cell);
    if (order && *order == DateOrder::MDY && monthFirst_.empty()) monthFirst_ = std::string(cell);
    return !dayFirst_.empty() || !monthFirst_.empty();
  }
  // The order the noted dates decide.
  platform::Result<DateOrder> notedOrder() const {
    // Both kept dates together make DecideDateOrder fail with a message that quotes them; one
    // alone gives its order.
    std::vector<std::string_view> cells;
    if (!dayFirst_.empty()) cells.push_back(dayFirst_);
    if (!monthFirst_.empty()) cells.push_back(monthFirst_);
    return DecideDateOrder(cells);
  }
  // Reads the rows' dates in the mapping's order, else in `decided`.
  void dates(const platform::Result<DateOrder>& decided, ImportReport& report) {
    if (map_.dateOrder != DateOrder::Unset) {
      order_ = map_.dateOrder;
      return;
    }
    // One error at the header row stands for the whole file; datesRefused_ then keeps readDate
    // from adding one for every row.
    if (!decided) {
      report.Errors.push_back({headerRow_, columnName(kDate), decided.error().text});
      datesRefused_ = true;
      return;
    }
    order_ = *decided;
  }

  void row(const platform::csv::Record& rec, ImportPlan& plan) {
    ImportReport& report = plan.report;
    // Errors are counted from here: the row is kept only when the number is unchanged at the end,
    // whichever helper reported.
    const size_t errorsBefore = report.Errors.size();
    auto cell = [&](Col col) { return cellOf(rec, col); };
    auto fail = [&](Col col, std::string message) {
      report.Errors.push_back({rec.row, columnName(col), std::move(message)});
    };
    // Currencies the amounts were written in, to agree with each other and
    // with the row's currency.
    std::optional<std::pair<Col, std::string>> signCurrency;
    // Nothing comes back both for an empty cell and for a failed one, so callers that must tell
    // them apart look at the cell first.
    auto readNumber = [&](Col col) -> std::optional<double> {
      const std::string_view text = cell(col);
      if (text.empty()) return std::nullopt;
      auto v = ParseImportAmount(text, separator_, map_.decimal);
      if (!v) {
        fail(col, v.error().text);
        return std::nullopt;
      }
      // A price of $5 with a fee of €1 fails on the fee; the first currency seen is the one the
      // others are held against.
      if (!v->currency.empty()) {
        if (signCurrency && signCurrency->second != v->currency) {
          fail(col, fmt::format("{} is in {} but {} is in {}", platform::Quote(text), v->currency,
                                columnName(signCurrency->first), signCurrency->second));
          return std::nullopt;
        }
        if (!signCurrency) signCurrency.emplace(col, v->currency);
      }
      return v->value;
    };

    model::AddTradeRequest req;
    // Cells that could not be read get a stand-in that passes validation,
    // so that validation reports only what is wrong with the other cells.
    std::set<Col> unreadable;

    const std::string_view typeText = cell(kType);
    std::optional<Kind> kind;
    // There is no exit from the loop, so of two mapped words that match the last one counts. A
    // mapped word wins over the built-in list.
    for (const auto& [word, target] : map_.types) {
      if (platform::ascii::EqualsIgnoreCase(TrimCell(word), typeText)) kind = kindOfWord(target);
    }
    if (!kind) {
      // Files repeat a handful of words; each is looked up once.
      auto [it, fresh] = kindCache_.try_emplace(std::string(typeText));
      if (fresh) it->second = kindOfWord(typeText);
      kind = it->second;
    }
    if (kind == Kind::Split) return splitRow(rec, plan);
    if (auto cash = kind ? cashTypeOf(*kind) : std::nullopt) return cashRow(rec.row, *cash, cell, plan);
    if (kind == Kind::NotImported) {
      fail(kType, fmt::format("{} rows are not imported: use buy, sell or dividend", platform::Quote(typeText)));
      return;
    }
    // Without a known type the other cells are only read, not judged.
    const bool unknownType = !kind;
    if (!kind) {
      fail(kType, typeText.empty() ? std::string("type is required: buy, sell or dividend")
                                   : fmt::format("unknown type {}: use buy, sell or dividend",
                                                 platform::Quote(typeText)));
      // Taken as a buy only so that the cells below are read and their own errors reported; the
      // row has an error and is not stored.
      kind = Kind::Buy;
    }
    const bool dividend = *kind == Kind::Dividend || *kind == Kind::ReinvestDividend;
    req.Type = dividend ? model::DividendType : *kind == Kind::Sell ? model::SellType : model::BuyType;

    // The export guards the free texts against spreadsheet formulas.
    req.Symbol = std::string(platform::csv::UnguardFormula(cell(kSymbol)));

    if (const std::string_view text = cell(kDate); !text.empty()) {
      if (auto t = readDate(text, fail)) {
        req.Date = *t;
      } else {
        unreadable.insert(kDate);
      }
    }

    // The date has to be read before this point, because taxRow files the tax under symbol and
    // day.
    if (*kind == Kind::Tax) return taxRow(rec, req, unreadable, cell, readNumber, fail, report, errorsBefore);

    // Shares, signed as the file writes them.
    std::optional<model::Quantity> shares;
    if (!dividend || !cell(kShares).empty()) {
      if (!index_[kShares]) {
        missingColumn(kShares, report);
        unreadable.insert(kShares);
      } else if (!cell(kShares).empty()) {
        if (auto q = ParseImportShares(cell(kShares), separator_, map_.decimal)) {
          shares = *q;
        } else {
          fail(kShares, q.error().text);
          unreadable.insert(kShares);
        }
      }
    }
    // A quantity of -5 makes a sale of 5 when the type is trade or sell, and an error when it is
    // buy. The sign is then dropped, since the type carries the direction.
    if (shares && shares->Sign() < 0 && !dividend) {
      // Some brokers write a sale as a negative quantity.
      if (*kind == Kind::Buy) {
        fail(kShares, fmt::format("a buy of {} shares: write a buy's quantity without a minus, or type the "
                                  "row sell",
                                  platform::Quote(cell(kShares))));
        unreadable.insert(kShares);
      } else {
        req.Type = model::SellType;
      }
      shares = shares->Abs();
    }
    if (shares) req.Shares = *shares;
    // A dividend's share count is not kept; only its amount is.
    if (dividend) req.Shares = 1;

    std::optional<double> price, amount;
    if (!cell(kPrice).empty()) {
      price = readNumber(kPrice);
      if (!price) unreadable.insert(kPrice);
    }
    if (!cell(kAmount).empty()) {
      amount = readNumber(kAmount);
      if (!amount) unreadable.insert(kAmount);
    }
    // The buy a reinvested dividend paid for, when the row says what it bought.
    const bool reinvested = *kind == Kind::ReinvestDividend && shares && price && shares->Sign() > 0;
    // A dividend's value is its gross amount, or failing that its price
    // cell, as POST /trade/add takes it.
    Col priceCol = kPrice;
    if (dividend) {
      // Amount is the column used when it has a value, when it could not be read, when the price
      // cell is empty, and for a reinvested dividend, whose price is that of the shares bought.
      // This also decides where a bad value is reported.
      if (amount || cell(kPrice).empty() || unreadable.contains(kAmount) || reinvested) priceCol = kAmount;
      if (priceCol == kAmount) {
        if (unreadable.contains(kAmount)) unreadable.insert(kPrice);
        req.Price = amount.value_or(0);
        // 10 shares bought at 25.50 stand for a dividend of 255 when the amount cell gives none.
        if (!amount && reinvested) req.Price = shares->ToDouble() * *price;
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

    double fee = 0;
    // An empty cell leaves the fee at 0. The fee is put into the trade after ToTrade, so it is
    // checked here and not by validate().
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
      // Parsed apart from readNumber, so that a bad tax cell on a trade is a warning and its
      // currency is not held against the row's.
      auto v = ParseImportAmount(cell(kTax), separator_, map_.decimal);
      if (!v || v->value != 0) report.Warnings.push_back({rec.row, "tax is not kept for a buy or sell"});
    }

    // Has to come after the readNumber calls above, as those fill signCurrency.
    currency(rec, req, signCurrency, unreadable, fail);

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

    if (dividend) {
      // The sign of the tax is dropped. An amount of 100 with a tax of -15 and no net or rate cell
      // gives a net value of 85 and a rate of 0.15; a value of zero or less gives a rate of 0,
      // which avoids the division.
      req.TaxAmount = tax ? std::abs(*tax) : 0;
      req.NetValue = net.value_or(req.Price - req.TaxAmount);
      req.TaxRate = taxRate.value_or(req.Price > 0 ? req.TaxAmount / req.Price : 0);
    }
    // Skipped for an unknown type, which was turned into a buy above: its checks would report
    // errors that the real type may not have.
    if (!unknownType) validate(req, unreadable, priceCol, cell, fail);
    if (dividend && fee != 0) {
      report.Warnings.push_back({rec.row, "a fee is not kept for a dividend"});
    }
    const auto account = accountOf(rec.row, platform::csv::UnguardFormula(cell(kAccount)), report);
    const int64_t accountId = account ? accountID(*account) : 0;
    if (report.Errors.size() != errorsBefore) {
      // Its tax rows are then not short of a dividend: this row's errors say why.
      if (dividend && !unreadable.contains(kDate)) refusedDividends_.emplace(req.Symbol, wallDay(req.Date));
      return;
    }

    // Made where it is kept, not moved there.
    ImportRecord& out = plan.records.emplace_back();
    out.Row = rec.row;
    if (dividend) {
      req.PaymentDate = req.Date;
      model::Dividend& d = out.Record.emplace<model::Dividend>(*req.ToDividend());
      d.AccountID = accountId;
      // emplace keeps the first entry: with two dividends of one symbol on a day, the taxes go to
      // the earlier row.
      dividendAt_.emplace(std::pair{d.Symbol, wallDay(req.Date)}, plan.records.size() - 1);
    } else {
      model::Trade& trade = out.Record.emplace<model::Trade>(*req.ToTrade());
      trade.Fee = fee;
      trade.AccountID = accountId;
      if (amount) crossCheck(trade, *amount, rec.row, report);
    }
    if (reinvested) {
      // A copy of the dividend's request, so date, symbol, currency and product carry over.
      // Quantity and price are the row's own, and the tax figures are cleared because they belong
      // to the dividend.
      model::AddTradeRequest buy = req;
      buy.Type = model::BuyType;
      buy.Shares = *shares;
      buy.Price = *price;
      buy.TaxAmount = buy.TaxRate = buy.NetValue = 0;
      auto checked = buy.Validate(ctx_.now);
      if (checked) checked = buy.CheckLimits();
      if (!checked) {
        plan.records.pop_back();
        return fail(kPrice, checked.error().text);
      }
      // Adding the second record can move the array, since room was reserved for about one a row;
      // out must not be used from here on.
      ImportRecord& bought = plan.records.emplace_back();
      bought.Row = rec.row;
      bought.Record = *buy.ToTrade();
      bought.Trade().AccountID = accountId;
    }
  }

  // After the rows: taxes into their dividends, then duplicates.
  void finish(ImportPlan& plan) {
    ImportReport& report = plan.report;
    // Runs after all rows, so a tax may stand before or after its dividend. A tax whose dividend
    // row was refused is passed over, because that row's own errors already say what is wrong.
    for (const auto& tax : taxes_) {
      auto it = dividendAt_.find(std::pair{tax.symbol, tax.day});
      if (it == dividendAt_.end() && refusedDividends_.contains(std::pair{tax.symbol, tax.day})) continue;
      if (it == dividendAt_.end()) {
        report.Errors.push_back({tax.row, tax.column,
                                 fmt::format("a tax of {} on {} needs a dividend of the same symbol and day "
                                             "in the file",
                                             money(tax.value), platform::Quote(tax.symbol))});
        continue;
      }
      model::Dividend& d = plan.records[it->second].Dividend();
      if (!tax.currency.empty() && tax.currency != d.CurrencyCode) {
        report.Errors.push_back({tax.row, tax.column,
                                 fmt::format("the tax is in {} but its dividend (row {}) in {}", tax.currency,
                                             plan.records[it->second].Row, d.CurrencyCode)});
        continue;
      }
      // Taxes add up: on a dividend of 100, rows of 15 and 5 leave a tax of 20, a net value of 80
      // and a rate of 0.2. Net value and rate are worked out anew each time, replacing those of
      // the dividend's own cells.
      d.TaxAmount += tax.value;
      d.NetValue = d.Value - d.TaxAmount;
      d.TaxRate = d.Value > 0 ? d.TaxAmount / d.Value : 0;
      if (d.NetValue < 0) {
        report.Errors.push_back({tax.row, tax.column,
                                 fmt::format("the tax {} is more than its dividend {} (row {})",
                                             money(d.TaxAmount), money(d.Value), plan.records[it->second].Row)});
      }
    }
    // With errors nothing will be stored, so duplicates are not looked for; the company warnings
    // are still given, so that they show in the same report.
    if (!report.Errors.empty()) {
      for (const auto& rec : plan.records) {
        if (rec.IsTrade()) companyWarning(rec, report);
      }
      return;
    }

    // Kept records move up over the skipped ones, in place.
    size_t kept = 0;
    auto keep = [&](ImportRecord& rec) {
      // The test avoids moving a record onto itself, which would happen until the first one is
      // skipped.
      if (&rec != &plan.records[kept]) plan.records[kept] = std::move(rec);
      ++kept;
    };
    for (auto& rec : plan.records) {
      if (rec.IsSplit() || rec.IsCash()) {
        keep(rec);
        continue;
      }
      const TradeIdentity id = rec.IsDividend() ? IdentityOf(rec.Dividend()) : IdentityOf(rec.Trade());
      auto [seen, fresh] = seen_.insert(id, rec.Row);
      // nth counts from 0. With one equal trade stored and two equal rows in the file, the first
      // row asks for twin 0 and is skipped, the second asks for twin 1, finds none and is
      // imported.
      const size_t nth = seen->count++;
      // The n-th equal row of the file answers to the n-th equal stored record.
      const std::optional<int64_t> twin = ctx_.storedTwin ? ctx_.storedTwin(id, nth) : std::nullopt;
      if (twin) {
        std::string text = fmt::format("same as stored {} {}", rec.IsDividend() ? "dividend" : "trade", *twin);
        if (!ctx_.keepDuplicates) {
          report.Skipped.push_back({rec.Row, std::move(text)});
          continue;
        }
        report.Warnings.push_back({rec.Row, std::move(text)});
      }
      // Only reached by rows that are kept; skipped ones are not warned about again. Equal rows
      // within a file are imported, with a warning.
      if (!fresh && seen->row != rec.Row) {
        report.Warnings.push_back({rec.Row, fmt::format("same as row {}", seen->row)});
      }
      if (rec.IsTrade()) companyWarning(rec, report);
      keep(rec);
    }
    plan.records.erase(plan.records.begin() + static_cast<std::ptrdiff_t>(kept), plan.records.end());
  }

 private:
  struct PairHash {
    size_t operator()(const std::pair<std::string, int64_t>& k) const {
      return std::hash<std::string>{}(k.first) ^ (std::hash<int64_t>{}(k.second) * 31);
    }
  };

  // A tax row stores no record. It is checked for amount, symbol and date, then waits in taxes_
  // until finish() adds it to a dividend.
  template <class Cell, class Read, class Fail>
  void taxRow(const platform::csv::Record& rec, model::AddTradeRequest& req, std::set<Col>& unreadable,
              Cell& cell, Read& readNumber, Fail& fail, ImportReport& report, size_t errorsBefore) {
    // The tax is the amount (its sign is the broker's), else the tax cell.
    Col col = !cell(kAmount).empty() ? kAmount : !cell(kTax).empty() ? kTax : kPrice;
    std::optional<double> value;
    if (cell(col).empty()) {
      fail(kAmount, "a tax row needs its amount");
    } else {
      value = readNumber(col);
    }
    if (req.Symbol.empty()) fail(kSymbol, "empty Symbol string");
    if (cell(kDate).empty()) fail(kDate, "date is required");
    // A date that failed silently adds no error, hence the separate look at unreadable.
    if (report.Errors.size() != errorsBefore || unreadable.contains(kDate) || !value) return;
    PendingTax tax;
    tax.row = rec.row;
    tax.symbol = req.Symbol;
    tax.day = wallDay(req.Date);
    tax.value = std::abs(*value);
    tax.column = columnName(col);
    if (const std::string_view code = cell(kCurrency); !code.empty()) {
      // An unknown code is kept as written; it cannot match the dividend's stored code, so
      // finish() reports it as a difference.
      tax.currency = ctx_.currency(code).value_or(std::string(code));
    }
    taxes_.push_back(std::move(tax));
  }

  // The row's currency: its currency column, else the currency its amounts
  // are written in, else the mapping's; where two are given they agree.
  template <class Fail>
  void currency(const platform::csv::Record& rec, model::AddTradeRequest& req,
                const std::optional<std::pair<Col, std::string>>& signCurrency, std::set<Col>& unreadable,
                Fail& fail) {
    // from follows the choice of code, so that an unknown currency is reported in the column it
    // was written in. A code from the mapping is reported under the currency column.
    std::string_view code = platform::csv::UnguardFormula(cellOf(rec, kCurrency));
    Col from = kCurrency;
    if (code.empty() && signCurrency) {
      code = signCurrency->second;
      from = signCurrency->first;
    }
    if (code.empty()) code = map_.currency;
    std::string storedCode;
    if (!code.empty()) {
      auto found = ctx_.currency(code);
      if (!found) {
        fail(from, platform::NotFoundText("currency with code " + platform::Quote(code)));
        unreadable.insert(kCurrency);
      } else {
        storedCode = *found;
      }
    }
    // Both are turned into stored codes before they are compared. When the code came from the
    // amount itself there is nothing to compare.
    if (signCurrency && !storedCode.empty() && from == kCurrency) {
      auto written = ctx_.currency(signCurrency->second);
      if (written != storedCode) {
        fail(signCurrency->first, fmt::format("the amount is in {} but the row's currency is {}",
                                              signCurrency->second, storedCode));
      }
    }
    req.CurrencyCode = storedCode.empty() ? std::string(code) : storedCode;
  }

  // The checks of POST /trade/add, every one of them: after a failure the
  // field gets a stand-in and the checks run again.
  template <class Cell, class Fail>
  void validate(model::AddTradeRequest& req, const std::set<Col>& unreadable, Col priceCol, Cell& cell,
                Fail& fail) {
    // Cells already reported are filled first, so validation says nothing more about them. An
    // amount is held in req.Price, hence the swap.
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
  }

  // A date cell in the file's date order; an undecided order is one error
  // for the whole file, and a refused order is reported already.
  template <class Fail>
  std::optional<Time> readDate(std::string_view text, Fail& fail) {
    if (datesRefused_) return std::nullopt;
    auto t = ParseImportDate(text, order_);
    if (t) return *t;
    // The ambiguous-date error is told by its text, so ParseImportDate must go on using
    // kAmbiguousDates unchanged. Other bad dates are reported row by row.
    const bool ambiguous = t.error().text == kAmbiguousDates;
    if (!ambiguous || !ambiguousReported_) fail(kDate, t.error().text);
    ambiguousReported_ = ambiguousReported_ || ambiguous;
    return std::nullopt;
  }

  // A split: symbol, date, and a ratio ("10:1", "10-for-1", "10/1": 10 new
  // shares for 1 old) or the from and to columns.
  void splitRow(const platform::csv::Record& rec, ImportPlan& plan) {
    auto cell = [&](Col col) { return cellOf(rec, col); };
    const size_t errorsBefore = plan.report.Errors.size();
    auto fail = [&](Col col, std::string message) {
      plan.report.Errors.push_back({rec.row, columnName(col), std::move(message)});
    };
    model::Split split;
    split.Symbol = std::string(cell(kSymbol));
    split.Date = ctx_.now;
    bool dated = false;
    if (cell(kDate).empty()) {
      fail(kDate, "date is required");
    } else if (auto t = readDate(cell(kDate), fail)) {
      split.Date = *t;
      dated = true;
    }
    // The from and to columns are used only when the ratio cell is empty and the file has at least
    // one of them. kFrom then also stands for both in the error messages.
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
      // An empty cell, a sign, a fraction or an overflow becomes 0, which is left for Validate to
      // judge.
      split.From = allDigits(cell(kFrom)) ? number(cell(kFrom)).value_or(0) : 0;
      split.To = allDigits(cell(kTo)) ? number(cell(kTo)).value_or(0) : 0;
    }
    if (plan.report.Errors.size() == errorsBefore && dated) {
      if (auto valid = split.Validate(ctx_.now); !valid) {
        const std::string& field = valid.error().field;
        fail(field == "symbol" ? kSymbol : field == "date" ? kDate : ratioCol, valid.error().text);
      }
    }
    if (plan.report.Errors.size() != errorsBefore || !dated) return;
    ImportRecord& out = plan.records.emplace_back();
    out.Row = rec.row;
    out.Record = std::move(split);
  }

  // The row's account: its cell's, else the file's; an unknown name is the
  // row's error.
  std::optional<model::Account> accountOf(int64_t row, std::string_view name, ImportReport& report) const {
    // An empty name is no error: the account chosen for the file is used. Without a lookup
    // function every written name counts as unknown.
    if (name.empty()) return ctx_.fileAccount;
    if (ctx_.account) {
      if (auto a = ctx_.account(name)) return a;
    }
    report.Errors.push_back({row, columnName(kAccount), platform::NotFoundText("account " + platform::Quote(name))});
    return std::nullopt;
  }
  // The default account is written as 0 on trades and dividends, so its own number does not appear
  // there.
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
    } else if (auto t = readDate(text, fail); !t) {
      // Reported by readDate, or once for the file.
    } else if (t->After(ctx_.now)) {
      fail(kDate, "date must not be in the future");
    } else {
      e.Date = *t;
    }
    const std::string_view amountText = cell(kAmount).empty() ? cell(kPrice) : cell(kAmount);
    const Col amountCol = cell(kAmount).empty() && !cell(kPrice).empty() ? kPrice : kAmount;
    auto amount = ParseImportAmount(amountText, separator_, map_.decimal);
    // One message covers an empty, unreadable, zero, negative or too large amount. A withdrawal is
    // written as a positive number as well, since its type gives the direction.
    if (amountText.empty() || !amount || !(amount->value > 0) || !model::CheckAmount("amount", amount->value)) {
      fail(amountCol, "amount must be a positive number");
    } else {
      e.Amount = amount->value;
    }
    const auto account = accountOf(row, platform::csv::UnguardFormula(cell(kAccount)), report);
    // The currency cell, else the amount's sign, else the account's.
    const std::string_view sign = amount ? std::string_view(amount->currency) : std::string_view();
    std::string_view code = platform::csv::UnguardFormula(cell(kCurrency));
    const Col codeCol = code.empty() ? amountCol : kCurrency;
    if (code.empty()) code = sign;
    if (!code.empty()) {
      if (auto found = ctx_.currency(code)) {
        e.CurrencyCode = *found;
        if (!sign.empty() && ctx_.currency(sign) != found) {
          fail(amountCol, fmt::format("the amount is in {} but the row's currency is {}", sign, *found));
        }
      } else {
        fail(codeCol, platform::NotFoundText("currency with code " + platform::Quote(code)));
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
    ImportRecord& out = plan.records.emplace_back();
    out.Row = row;
    out.Record = std::move(e);
  }

  // A buy's or sell's amount is the broker's sum: price × shares with the
  // fee added or taken off, or without it. Its sign is the broker's.
  void crossCheck(const model::Trade& t, double amount, int64_t row, ImportReport& report) const {
    // 10 shares at 25.50 with a fee of 1 accept 255, 256 or 254. The tolerance is one cent for
    // rounding plus a tiny part of the sum, which matters only for very large sums. A mismatch is
    // a warning, and the price and shares are what is stored.
    const double gross = t.Shares.ToDouble() * t.Price;
    const double written = std::abs(amount);
    for (double sum : {gross, gross + t.Fee, gross - t.Fee}) {
      if (std::abs(written - sum) <= 0.01 + 1e-9 * std::abs(sum)) return;
    }
    report.Warnings.push_back(
        {row, fmt::format("amount {} is not shares × price and fee ({} × {} = {}, fee {})", money(written),
                          t.Shares.Text(), numberText(t.Price), money(gross), money(t.Fee))});
  }

  static std::string numberText(double v) { return fmt::format("{}", v); }

  // The trimmed cell of `col` in `rec`; empty when the file or the row has none.
  std::string_view cellOf(const platform::csv::Record& rec, Col col) const {
    if (!index_[col] || *index_[col] >= rec.fields.size()) return {};
    return TrimCell(rec.fields[*index_[col]]);
  }

  // The header as the file writes it, so that a message names what the user sees; without such a
  // column, the usual name.
  std::string columnName(Col col) const {
    return names_[col].empty() ? std::string(kColumns[col].canonical) : names_[col];
  }

  void missingColumn(Col col, ImportReport& report) {
    if (missingReported_[col]) return;
    missingReported_[col] = true;
    report.Errors.push_back({headerRow_, std::string(kColumns[col].canonical), MissingColumnMessage(kColumns[col])});
  }

  // These values have to pass Validate and CheckLimits; one that did not would be reported as an
  // error of a cell already dealt with.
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

  void companyWarning(const ImportRecord& rec, ImportReport& report) {
    const model::Trade& t = rec.Trade();
    if (companyChecked_.contains(t.Symbol)) return;
    companyChecked_.insert(t.Symbol);
    if (!ctx_.hasCompany(t.Symbol)) {
      report.Warnings.push_back({rec.Row, fmt::format("no company with symbol {} yet: its position "
                                                      "appears once the company exists",
                                                      platform::Quote(t.Symbol))});
    }
  }

  const ImportContext& ctx_;
  const ImportMapping& map_;
  char separator_ = ',';
  int64_t headerRow_ = 1;
  DateOrder order_ = DateOrder::Unset;
  std::string dayFirst_, monthFirst_;
  bool datesRefused_ = false;
  bool ambiguousReported_ = false;
  std::array<std::optional<size_t>, kCols> index_{};
  std::array<std::string, kCols> names_{};
  std::array<bool, kCols> missingReported_{};
  std::unordered_set<std::string> companyChecked_;
  SeenRecords seen_;
  std::vector<PendingTax> taxes_;
  std::unordered_map<std::string, std::optional<Kind>> kindCache_;
  // Where each symbol's dividend of a day is among the records.
  std::unordered_map<std::pair<std::string, int64_t>, size_t, PairHash> dividendAt_;
  // Symbol and day of dividend rows that had errors, which finish() uses to leave their taxes
  // alone.
  std::unordered_set<std::pair<std::string, int64_t>, PairHash> refusedDividends_;
};

}  // namespace

std::string ImportSummary(const ImportReport& report, bool stored) {
  const size_t skipped = report.Skipped.size() + static_cast<size_t>(report.MoreSkipped);
  if (stored) return fmt::format("{} skipped, {} imported", skipped, report.Imported);
  return fmt::format("{} to skip, {} to import", skipped, report.ToImport);
}

TradeIdentity IdentityOf(const model::Trade& t) {
  // Symbol, moment, type, shares, price and fee make a trade's identity; currency and account are
  // left out and do not tell two apart.
  return {t.Symbol, t.Date.Unix(), t.Date.Nanosecond(), static_cast<int64_t>(t.Type), t.Shares, t.Price, t.Fee};
}

TradeIdentity IdentityOf(const model::Dividend& d) {
  // The gross value stands where a trade has its price, with no shares and no fee. Tax is left
  // out, so a dividend is recognised whether or not its tax rows were added.
  return {d.Symbol, d.PaymentDate.Unix(), d.PaymentDate.Nanosecond(), static_cast<int64_t>(model::DividendType),
          model::Quantity(), d.Value, 0};
}

size_t TradeIdentityHash::operator()(const TradeIdentity& k) const {
  // Every field that IdentityOf fills goes in, price and fee as their bit patterns. The share
  // units are wider than 64 bits, so both halves are mixed in.
  size_t h = std::hash<std::string>{}(k.symbol);
  const auto units = k.shares.units();
  for (uint64_t v : {static_cast<uint64_t>(k.seconds), static_cast<uint64_t>(k.nanos), static_cast<uint64_t>(k.type),
                     static_cast<uint64_t>(units), static_cast<uint64_t>(units >> 64),
                     std::bit_cast<uint64_t>(k.price), std::bit_cast<uint64_t>(k.fee)}) {
    h ^= std::hash<uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

namespace {

std::string formsText(char separator, char decimal) {
  if (decimal == '.') return "1234.56, 1,234.56, 1 234.56";
  if (decimal == ',') return "1234,56, 1.234,56, 1 234,56";
  if (separator == ',') return "1234.56, \"1,234.56\"";
  return "1234.56, 1.234,56, 1 234,56";
}

std::unexpected<platform::Error> badNumber(std::string_view cell, char separator, char decimal) {
  // A comma in an undecided comma-separated file gets its own text, because the general list of
  // forms would not say why 1,234 is refused.
  if (separator == ',' && decimal == 0 && cell.find(',') != std::string_view::npos) {
    return platform::Fail(fmt::format("cannot read {} as a number: in a comma-separated file the decimal "
                                      "mark is a point, and commas may only group thousands before it "
                                      "(1,234.56)",
                                      platform::Quote(cell)));
  }
  return platform::Fail(fmt::format("cannot read {} as a number (forms: {})", platform::Quote(cell),
                                    formsText(separator, decimal)));
}

// Digits with their marks ("1.234,56", "1,006.00") in the plain form
// "digits[.digits]", or nothing when the marks are not a number's.
std::optional<std::string> plainDigits(std::string_view s, char separator, char decimal) {
  // Chooses the decimal mark and the allowed group marks. A mark from the mapping decides; else a
  // comma-separated file reads the point as decimal; else a comma in the text is the decimal mark,
  // two or more points are groups, and a single point is decimal. In a semicolon file 1.234,56
  // gives 1234.56, 1.234.567 gives 1234567 and 1.234 stays 1.234.
  const bool comma = s.find(',') != std::string_view::npos;
  const size_t dots = static_cast<size_t>(std::count(s.begin(), s.end(), '.'));
  char mark = 0;  // the decimal mark; 0 for a whole number
  std::string_view groups;
  if (decimal == '.') {
    mark = '.', groups = ", ";
  } else if (decimal == ',') {
    mark = ',', groups = ". ";
  } else if (separator == ',') {
    mark = '.', groups = ",";
  } else if (comma) {
    mark = ',', groups = ". ";
  } else if (dots > 1) {
    groups = ".";
  } else {
    mark = '.', groups = " ";
  }
  std::string_view whole = s, fraction;
  bool hasFraction = false;
  if (mark != 0) {
    const size_t at = s.find(mark);
    if (at != std::string_view::npos) {
      if (s.find(mark, at + 1) != std::string_view::npos) return std::nullopt;
      whole = s.substr(0, at);
      fraction = s.substr(at + 1);
      hasFraction = true;
      // The fraction must be digits to the end, so 1,234.56 in a semicolon file fails here: the
      // comma is its decimal mark and 234.56 is left.
      if (!allDigits(fraction)) return std::nullopt;
    }
  }
  std::string digits;
  char used = 0;
  for (char c : whole) {
    if (groups.find(c) == std::string_view::npos) continue;
    if (used != 0 && used != c) return std::nullopt;  // one kind of group mark
    used = c;
  }
  // In a comma-separated file 1,234 could be a thousand or a decimal comma, so it is refused,
  // while 1,234.56 is clear. A decimal mark from the mapping settles it and lets 1,234 through.
  if (used != 0) {
    // A comma group in a comma-separated file only before a decimal point.
    if (separator == ',' && decimal == 0 && !hasFraction) return std::nullopt;
    if (!groupedDigits(whole, std::string_view(&used, 1), digits)) return std::nullopt;
  } else {
    if (!allDigits(whole)) return std::nullopt;
    digits = std::string(whole);
  }
  if (hasFraction) digits += "." + std::string(fraction);
  return digits;
}

struct CurrencySign {
  std::string_view sign;
  std::string_view code;
};
// US$ must stand before $: at the end of 5 US$ the shorter sign would match first and leave US
// behind.
constexpr CurrencySign kCurrencySigns[] = {
    {"US$", "USD"}, {"$", "USD"}, {"\xE2\x82\xAC", "EUR"}, {"\xC2\xA3", "GBP"}, {"\xC2\xA5", "JPY"}};

bool upperCode(std::string_view s) {
  return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Takes a currency sign or three-letter code off the front (or back) of `s`.
std::optional<std::string> takeCurrency(std::string_view& s, bool front) {
  for (const auto& c : kCurrencySigns) {
    if (front ? s.starts_with(c.sign) : s.ends_with(c.sign)) {
      s = front ? s.substr(c.sign.size()) : s.substr(0, s.size() - c.sign.size());
      s = TrimCell(s);
      return std::string(c.code);
    }
  }
  // The code has to be followed, or at the back preceded, by a space, sign, bracket or digit: USD5
  // and 5 USD pass, USDX5 does not. A bare code with no number is too short to be taken.
  if (s.size() > 3) {
    const std::string_view code = front ? s.substr(0, 3) : s.substr(s.size() - 3);
    const char next = front ? s[3] : s[s.size() - 4];
    if (upperCode(code) && (next == ' ' || next == '-' || next == '+' || next == '(' || next == ')' ||
                            platform::ascii::IsDigit(next))) {
      s = TrimCell(front ? s.substr(3) : s.substr(0, s.size() - 3));
      return std::string(code);
    }
  }
  return std::nullopt;
}

// A number cell as "[-]digits[.digits]" and the currency it was written
// in, or the row error's message.
platform::Result<std::pair<std::string, std::string>> amountText(std::string_view cell, char separator,
                                                                 char decimal) {
  // The common form, "1234.56", read straight away.
  {
    const std::string_view t = TrimCell(cell);
    size_t i = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    const size_t digitsFrom = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    // With a decimal comma set, a point would be a group mark, so such cells take the long way
    // below.
    bool plain = i > digitsFrom && decimal != ',';
    if (plain && i < t.size() && t[i] == '.') {
      const size_t fractionFrom = ++i;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
      plain = i > fractionFrom;
    }
    // A plus is dropped and a minus kept; with no group marks and no currency there is nothing
    // further to check.
    if (plain && i == t.size()) {
      return std::pair{std::string(t[0] == '-' ? "-" : "") + std::string(t.substr(digitsFrom)), std::string()};
    }
  }
  const std::string spaced = spacesToPlain(TrimCell(cell));
  std::string_view s = TrimCell(spaced);
  auto bad = [&] { return badNumber(cell, separator, decimal); };
  bool negative = false, signed_ = false;
  auto takeSign = [&](bool front) {
    // Only one sign is accepted. A second one stays in s and plainDigits refuses it, so -5- and
    // (-5) are errors.
    if (signed_ || s.empty()) return;
    const char c = front ? s.front() : s.back();
    if (c != '-' && c != '+') return;
    negative = c == '-';
    signed_ = true;
    s = TrimCell(front ? s.substr(1) : s.substr(0, s.size() - 1));
  };
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
    negative = signed_ = true;
    s = TrimCell(s.substr(1, s.size() - 2));
  }
  // The sign, the currency and the brackets come in several orders, so each end is tried before
  // and after the currency is taken off: -$5, $-5, $(5), 5- USD and 5 USD- all give -5. Brackets
  // mean a negative amount, as in accounting.
  takeSign(true);
  std::optional<std::string> currency = takeCurrency(s, true);
  if (currency && !s.empty() && s.front() == '(' && s.back() == ')' && !signed_) {
    negative = signed_ = true;
    s = TrimCell(s.substr(1, s.size() - 2));
  }
  takeSign(true);
  takeSign(false);
  if (!currency) currency = takeCurrency(s, false);
  takeSign(false);
  if (s.empty()) return bad();
  auto digits = plainDigits(s, separator, decimal);
  if (!digits) return bad();
  return std::pair{(negative ? "-" : "") + *digits, currency.value_or("")};
}

}  // namespace

platform::Result<ImportAmount> ParseImportAmount(std::string_view cell, char separator, char decimal) {
  auto text = amountText(cell, separator, decimal);
  if (!text) return std::unexpected(std::move(text.error()));
  const std::string& t = text->first;
  const bool negative = t.front() == '-';
  const char* from = t.data() + (negative ? 1 : 0);
  double v = 0;
  auto [p, ec] = std::from_chars(from, t.data() + t.size(), v);
  // A number too large for a double ends here, with the same message as an unreadable one.
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) {
    return badNumber(cell, separator, decimal);
  }
  return ImportAmount{negative ? -v : v, std::move(text->second)};
}

platform::Result<double> ParseImportNumber(std::string_view cell, char separator) {
  auto v = ParseImportAmount(cell, separator);
  if (!v) return std::unexpected(std::move(v.error()));
  // For callers with no place for a currency: 5.00 is read, $5.00 is refused.
  if (!v->currency.empty()) return badNumber(cell, separator, 0);
  return v->value;
}

platform::Result<model::Quantity> ParseImportShares(std::string_view cell, char separator, char decimal) {
  auto text = amountText(cell, separator, decimal);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!text->second.empty()) return badNumber(cell, separator, decimal);
  // Read from the text and not through a double, so no decimal place is lost on the way.
  const auto parsed = model::Quantity::Parse(text->first);
  if (parsed.value) return *parsed.value;
  // amountText has made sure of the digits, so what remains is too many decimals or a value out of
  // range: 1.123456789 has nine and fails.
  if (parsed.error == model::Quantity::ParseError::TooManyDecimals) {
    return platform::Fail("shares has more than 8 decimal places");
  }
  return platform::Fail("shares is out of range");
}

namespace {

// A date of three parts split by one of "/.-" with a four-digit year first
// or last: the parts as numbers, or nothing.
struct DateParts {
  int64_t a = 0, b = 0, c = 0;
  bool yearFirst = false;
  char mark = 0;
  bool shortYear = false;  // the year has two digits
};

std::optional<DateParts> dateParts(std::string_view s) {
  char mark = 0;
  // The first of these marks found in the text must split all three parts; a second kind is left
  // inside a part and fails as not a digit.
  for (char m : {'/', '.', '-'}) {
    if (s.find(m) != std::string_view::npos) {
      mark = m;
      break;
    }
  }
  if (mark == 0) return std::nullopt;
  std::array<std::string_view, 3> parts;
  size_t start = 0;
  for (size_t i = 0; i < 3; ++i) {
    // The last part runs to the end, so a fourth part shows up as a mark among its digits and is
    // refused.
    const size_t end = i < 2 ? s.find(mark, start) : s.size();
    if (end == std::string_view::npos) return std::nullopt;
    parts[i] = s.substr(start, end - start);
    if (!allDigits(parts[i])) return std::nullopt;
    start = end + 1;
  }
  DateParts out;
  out.mark = mark;
  out.yearFirst = parts[0].size() == 4;
  const std::string_view year = out.yearFirst ? parts[0] : parts[2];
  const auto& dm1 = out.yearFirst ? parts[1] : parts[0];
  const auto& dm2 = out.yearFirst ? parts[2] : parts[1];
  // These lengths keep the reads of number() below within range, so their results need no test.
  if (dm1.size() > 2 || dm2.size() > 2) return std::nullopt;
  if (year.size() == 2) {
    out.shortYear = true;
  } else if (year.size() != 4) {
    return std::nullopt;
  }
  out.a = *number(parts[0]);
  out.b = *number(parts[1]);
  out.c = *number(parts[2]);
  return out;
}

std::optional<Time> civilNumbers(int64_t year, int64_t month, int64_t day) {
  if (month < 1 || month > 12 || day < 1 || day > platform::timetext::DaysInMonth(year, static_cast<int>(month))) {
    return std::nullopt;
  }
  return Time::FromCivil(year, month, day, 0, 0, 0, 0, 0);
}

}  // namespace

platform::Result<DateOrder> DecideDateOrder(const std::vector<std::string_view>& cells) {
  // Only dates that can be read one way count: 31/12/2024 has no month 31 and so is day first,
  // 12/31/2024 is month first, 03/04/2024 says nothing. Dates with points, a leading year or a
  // two-digit year are left out.
  std::string_view dayFirst, monthFirst;
  for (auto cell : cells) {
    if (cell.size() >= 10 && cell[4] == '-') continue;  // YYYY-MM-DD and date-times decide nothing
    auto p = dateParts(TrimCell(cell));
    if (!p || p->yearFirst || p->mark == '.' || p->shortYear) continue;
    if (p->a > 12 && p->b <= 12 && dayFirst.empty()) dayFirst = cell;
    if (p->b > 12 && p->a <= 12 && monthFirst.empty()) monthFirst = cell;
  }
  if (!dayFirst.empty() && !monthFirst.empty()) {
    return platform::Fail(fmt::format("the file has dates day first ({}) and month first ({}): choose the "
                                      "date order",
                                      platform::Quote(dayFirst), platform::Quote(monthFirst)));
  }
  if (!dayFirst.empty()) return DateOrder::DMY;
  if (!monthFirst.empty()) return DateOrder::MDY;
  return DateOrder::Unset;
}

platform::Result<Time> ParseImportDate(std::string_view cell, DateOrder order) {
  const std::string_view s = TrimCell(cell);
  auto bad = [&] {
    return platform::Fail(fmt::format(
        "cannot read {} as a date (forms: YYYY-MM-DD, RFC 3339 date-time, DD.MM.YYYY, MM/DD/YYYY, DD/MM/YYYY)",
        platform::Quote(cell)));
  };
  // This form means the same in every file, so the chosen order plays no part.
  if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
    if (auto t = civilDate(s.substr(0, 4), s.substr(5, 2), s.substr(8, 2))) return *t;
    return bad();
  }
  if (s.size() > 10 && (s[10] == 'T' || s[10] == 't' || s[10] == ' ')) {
    std::string text(s);
    // A space or small t is turned into T, and a final z into Z, before parsing: 2024-03-05
    // 10:00:00z becomes 2024-03-05T10:00:00Z.
    text[10] = 'T';
    if (text.back() == 'z') text.back() = 'Z';
    if (auto t = platform::timetext::ParseRfc3339(text)) return *t;
    return bad();
  }
  auto p = dateParts(s);
  if (!p) return bad();
  // Refused with its own text, since 05.03.24 does not say its century.
  if (p->shortYear) {
    return platform::Fail(fmt::format("cannot read {} as a date: write the year with four digits",
                                      platform::Quote(cell)));
  }
  std::optional<Time> t;
  // Under a chosen order a date in another form stays unread and fails at the end: with year first
  // chosen, 31/12/2024 is an error.
  if (p->yearFirst) {
    if (order == DateOrder::Unset || order == DateOrder::YMD) t = civilNumbers(p->a, p->b, p->c);
  } else if (order == DateOrder::DMY || (order == DateOrder::Unset && p->mark == '.')) {
    t = civilNumbers(p->c, p->b, p->a);
  } else if (order == DateOrder::MDY) {
    t = civilNumbers(p->c, p->a, p->b);
  } else if (order == DateOrder::Unset) {
    // Read alone, a date decides only when one part cannot be a month.
    if (p->a > 12 || p->a == p->b) {
      // 05/05/2024 is the same date in both orders, so equal parts need no decision.
      t = civilNumbers(p->c, p->b, p->a);
    } else if (p->b > 12) {
      t = civilNumbers(p->c, p->a, p->b);
    } else {
      // Neither part rules out a month, as in 03/04/2024. PlanTradeImport gets past this when
      // another date of the file decides the order and the second pass hands it in.
      return platform::Fail(std::string(kAmbiguousDates));
    }
  }
  if (!t) return bad();
  return *t;
}

ImportPlan PlanTradeImport(std::string_view text, const ImportContext& ctx) {
  ImportReport decoded;
  std::string converted;
  text = DecodeImportText(text, converted, decoded);
  const char separator = platform::csv::SniffSeparator(text);
  // Enough room for every row: the file's line count.
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  // Each record is read as it comes, and no copy of the whole file's cells
  // is ever held. One pass checks every row with the dates undecided (or in
  // the mapping's order); when a slash date decides the order, that pass
  // only looks at the dates from there on, and a second one checks the rows
  // in that order.
  std::optional<platform::Result<DateOrder>> order;
  // Runs at most twice: decided can become true only while order is empty, and order is filled
  // before the second round. Each round starts from a fresh plan and Planner, so what the first
  // one noted from rows read without the order is dropped.
  for (;;) {
    ImportPlan plan;
    plan.report = decoded;
    ImportReport& report = plan.report;
    Planner planner(ctx);
    planner.read(separator, lines);
    size_t records = 0;
    bool headerOk = false, decided = false;
    auto counted = platform::csv::ReadEach(text, [&](platform::csv::Record&& rec) {
      if (records++ == 0) {
        headerOk = planner.header(rec, report);
        if (headerOk) {
          planner.dates(order ? *order : platform::Result<DateOrder>(DateOrder::Unset), report);
          plan.records.reserve(lines);
        }
        return;
      }
      if (!headerOk) return;
      // noteDate goes on even after the order is decided, because a later date may contradict it;
      // only the row check is left out.
      if (!order && planner.noteDate(rec)) decided = true;
      if (decided) return;
      planner.row(rec, plan);
      BoundReport(report, kReportedProblems);
    });
    // A file that cannot be read reports that alone.
    if (!counted) {
      ImportPlan failed;
      failed.report = std::move(decoded);
      failed.report.Errors.push_back({counted.error().row, "", counted.error().message});
      return failed;
    }
    if (records == 0) {
      report.Errors.push_back({1, "", "a header row is required"});
      return plan;
    }
    report.Rows = static_cast<int64_t>(records) - 1;
    if (!headerOk) return plan;
    if (decided) {
      // May hold a failure, when both orders turned up; dates() reports it in the next round,
      // where the rest of the cells are still checked.
      order = planner.notedOrder();
      continue;
    }
    planner.finish(plan);
    BoundReport(report, 0);

    // Header problems come first, then the rows in order.
    SortReport(report);
    // All or nothing: with one error in one row no record is given, so that a corrected file can
    // be imported whole.
    if (!report.Errors.empty()) plan.records.clear();
    report.ToImport = static_cast<int64_t>(plan.records.size());
    return plan;
  }
}

namespace {

constexpr std::pair<std::string_view, DateOrder> kDateOrders[] = {
    {"DMY", DateOrder::DMY}, {"MDY", DateOrder::MDY}, {"YMD", DateOrder::YMD}};

std::string fieldList() {
  std::string out;
  for (size_t i = 0; i < std::size(kColumns); ++i) {
    out += (i == 0 ? "" : i + 1 == std::size(kColumns) ? " or " : ", ");
    out += kColumns[i].canonical;
  }
  return out;
}

using json::Value;

// The members of an object whose values are all texts.
platform::Result<std::vector<std::pair<std::string, std::string>>> textMembers(const Value& v,
                                                                               std::string_view name) {
  // A null object counts as no members and a null value as an empty text, which for columns means
  // the field is not read.
  std::vector<std::pair<std::string, std::string>> out;
  if (std::holds_alternative<std::nullptr_t>(v.Get())) return out;
  const auto* map = std::get_if<Value::Map>(&v.Get());
  if (map == nullptr) return platform::Invalid(fmt::format("mapping {} must be an object", name), "mapping");
  for (const auto& [key, value] : *map) {
    const auto* text = std::get_if<std::string>(&value.Get());
    if (text == nullptr && !std::holds_alternative<std::nullptr_t>(value.Get())) {
      return platform::Invalid(fmt::format("mapping {} {} must be a text", name, platform::Quote(key)), "mapping");
    }
    out.emplace_back(key, text ? *text : "");
  }
  return out;
}

platform::Result<std::string> textMember(const Value::Map& map, std::string_view key) {
  auto it = map.find(key);
  // Absent and null both give an empty text, which ReadImportMapping takes as not set.
  if (it == map.end() || std::holds_alternative<std::nullptr_t>(it->second.Get())) return std::string();
  const auto* text = std::get_if<std::string>(&it->second.Get());
  if (text == nullptr) return platform::Invalid(fmt::format("mapping {} must be a text", key), "mapping");
  return *text;
}

}  // namespace

// Each part is checked as it is read, so the Planner can rely on known fields and types. A JSON
// null gives the empty mapping. A key that is not asked for below is ignored.
platform::Result<ImportMapping> ReadImportMapping(std::string_view text) {
  auto tree = json::ReadTree(text);
  if (!tree) return platform::Invalid("cannot read the mapping as JSON: " + tree.error().text, "mapping");
  ImportMapping out;
  if (std::holds_alternative<std::nullptr_t>(tree->Get())) return out;
  const auto* map = std::get_if<Value::Map>(&tree->Get());
  if (map == nullptr) return platform::Invalid("the mapping must be a JSON object", "mapping");
  if (auto it = map->find("columns"); it != map->end()) {
    auto columns = textMembers(it->second, "columns");
    if (!columns) return std::unexpected(std::move(columns.error()));
    for (const auto& [field, header] : *columns) {
      if (!columnOf(field)) {
        return platform::Invalid(fmt::format("unknown field {} in the mapping's columns: use {}",
                                             platform::Quote(field), fieldList()),
                                 "mapping");
      }
    }
    out.columns = std::move(*columns);
  }
  if (auto it = map->find("types"); it != map->end()) {
    auto types = textMembers(it->second, "types");
    if (!types) return std::unexpected(std::move(types.error()));
    for (const auto& [word, type] : *types) {
      // An empty or null type is refused as well, since no word in the table is empty.
      if (!kindOfWord(type)) {
        return platform::Invalid(fmt::format("unknown type {} for {} in the mapping: use buy, sell, dividend, "
                                             "reinvest dividend, tax, split, deposit, withdrawal or interest",
                                             platform::Quote(type), platform::Quote(word)),
                                 "mapping");
      }
    }
    out.types = std::move(*types);
  }
  auto order = textMember(*map, "date_order");
  if (!order) return std::unexpected(std::move(order.error()));
  if (!order->empty()) {
    bool known = false;
    for (const auto& [name, value] : kDateOrders) {
      if (platform::ascii::EqualsIgnoreCase(*order, name)) out.dateOrder = value, known = true;
    }
    if (!known) {
      return platform::Invalid(fmt::format("unknown date_order {}: use DMY, MDY or YMD", platform::Quote(*order)),
                               "mapping");
    }
  }
  auto decimal = textMember(*map, "decimal");
  if (!decimal) return std::unexpected(std::move(decimal.error()));
  if (!decimal->empty()) {
    if (*decimal != "," && *decimal != ".") {
      return platform::Invalid(fmt::format("unknown decimal {}: use \",\" or \".\"", platform::Quote(*decimal)),
                               "mapping");
    }
    out.decimal = decimal->front();
  }
  auto currency = textMember(*map, "currency");
  if (!currency) return std::unexpected(std::move(currency.error()));
  out.currency = std::string(TrimCell(*currency));
  auto account = textMember(*map, "account");
  if (!account) return std::unexpected(std::move(account.error()));
  out.account = std::string(TrimCell(*account));
  return out;
}

// The reverse of ReadImportMapping: parts at their defaults are left out, so an empty mapping
// gives an empty object. Entries with the same key are merged and the last one counts, as it does
// when the rows are read.
std::string ImportMappingJson(const ImportMapping& m) {
  Value::Map out;
  Value::Map columns, types;
  for (const auto& [k, v] : m.columns) columns.insert_or_assign(k, Value(v));
  for (const auto& [k, v] : m.types) types.insert_or_assign(k, Value(v));
  if (!columns.empty()) out.emplace("columns", Value(std::move(columns)));
  if (!types.empty()) out.emplace("types", Value(std::move(types)));
  for (const auto& [name, value] : kDateOrders) {
    if (m.dateOrder == value) out.emplace("date_order", Value(name));
  }
  if (m.decimal != 0) out.emplace("decimal", Value(std::string(1, m.decimal)));
  if (!m.currency.empty()) out.emplace("currency", Value(m.currency));
  if (!m.account.empty()) out.emplace("account", Value(m.account));
  auto text = json::Encode(Value(std::move(out)));
  if (!text) return "{}";
  if (!text->empty() && text->back() == '\n') text->pop_back();
  return *text;
}

}  // namespace service
