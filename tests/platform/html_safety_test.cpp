#include "platform/html_safety.h"

#include <gtest/gtest.h>

#include <string>

#include "support/html5_oracle.h"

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
      // An embed element is empty to a browser: only the element goes.
      {"<p>a</p><embed src=\"x.swf\"><p>b</p>c", "<p>a</p>\n<p>b</p>c"},
      {"a<embed src=\"x\">b<embed>c<script>d</script><i onclick=\"e()\">f</i>",
       "abc<i>f</i>"},
      {"<div>x<embed src=\"y\">z</div>t", "<div>xz</div>t"},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitiseHtmlFragment(c.html), c.expected) << c.html;
}

// Markup that libxml2 and a browser end at different places: what comes
// out must hold nothing live as a browser (html5lib) reads it, and the
// plain parts around it stay.
TEST(SanitiseHtmlFragment, NothingRunsAsABrowserReadsTheResult) {
  const char* const tricks[] = {
      "<!--><img src=x onerror=alert(1)>-->",
      "<!---><img src=x onerror=alert(1)>-->",
      "<!--><a href=javascript:alert(1)>x</a>-->",
      "<!-- --!><img src=x onerror=alert(1)>-->",
      "<?x><img src=x onerror=alert(1)>?>",
      "<!a><img src=x onerror=alert(1)>",
      "</x y=\"><img src=x onerror=alert(1)>\">",
      "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
      "<textarea></textarea><img src=x onerror=alert(1)></textarea>",
      "<title><img src=x onerror=alert(1)></title>",
      "<xmp><img src=x onerror=alert(1)></xmp>",
      "<noembed><img src=x onerror=alert(1)></noembed>",
      "<a href=\"&#106;avascript:alert(1)\">x</a>",
      "<a href=\"java&#x09;script:alert(1)\">x</a>",
      "<table><td><img src=x onerror=alert(1)></table>",
      // What libxml2 nests in an embed comes out after it, cleaned in turn.
      "<embed><embed><embed><script>alert(1)</script><img src=x onerror=alert(1)>",
      "<embed src=x><svg onload=alert(1)>",
      "<object><embed src=x><img src=x onerror=alert(1)></object>",
      "<embed><object><embed><iframe src=javascript:alert(1)></iframe></object>",
      "<embed><noscript><embed><p title=\"</noscript><img src=x onerror=alert(1)>\">",
      "<embed><style><img src=x onerror=alert(1)></style>",
      "<embed><textarea></embed><img src=x onerror=alert(1)></textarea>",
      "<embed><!--><img src=x onerror=alert(1)>-->",
      "<embed><a href=\"javascript:alert(1)\">x</a></embed><b onmouseover=alert(1)>y</b>",
      "<p><embed><table><embed><td><img src=x onerror=alert(1)></table>",
      "<noembed><embed></noembed><img src=x onerror=alert(1)>",
      "<embed><xmp></embed><img src=x onerror=alert(1)></xmp>",
      "<embed><template><img src=x onerror=alert(1)></template>",
      "<embed><math><mtext><embed><style><img src=x onerror=alert(1)>",
  };
  // The oracle sees what the raw markup would run.
  EXPECT_EQ(test_support::Html5LiveCode(tricks[0]), "event img.onerror\n");
  for (const char* html : tricks) {
    const std::string out = SanitiseHtmlFragment(html);
    EXPECT_EQ(test_support::Html5LiveCode(out), "") << html << " -> " << out;
  }
  EXPECT_EQ(SanitiseHtmlFragment("a<!-- note -->b<!--><img src=x onerror=alert(1)>-->c"), "abc");
}

TEST(SanitiseHtmlFragment, EmptyStaysEmpty) { EXPECT_EQ(SanitiseHtmlFragment(""), ""); }

TEST(CspScriptHash, IsTheBase64Sha256OfTheText) {
  // Published vector: SHA-256 of "abc".
  EXPECT_EQ(CspScriptHash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(CspScriptHash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

}  // namespace
}  // namespace kov::platform
