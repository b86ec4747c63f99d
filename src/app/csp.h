// The Content-Security-Policy of a page, worked out from its own markup so
// that it allows exactly what the page holds and follows any edit to it.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The policy for the HTML document `html`:
// - scripts: 'self', each absolute script address the page loads (one that
//   could not stand in a policy as it is is left out, so it stays blocked), the
//   SHA-256 hash of each inline script block, and, with 'unsafe-hashes', the
//   hash of each inline event handler (also those written inside an
//   attribute, as markup that a handler inserts); 'unsafe-eval' only when
//   the page uses htmx's hx-on attributes, which htmx runs as functions
//   built from text;
// - styles: 'self', the font service's stylesheets and 'unsafe-inline'
//   (style attributes in the markup and the style element htmx adds);
// - fonts: 'self' and the font service's files; images: 'self' and data:
//   (the stylesheets' inline pictures);
// - connect-src, form-action 'self'; default-src, base-uri, object-src
//   'none'; frame-ancestors 'none'.
std::string PageCSP(std::string_view html);

// The policy for every other reply: no framing.
inline constexpr std::string_view kReplyCSP = "frame-ancestors 'none'";

}  // namespace app
