/*
 * Serves the embedded pages, stylesheets and scripts. The three HTML pages are templates: `fill`
 * puts the owner's details and the number locale into copies of them, `pages` holds the result,
 * and the handlers send it. Stylesheets and scripts go out as embedded. Start-up must call
 * SetNumberLocale before FillOwner, because the locale's name is written into the text at that
 * moment.
 */
#include "website/pages.h"

#include <vector>

#include "platform/http/reply.h"
#include "platform/http/router.h"
#include "website/embedded_assets.h"
#include "website/number_locale.h"

namespace website {
namespace {

struct Pages {
  std::string index, login, admin;
};

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty, or the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Splits at spaces only and skips runs of them, so no word is empty. The views point into `name`
// and live no longer than its text.
std::vector<std::string_view> words(std::string_view name) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && name[i] == ' ') ++i;
    size_t j = i;
    while (j < name.size() && name[j] != ' ') ++j;
    if (j > i) out.push_back(name.substr(i, j - i));
    i = j;
  }
  return out;
}

// The first character of a word, whole even when it is not ASCII.
std::string_view firstCharacter(std::string_view word) {
  // UTF-8 continuation bytes have the form 10xxxxxx. For a word starting with C3 89 the loop stops
  // at n = 2 and keeps both bytes.
  size_t n = 1;
  while (n < word.size() && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) ++n;
  return word.substr(0, n);
}

// "Portfolio Owner" gives first "Portfolio", last "Owner" and initials "P.O.". Everything after
// the first word counts as last name, joined by single spaces; a single word leaves it empty.
Pages fill(std::string_view fullName, std::string_view email) {
  const auto parts = words(fullName);
  std::string first = parts.empty() ? std::string(fullName) : std::string(parts.front());
  std::string last;
  std::string initials;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      if (!last.empty()) last += ' ';
      last += parts[i];
    }
    initials += firstCharacter(parts[i]);
    initials += '.';
  }
  using platform::http::HtmlEscape;
  // Works on a copy, as the embedded asset stays unchanged. The owner's values are escaped because
  // they land in HTML.
  auto apply = [&](std::string_view page) {
    std::string text(page);
    text = replaceAll(std::move(text), "{{OWNER_NAME}}", HtmlEscape(fullName));
    text = replaceAll(std::move(text), "{{OWNER_FIRST}}", HtmlEscape(first));
    text = replaceAll(std::move(text), "{{OWNER_LAST}}", HtmlEscape(last));
    text = replaceAll(std::move(text), "{{OWNER_INITIALS}}", HtmlEscape(initials));
    text = replaceAll(std::move(text), "{{OWNER_EMAIL}}", HtmlEscape(email));
    text = replaceAll(std::move(text), "{{NUMBER_LOCALE}}", NumberLocaleName(GetNumberLocale()));
    return text;
  };
  return Pages{apply(assets::index_html), apply(assets::login_html), apply(assets::admin_html)};
}

// Written only by FillOwner during start-up, read while serving.
Pages& pages() {
  static Pages filled = fill("Portfolio Owner", "owner@example.com");
  return filled;
}

// `body` is called on each request, so a handler made before FillOwner still serves the filled
// page.
platform::http::Handler serve(std::string_view (*body)(), std::string_view contentType) {
  return [body, contentType](const platform::http::Request&, platform::http::Response& w) {
    w.headers.Set("Content-Type", contentType);
    w.WriteHeader(200);
    w.Write(body());
  };
}

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kCss = "text/css; charset=utf-8";
constexpr std::string_view kScript = "text/javascript; charset=utf-8";

// The console's modules import one another by file name, so that a new
// view needs only its file and no route of its own.
bool isAdminScript(std::string_view name) { return name.starts_with("admin") && name.ends_with(".js"); }

}  // namespace

void FillOwner(std::string_view fullName, std::string_view email) {
  // Replaces the strings that the page functions return views of, so a view taken earlier must not
  // be used afterwards.
  pages() = fill(fullName, email);
}

std::string_view indexHTML() { return pages().index; }
std::string_view loginxHTML() { return pages().login; }
std::string_view adminHTML() { return pages().admin; }
std::string_view styleCSSmain() { return assets::main_css; }
std::string_view styleCSSlogin() { return assets::login_css; }
std::string_view styleCSSadmin() { return assets::admin_css; }

platform::http::Handler Getsite() { return serve(&indexHTML, kHtml); }
platform::http::Handler GetAdminLogin() { return serve(&loginxHTML, kHtml); }
platform::http::Handler GetAdmin() { return serve(&adminHTML, kHtml); }
platform::http::Handler GetstylesheetMain() { return serve(&styleCSSmain, kCss); }
platform::http::Handler GetstylesheetLogin() { return serve(&styleCSSlogin, kCss); }
platform::http::Handler GetstylesheetAdmin() { return serve(&styleCSSadmin, kCss); }

platform::http::Handler GetScriptDashboard() {
  // A lambda without captures converts to the plain function pointer that `serve` takes.
  return serve([] { return assets::dashboard_js; }, kScript);
}

platform::http::Handler GetAdminScript() {
  return [](const platform::http::Request& r, platform::http::Response& w) {
    // Segments count from zero: in "/admin/scripts/{name}" the name is number 2.
    const std::string_view name = platform::http::PathSegment(r.path, 2);
    for (const auto& file : assets::Files()) {
      // The name must match a listed asset exactly and also pass the admin pattern, so any other
      // asset in the list is answered with 404.
      if (file.name == name && isAdminScript(name)) {
        w.headers.Set("Content-Type", kScript);
        w.WriteHeader(200);
        w.Write(file.bytes);
        return;
      }
    }
    platform::http::Error(w, "script not found", 404);
  };
}

}  // namespace website
