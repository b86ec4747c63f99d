/*
 * Turns the query's account parameters into a list of names checked against the stored accounts,
 * answering 400 itself when that fails.
 */
#include "website/account_filter.h"

#include "platform/http/form.h"
#include "platform/http/reply.h"
#include "service/accounts.h"

namespace website {

std::optional<std::vector<std::string>> ReadAccountFilter(service::Service& svc, const platform::http::Request& r,
                                                          platform::http::Response& w) {
  auto form = platform::http::ParseUrlEncoded(r.rawQuery);
  if (!form) {
    platform::http::Error(w, "invalid query: " + form.error().text, 400);
    return std::nullopt;
  }
  std::vector<std::string> names = form->Values("account");
  // Without names there is nothing to check, so the accounts are not read.
  if (names.empty()) return names;
  // A failed read is left to the fragment's own load, which says so.
  if (auto accounts = service::Accounts(svc)) {
    // The ids serve only as a check; the names are returned.
    if (auto ids = service::AccountIDs(*accounts, names); !ids) {
      platform::http::Error(w, ids.error().text, 400);
      return std::nullopt;
    }
  }
  return names;
}

}  // namespace website
