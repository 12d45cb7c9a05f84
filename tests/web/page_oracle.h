#pragma once

// Independent readers of a rendered page for the page layer's tests: Python's
// standard HTML parser (what each element, attribute and script holds once
// a browser-like tokenizer has read the page) and Node's syntax check of
// script text.

#include <string>

#include "core/json/json.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::web::page_oracle {

// The page as html.parser reads it: {"elements": [[tag, {attr: value}]...],
// "scripts": [[{attr: value}, body]...], "text": {id: text of that element}}.
inline core::Json ParsedPage(const std::string& html) {
  static const char* kScript = R"PY(
import json, sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.elements, self.scripts, self.text, self.open = [], [], {}, []
        self.script = None
    def handle_starttag(self, tag, attrs):
        attrs = {k: (v if v is not None else "") for k, v in attrs}
        self.elements.append([tag, attrs])
        if tag == "script":
            self.script = [attrs, ""]
        self.open.append(attrs.get("id"))
    def handle_endtag(self, tag):
        if tag == "script" and self.script is not None:
            self.scripts.append(self.script); self.script = None
        if self.open:
            self.open.pop()
    def handle_data(self, data):
        if self.script is not None:
            self.script[1] += data
        elif self.open and self.open[-1]:
            self.text[self.open[-1]] = self.text.get(self.open[-1], "") + data
p = P(); p.feed(sys.argv[1]); p.close()
print(json.dumps({"elements": p.elements, "scripts": p.scripts, "text": p.text}))
)PY";
  return core::Json::parse(test_support::RunCommand("/usr/bin/python3 -c " +
                                                    test_support::ShellQuoted(kScript) + " " +
                                                    test_support::ShellQuoted(html)));
}

// Node's verdict on the script text: empty when it parses, else its error.
inline std::string NodeSyntaxErrors(const std::string& script) {
  test_support::TempFolder folder("web_node");
  const std::string file = folder / "script.js";
  test_support::TempFolder::Write(file, script);
  const std::string out = test_support::RunCommand(
      "/usr/bin/node --check " + test_support::ShellQuoted(file) + " 2>&1; echo rc=$?");
  return out == "rc=0\n" ? std::string() : out;
}

}  // namespace kov::web::page_oracle
