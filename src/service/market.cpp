/*
 * Checks and stores dated prices and exchange rates, and reads back prices, rates and dividends.
 * The two adding functions follow one order: checks on the arguments alone, then a database lookup
 * that the symbol or code is known, then the insert, and the first failure ends the call. The
 * reading functions pass the rows on and put the failed step in front of an error's text.
 */
#include "service/market.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "database/company.h"
#include "database/currency.h"
#include "database/dividends.h"
#include "database/prices.h"
#include "model/limits.h"
#include "platform/quote.h"
#include "service/valuation_settings.h"

namespace service {
namespace {

using platform::timetext::Time;

// The finite test is what keeps out positive infinity, which would pass the comparison with zero.
bool positive(double v) { return std::isfinite(v) && v > 0; }

// An absent date is now.
Time dateOrNow(const Time& t) { return t.IsZero() ? Time::Now() : t; }

// Takes over only the text of `e`, after the step's name.
Error storeFailure(std::string_view step, const Error& e) { return Error(std::string(step) + e.text); }

}  // namespace

Result<int64_t> AddPrice(Service& svc, const std::string& symbol, double price, const Time& date) {
  if (auto st = model::CheckText("symbol", symbol); !st) return std::unexpected(std::move(st.error()));
  if (symbol.empty()) return platform::Invalid("symbol is required", "symbol");
  // Tested before CheckPrice so that zero, negative and NaN input gets this message.
  if (!positive(price)) return platform::Invalid("price must be a positive number", "price");
  if (auto st = model::CheckPrice("price", price); !st) return std::unexpected(std::move(st.error()));
  if (auto st = model::CheckDate(date); !st) return std::unexpected(std::move(st.error()));
  auto company = database::GetCompanyBySymbol(svc.DB(), symbol);
  if (!company) return std::unexpected(storeFailure("failed to find company: ", company.error()));
  // The outer result was the read itself; an empty inner value means no company has this symbol,
  // and no price is stored for it.
  if (!*company) return platform::UnknownReference("company with symbol " + platform::Quote(symbol), "symbol");
  // CheckDate saw the date as given; a zero date turns into the current time only here.
  auto id = database::InsertPrice(svc.DB(), symbol, price, dateOrNow(date));
  if (!id) return std::unexpected(storeFailure("failed to store price: ", id.error()));
  return id;
}

Result<int64_t> AddRate(Service& svc, const std::string& code, double rate, const Time& date) {
  if (auto st = model::CheckText("code", code); !st) return std::unexpected(std::move(st.error()));
  if (code.empty()) return platform::Invalid("code is required", "code");
  if (!positive(rate)) return platform::Invalid("rate must be a positive number", "rate");
  if (auto st = model::CheckPrice("rate", rate); !st) return std::unexpected(std::move(st.error()));
  if (auto st = model::CheckDate(date); !st) return std::unexpected(std::move(st.error()));
  // Rates are counted in the base currency, so its own is fixed at 1 and no row may say otherwise.
  if (code == GetValuationSettings().baseCurrency) return platform::Invalid("the base currency has rate 1", "code");
  auto currencies = database::GetAllCurrencies(svc.DB());
  if (!currencies) return std::unexpected(storeFailure("failed to find currency: ", currencies.error()));
  if (std::none_of(currencies->begin(), currencies->end(),
                   [&](const model::Currency& c) { return c.Code == code; })) {
    return platform::UnknownReference("currency with code " + platform::Quote(code), "code");
  }
  auto id = database::InsertRate(svc.DB(), code, rate, dateOrNow(date));
  if (!id) return std::unexpected(storeFailure("failed to store rate: ", id.error()));
  return id;
}

Result<std::vector<model::StoredPrice>> Prices(Service& svc, const std::optional<std::string>& symbol) {
  // Only an absent symbol reads them all; an empty string is still a named symbol and is passed on
  // as the filter.
  auto prices = symbol ? database::GetPrices(svc.DB(), *symbol) : database::GetPrices(svc.DB());
  if (!prices) return std::unexpected(storeFailure("failed to fetch prices: ", prices.error()));
  return prices;
}

Result<std::vector<model::StoredPrice>> LatestPrices(Service& svc) {
  auto prices = database::GetLatestPrices(svc.DB());
  if (!prices) return std::unexpected(storeFailure("failed to fetch prices: ", prices.error()));
  return prices;
}

Result<std::vector<model::ExchangeRate>> Rates(Service& svc) {
  auto rates = database::GetRates(svc.DB());
  if (!rates) return std::unexpected(storeFailure("failed to fetch rates: ", rates.error()));
  return rates;
}

Result<std::vector<model::Dividend>> Dividends(Service& svc) {
  auto dividends = database::GetDividends(svc.DB());
  if (!dividends) return std::unexpected(storeFailure("failed to fetch dividends: ", dividends.error()));
  return dividends;
}

}  // namespace service
