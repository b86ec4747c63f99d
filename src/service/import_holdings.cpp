#include "service/import_holdings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "domain/holdings.h"
#include "platform/timetext/stored.h"
#include "service/import_file.h"

namespace service {

void WarnAboutHoldings(const std::vector<model::Trade>& stored, const std::vector<model::Split>& storedSplits,
                       ImportPlan& plan) {
  // One line of the walk: a trade (stored or from the file) or a dividend
  // of the file, in date order; the file's rows after what is stored at
  // the same instant, in row order.
  struct Step {
    const model::Trade* trade = nullptr;
    const ImportRecord* dividend = nullptr;
    int64_t order = 0;
    int64_t row = 0;  // of the file; 0 for a stored trade
    // The step's instant, read once for the sort.
    int64_t seconds = 0;
    int32_t nanos = 0;
  };
  std::vector<model::Split> splits = storedSplits;
  std::vector<Step> steps;
  int64_t lastID = 0;
  steps.reserve(stored.size() + plan.records.size());
  for (const model::Trade& t : stored) {
    steps.push_back({&t, nullptr, t.ID, 0, t.Date.Unix(), t.Date.Nanosecond()});
    lastID = std::max(lastID, t.ID);
  }
  for (const ImportRecord& rec : plan.records) {
    if (rec.IsSplit()) {
      splits.push_back(rec.Split());
    } else if (rec.IsDividend()) {
      const auto& paid = rec.Dividend().PaymentDate;
      steps.push_back({nullptr, &rec, lastID + rec.Row, rec.Row, paid.Unix(), paid.Nanosecond()});
    } else if (rec.IsTrade()) {
      const auto& traded = rec.Trade().Date;
      steps.push_back({&rec.Trade(), nullptr, lastID + rec.Row, rec.Row, traded.Unix(), traded.Nanosecond()});
    }
  }
  const auto dateOf = [](const Step& s) { return s.trade ? s.trade->Date : s.dividend->Dividend().PaymentDate; };
  std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
    return std::tie(a.seconds, a.nanos, a.order) < std::tie(b.seconds, b.nanos, b.order);
  });
  domain::Holdings holdings(domain::HoldingsOptions{}, std::move(splits));
  for (const Step& s : steps) {
    const std::string& symbol = s.trade ? s.trade->Symbol : s.dividend->Dividend().Symbol;
    domain::Book& book = holdings.BookOf(symbol);
    holdings.SplitsUpTo(book, symbol, dateOf(s));
    const domain::Quantity held = std::max(book.shares, domain::Quantity());
    if (s.dividend != nullptr) {
      if (held.Sign() == 0) {
        plan.report.Warnings.push_back(
            {s.row, fmt::format("no shares of {} held on {}", symbol, platform::timetext::FormatDate(dateOf(s)))});
      }
      continue;
    }
    if (s.row != 0 && s.trade->Type == model::SellType && s.trade->Shares > held) {
      plan.report.Warnings.push_back({s.row, fmt::format("sells {} of {} held: opens a short of {}",
                                                         s.trade->Shares.Text(), held.Text(),
                                                         (s.trade->Shares - held).Text())});
    }
    holdings.Apply(book, symbol, *s.trade);
  }
  std::stable_sort(plan.report.Warnings.begin(), plan.report.Warnings.end(),
                   [](const ImportWarning& a, const ImportWarning& b) { return a.Row < b.Row; });
  // These come after the file's own cap, and a file of oversells would
  // otherwise list one per row.
  BoundReport(plan.report, 0);
}

}  // namespace service
