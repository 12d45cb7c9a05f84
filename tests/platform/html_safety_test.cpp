#include "platform/html_safety.h"

#include <gtest/gtest.h>

#include <string>

namespace kov::platform {
namespace {

TEST(SanitiseHtmlFragment, RemovesWhatRunsCodeAndKeepsTheRest) {
  struct Case {
    const char* html;
    const char* expected;
  };
  const Case cases[] = {
      {"<p>Plain <b>text</b> &amp; more</p>", "<p>Plain <b>text</b> &amp; more</p>"},
      {"<p onclick=\"x()\" OnMouseOver='y()' class=\"c\">a</p>", "<p class=\"c\">a</p>"},
      {"a<script>alert(1)</script>b", "ab"},
      {"<SCRIPT src=\"//evil\"></SCRIPT>c", "c"},
      {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\" JaVa\tScRiPt:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"vbscript:msgbox\">x</a>", "<a>x</a>"},
      {"<a href=\"https://example.com/\">x</a>", "<a href=\"https://example.com/\">x</a>"},
      {"<iframe src=\"https://evil\"></iframe><object data=\"x\"></object><embed src=\"y\">",
       ""},
      {"<img src=\"data:image/png;base64,AA\">", "<img src=\"data:image/png;base64,AA\">"},
      {"<img src=\"data:image/svg+xml;base64,AA\">", "<img>"},
      {"<a href=\"data:text/html,<script>alert(1)</script>\">x</a>", "<a>x</a>"},
      {"<div style=\"width:expression(alert(1))\">d</div>", "<div>d</div>"},
      {"<div style=\"color:red\">d</div>", "<div style=\"color:red\">d</div>"},
      {"<form action=\"/x\"><input name=\"a\"></form>t", "t"},
      {"<svg><script>alert(1)</script></svg>", ""},
      // Markup a browser reads differently from libxml2: raw style text
      // inside SVG or MathML, SVG animation setting a link from a list.
      {"<svg><style><img src=x onerror=alert(1)></style></svg><b>t</b>", "<b>t</b>"},
      {"<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>", ""},
      {"<svg><a><animate attributeName=href values=\"0;javascript:alert(1)\"/>"
       "<text>x</text></a></svg>",
       ""},
      {"<b>b</b><style>body{display:none}</style>", "<b>b</b>"},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitiseHtmlFragment(c.html), c.expected) << c.html;
}

TEST(SanitiseHtmlFragment, EmptyStaysEmpty) { EXPECT_EQ(SanitiseHtmlFragment(""), ""); }

TEST(CspScriptHash, IsTheBase64Sha256OfTheText) {
  // Published vector: SHA-256 of "abc".
  EXPECT_EQ(CspScriptHash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(CspScriptHash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

}  // namespace
}  // namespace kov::platform
