/*
 * Keeps the process's monotonic start time and passes Service's plain reads and the currency
 * insert straight to the database functions over the held handle, handing back their results
 * unchanged.
 */
#include "database/company.h"
#include "database/currency.h"
#include "database/portfolio.h"
#include "database/trades.h"
#include "service/service.h"

namespace service {
namespace {

// Being local, the value exists from the first call on, whoever makes it. MarkStartTime overwrites
// it without a lock, so it must run before other threads ask.
std::chrono::steady_clock::time_point& startTime() {
  static std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
  return t;
}

}  // namespace

void MarkStartTime() { startTime() = std::chrono::steady_clock::now(); }
std::chrono::steady_clock::time_point StartTime() { return startTime(); }

std::shared_ptr<Service> New(std::shared_ptr<database::DB> db) {
  return std::make_shared<Service>(std::move(db));
}

Result<int64_t> Service::InsertCurrency(const model::CurrencyInput& in) const {
  return database::InsertCurrency(*db_, in);
}

Result<std::vector<model::Currency>> Service::GetAllCurrencies() const {
  return database::GetAllCurrencies(*db_);
}

Result<std::vector<model::Company>> Service::GetAllCompanies() const {
  return database::GetAllCompanies(*db_);
}

Result<std::vector<model::Trade>> Service::GetTrades() const { return database::GetTrades(*db_); }

Result<std::vector<model::Position>> Service::GetPositions() const {
  return database::GetPositions(*db_);
}

}  // namespace service
