#pragma once

// Making uploaded HTML safe to show inside the portal's pages: the
// fragment is parsed as the browser would (libxml2's HTML parser) and
// written back without what can run code, and the hash form of an inline
// script for a Content-Security-Policy.

#include <string>
#include <string_view>

namespace kov::platform {

// The HTML fragment without script-bearing elements (script, iframe, frame,
// frameset, object, embed, applet, base, meta, link, form) and the elements
// a browser reads otherwise than the parser (style, svg, math), without event
// attributes (on...), and without attributes whose URL uses the javascript:,
// vbscript: or data: scheme (data: stays allowed for images' src), nor style
// attributes holding "expression(" or a "javascript:" URL, and without
// comments and processing instructions. Text that does not
// parse as HTML comes back escaped as text.
std::string SanitiseHtmlFragment(std::string_view Html);

// "'sha256-" + the base64 SHA-256 digest of the UTF-8 text + "'": the source
// expression that allows exactly this inline script in a
// Content-Security-Policy.
std::string CspScriptHash(std::string_view Script);

}  // namespace kov::platform
