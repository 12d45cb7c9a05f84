#pragma once

// What a browser would run in a piece of HTML, as html5lib (the WHATWG
// parsing algorithm, in the system's Python) reads it: an independent
// oracle for the sanitiser and the generated pages, whose own parser is
// libxml2's.

#include <string>

#include "support/run_command.h"

namespace kov::test_support {

// One line per live thing html5lib finds in the fragment (or, with
// WholePage, the document): "element <name>" for script, iframe, object,
// embed, style, base, meta and form elements, "event <element>.<attribute>"
// for event attributes, "url <element>.<attribute>" for javascript: and
// vbscript: URLs; empty when nothing runs. "no html5lib" when Python's
// html5lib is missing.
inline std::string Html5LiveCode(const std::string& Html, bool WholePage = false) {
  static const char* kScript = R"PY(
import sys
try:
    import html5lib
except ImportError:
    print("no html5lib"); sys.exit(0)
text = sys.argv[2]
tree = (html5lib.parse if sys.argv[1] == "page" else html5lib.parseFragment)(
    text, treebuilder="etree", namespaceHTMLElements=False)
live = ("script", "iframe", "object", "embed", "style", "base", "meta", "form")
for el in tree.iter():
    if not isinstance(el.tag, str):
        continue
    name = el.tag.split("}")[-1]
    if name in live:
        print("element " + name)
    for key, value in el.attrib.items():
        if key.lower().startswith("on"):
            print("event %s.%s" % (name, key))
        scheme = "".join(c for c in value.lower() if ord(c) > 32)
        if scheme.startswith(("javascript:", "vbscript:")):
            print("url %s.%s" % (name, key))
)PY";
  return RunCommand("/usr/bin/python3 -c " + ShellQuoted(kScript) + " " +
                    (WholePage ? "page " : "fragment ") + ShellQuoted(Html) + " 2>&1");
}

// The http-equiv values of the meta elements html5lib places inside the
// page's head, one a line.
inline std::string Html5HeadMetas(const std::string& Page) {
  static const char* kScript = R"PY(
import sys
try:
    import html5lib
except ImportError:
    print("no html5lib"); sys.exit(0)
doc = html5lib.parse(sys.argv[1], treebuilder="etree", namespaceHTMLElements=False)
for meta in doc.find("head").iter("meta"):
    print(meta.get("http-equiv", ""))
)PY";
  return RunCommand("/usr/bin/python3 -c " + ShellQuoted(kScript) + " " + ShellQuoted(Page) +
                    " 2>&1");
}

}  // namespace kov::test_support
