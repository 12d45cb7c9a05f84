/*
 * Turns a user's search terms into the load-event script, the PDF search fragment and the content
 * policy of a generated page. Both term outputs start from the same split and encoded list. The
 * policy carries a hash of the script, so it must be given exactly the text placed in the page's
 * onLoad attribute.
 */
#include "database/attributes/html_markup.h"

#include <cstdio>
#include <vector>

#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "core/text/text_utils.h"
#include "platform/html_safety.h"

namespace kov::database {

namespace {

// Percent-encoding of a URL query parameter: the unreserved characters and
// ! ' ( ) * stay; every other byte of the UTF-8 text becomes %XX.
std::string EncodeQueryParameter(const std::string& term) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up print as two digits: "é" becomes %C3%A9, not a
  // sign-extended number.
  for (unsigned char c : term) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '!' || c == '\'' ||
                       c == '(' || c == ')' || c == '*';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::vector<std::string> EncodedTerms(const std::string& MarkupTxt) {
  core::TStringList items;
  items.SetCommaText(MarkupTxt);
  std::vector<std::string> terms;
  for (int32_t i = 0; i < items.Count(); ++i) {
    const std::string item(core::Trim(items[i]));
    if (item.empty() || item == "'") continue;
    terms.push_back(EncodeQueryParameter(item));
  }
  return terms;
}

}  // namespace

// Encoding leaves apostrophes alone, and one would end the script's quoted string, hence the
// replacement: O'Brien becomes OxxwowaquotexxBrien. Double quotes are already %22 and cannot close
// the attribute.
std::string GetOnLoadEvents(const std::string& MarkupTxt) {
  std::string script;
  for (const std::string& term : EncodedTerms(MarkupTxt))
    script += "highlightEscapedSearchTerms(replacequote('" +
              core::ReplaceAll(term, "'", "xxwowaquotexx") + "'), true);";
  return script;
}

std::string GetPDFSearchTerm(const std::string& MarkupTxt) {
  const std::vector<std::string> terms = EncodedTerms(MarkupTxt);
  if (terms.empty()) return std::string();
  std::string fragment = "#search=";
  for (size_t i = 0; i < terms.size(); ++i) fragment += (i ? " " : "") + terms[i];
  return fragment;
}

// 'unsafe-hashes' is what lets a hash match an inline event handler.
std::string BlobPageContentSecurityPolicy(const std::string& OnLoad) {
  return "default-src 'none'; script-src 'self' 'unsafe-hashes' " +
         platform::CspScriptHash(OnLoad) +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; "
         "object-src 'self'; base-uri 'none'; form-action 'none'";
}

}  // namespace kov::database
