/*
 * Maps trades and dividends to statement parameters and back from result columns. Parameters count
 * from 1 and columns from 0, so the same `from` means from + 1 when binding and from itself when
 * reading. Binders return nothing: a refused parameter shows up at the statement's next Step or
 * Run.
 */
#include "database/trade_rows.h"

#include <utility>

namespace database {

// With from = 7 the trade fills parameters 8 to 14, the second row of a batch insert.
void BindTrade(Statement& stmt, const model::Trade& t, int from) {
  stmt.Bind(from + 1, t.Symbol)
      .Bind(from + 2, t.CurrencyCode)
      .Bind(from + 3, t.Shares)
      .Bind(from + 4, static_cast<int64_t>(t.Product))
      .Bind(from + 5, static_cast<int64_t>(t.Type))
      .Bind(from + 6, t.Price)
      .Bind(from + 7, t.Date);
}

Result<model::Trade> ReadTrade(const Statement& row, int from) {
  // The time is read first as it is the one column here whose read can fail. With from = 1 it is
  // column 7, which must be selected as a plain column to keep its declared type.
  auto date = row.ColumnTime(from + 6);
  if (!date) return std::unexpected(std::move(date.error()));
  model::Trade t;
  t.Symbol = row.ColumnTextView(from);
  t.CurrencyCode = row.ColumnTextView(from + 1);
  t.Shares = row.ColumnInt(from + 2);
  t.Product = static_cast<model::TradeProduct>(row.ColumnInt(from + 3));
  t.Type = static_cast<model::TradeType>(row.ColumnInt(from + 4));
  t.Price = row.ColumnDouble(from + 5);
  t.Date = *date;
  return t;
}

Result<model::Dividend> ReadDividend(const Statement& row, int from) {
  // A dividend has one column more than a trade, so its date lies at from + 7.
  auto date = row.ColumnTime(from + 7);
  if (!date) return std::unexpected(std::move(date.error()));
  model::Dividend d;
  d.Symbol = row.ColumnTextView(from);
  d.CurrencyCode = row.ColumnTextView(from + 1);
  d.Product = static_cast<model::TradeProduct>(row.ColumnInt(from + 2));
  d.Value = row.ColumnDouble(from + 3);
  d.TaxAmount = row.ColumnDouble(from + 4);
  d.TaxRate = row.ColumnDouble(from + 5);
  d.NetValue = row.ColumnDouble(from + 6);
  d.PaymentDate = *date;
  return d;
}

void BindDividend(Statement& stmt, const model::Dividend& d) {
  stmt.Bind(1, d.Symbol)
      .Bind(2, d.CurrencyCode)
      .Bind(3, static_cast<int64_t>(d.Product))
      .Bind(4, d.Value)
      .Bind(5, d.TaxAmount)
      .Bind(6, d.TaxRate)
      .Bind(7, d.NetValue)
      .Bind(8, d.PaymentDate);
}

}  // namespace database
