/*
 * Checks or rewrites a reply body according to its content type. XML and JSON are parsed only to
 * prove them valid and are returned unchanged. HTML goes through HtmlRewriter in one forward pass:
 * ordinary text and tags are copied, tags named with the request GUID become real SCRIPT tags, and
 * plain script tags are treated by whether the marker has been passed. A body that fails its check
 * raises an exception, so no partly rewritten page is returned.
 */
#include "server/web/cleansers.h"

#include "core/json/json.h"
#include "core/text/ascii_case.h"
#include "core/xml/xml_helpers.h"
#include "platform/xml_document.h"
#include "server/settings/server_globals.h"
#include "server/settings/settings_file.h"
#include "server/web/request_identity.h"

namespace kov::server {

namespace {

// The one process-wide copy, holding the struct's defaults until it is set. No lock guards it,
// which is why it may change only at start-up.
TCleanserSettings& Settings() {
  static TCleanserSettings settings;
  return settings;
}

using core::SameText;
using core::UpperAscii;

std::string CleanseXml(std::string_view body) {
  bool wellFormed = false;
  try {
    wellFormed = platform::XmlDocument::ParseText(body).Loaded();
  } catch (const std::exception&) {
    // A parser that throws and one that merely reports failure end in the same error below.
    wellFormed = false;
  }
  if (!wellFormed)
    throw EStreamCleanserException("Trying to send non valid XML" + RequestText() + " " +
                                   std::string(body));
  const std::string declaration = core::GetXmlEnc();
  // The declaration must match byte for byte at the very start; a leading blank or a shorter body
  // fails too.
  if (body.substr(0, declaration.size()) != declaration)
    throw EStreamCleanserException("xml not built with builder: " + RequestText());
  return std::string(body);
}

std::string CleanseJson(std::string_view body) {
  bool valid = body == "{}" || body == "[]";
  if (!valid) {
    // With exceptions turned off, bad text comes back as a discarded value. A bare value such as
    // 42 parses but is still refused, since the top level must be an object or an array.
    const core::Json value = core::Json::parse(body, nullptr, false);
    valid = !value.is_discarded() && (value.is_object() || value.is_array());
  }
  if (!valid) throw EStreamCleanserException("Trying to send non valid JSON" + std::string(body));
  return std::string(body);
}

// Every "</SCRIPT" becomes "< /SCRIPT", then every "<SCRIPT" "< SCRIPT"
// (any letter case), so raw text can neither end its script nor open one.
std::string CleanRawText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '<' && SameText(raw.substr(i + 1, 7), "/SCRIPT")) {
      out += "< /SCRIPT";
      // Together with the loop's own step this passes the 8 characters matched, so "</script>"
      // comes out as "< /SCRIPT>".
      i += 7;
    } else if (raw[i] == '<' && SameText(raw.substr(i + 1, 6), "SCRIPT")) {
      out += "< SCRIPT";
      i += 6;
    } else {
      out += raw[i];
    }
  }
  return out;
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == ':' || c == '!';
}

// Rewrites one page. It keeps only a view of the page, which must outlive it, and Run moves the
// result out, so each object serves one run.
class HtmlRewriter {
 public:
  HtmlRewriter(std::string_view page, const std::string& guid, bool silent)
      : page_(page), ownTag_(UpperAscii(guid) + "SCRIPT"), silent_(silent) {}

  std::string Run() {
    size_t pos = 0;
    while (pos < page_.size()) {
      const size_t lt = page_.find('<', pos);
      if (lt == std::string_view::npos) {
        out_.append(page_.substr(pos));
        break;
      }
      out_.append(page_.substr(pos, lt - pos));
      size_t nameStart = lt + 1;
      size_t nameEnd = nameStart;
      if (nameEnd < page_.size() && page_[nameEnd] == '/') ++nameEnd;
      while (nameEnd < page_.size() && IsNameChar(page_[nameEnd])) ++nameEnd;
      // The name includes a leading slash and is compared whole, so a longer name such as
      // "scripted" is not taken for a script tag.
      const std::string_view name = page_.substr(nameStart, nameEnd - nameStart);
      const Kind kind = KindOf(name);
      if (kind == Kind::None) {
        // Only the "<" is written and the scan resumes right behind it, so the rest is copied as
        // text and a second "<" close by is still examined.
        out_ += '<';
        pos = lt + 1;
        continue;
      }
      // From here the tag must be complete: a missing ">" raises instead of letting the rest
      // through.
      const size_t close = TagEnd(nameEnd);
      const std::string_view attributes = page_.substr(nameEnd, close - nameEnd);
      pos = close + 1;
      switch (kind) {
        case Kind::Marker:
          // The marker itself is not written. It affects only the plain script tags that follow
          // it; tags with the request's GUID still work.
          seenMarker_ = true;
          break;
        case Kind::OwnEnd:
          // Reached for an end tag with no open script before it, since RawText consumes the end
          // tag of each script it reads.
          out_.append("</SCRIPT").append(attributes).append(">");
          break;
        case Kind::Own:
          out_.append("<SCRIPT").append(attributes).append(">");
          // The end is sought under the GUID name but written as SCRIPT. A plain "</script" inside
          // the text therefore does not end the script; it is broken up as raw text.
          pos = RawText(pos, name, "SCRIPT");
          break;
        case Kind::Plain:
          if (!seenMarker_) {
            // Before the marker the tag is kept. After it, silent mode keeps the tag and logs it,
            // while otherwise the opening tag is left out and only the cleansed text and the end
            // tag are written.
            out_.append("<").append(name).append(attributes).append(">");
          } else if (silent_) {
            LogErrorLine(
                "StreamCleanser (silent mode) HTML: Seen raw script tag outside of header" +
                RequestText());
            out_.append("<").append(name).append(attributes).append(">");
          }
          pos = RawText(pos, name, std::string(name));
          break;
        case Kind::None:
          break;
      }
    }
    return std::move(out_);
  }

 private:
  enum class Kind { None, Plain, Own, OwnEnd, Marker };

  Kind KindOf(std::string_view name) const {
    if (SameText(name, "script") || SameText(name, "javascript")) return Kind::Plain;
    if (SameText(name, ownTag_)) return Kind::Own;
    if (!name.empty() && name[0] == '/' && SameText(name.substr(1), ownTag_)) return Kind::OwnEnd;
    if (SameText(name, "NOMORESCRIPT")) return Kind::Marker;
    return Kind::None;
  }

  // The position of the ">" that ends the tag whose attributes start at
  // `from`; quotes protect a ">" inside a value.
  size_t TagEnd(size_t from) const {
    // An "=" needs a name directly before it: a="x>y" is read through to the ">" after the closing
    // quote, but an "=" that follows a blank or a slash raises.
    char quote = 0;
    bool expectName = true;
    for (size_t i = from; i < page_.size(); ++i) {
      const char c = page_[i];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '>') return i;
      if (c == '"' || c == '\'') {
        quote = c;
        continue;
      }
      if (c == '=' && expectName) throw EStreamCleanserException("Blank Attribute Tag");
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/')
        expectName = true;
      else
        expectName = false;
    }
    throw EStreamCleanserException("Read past end of stream");
  }

  // Raw text from `from` up to "</" and the tag's name as found; writes it
  // cleansed, then "</", `endName` and the character that ended the end tag.
  size_t RawText(size_t from, std::string_view foundName, const std::string& endName) {
    const std::string endTag = "</" + UpperAscii(foundName);
    for (size_t i = page_.find('<', from); i != std::string_view::npos;
         i = page_.find('<', i + 1)) {
      // A "<" that does not start the end tag is skipped here; CleanRawText deals with it once the
      // whole text is known.
      if (!SameText(page_.substr(i, endTag.size()), endTag)) continue;
      const size_t after = i + endTag.size();
      // The page stops right after the name, so the end tag can never close and the error below
      // applies.
      if (after >= page_.size()) break;
      out_.append(CleanRawText(page_.substr(from, i - from)));
      out_.append("</").append(endName);
      const size_t close = page_.find('>', after);
      if (close == std::string_view::npos) throw EStreamCleanserException("Read past end of stream");
      // Copies whatever stands between the name and the ">", and the ">" itself.
      out_.append(page_.substr(after, close - after + 1));
      return close + 1;
    }
    throw EStreamCleanserException("Read past end of stream");
  }

  std::string_view page_;
  std::string ownTag_;
  bool silent_;
  bool seenMarker_ = false;
  std::string out_;
};

}  // namespace

const TCleanserSettings& CleanserSettings() { return Settings(); }

TCleanserSettings SetCleanserSettings(TCleanserSettings settings) {
  std::swap(Settings(), settings);
  // After the swap the parameter holds the previous settings, which lets a test put them back.
  return settings;
}

TCleanserSettings ReadCleanserSettings(const std::string& webHardeningIni,
                                       TSettingsProblems* problems) {
  TCleanserSettings settings;
  TSettingsFile ini(webHardeningIni, problems);
  settings.SilentMode = ini.ReadBool("Cleansers", "SilentMode", settings.SilentMode);
  settings.TurnOff = ini.ReadBool("Cleansers", "TurnOff", settings.TurnOff);
  return settings;
}

bool CleansersOn(std::string_view contentType) {
  if (!CleanserSettings().SilentMode) return true;
  return contentType.empty() || SameText(contentType, kHtmlContentType);
}

// Does not ask CleansersOn: XML and JSON are checked here even in silent mode, so a caller that
// wants them skipped must ask first.
std::string CleanseReplyBody(std::string_view contentType, std::string_view body) {
  if (contentType.empty() || SameText(contentType, kHtmlContentType))
    return CleanseHtml(body, RequestGUIDASString(), CleanserSettings().SilentMode);
  if (SameText(contentType, kXmlContentType)) return CleanseXml(body);
  if (SameText(contentType, kJsonContentType)) return CleanseJson(body);
  return std::string(body);
}

std::string CleanseHtml(std::string_view page, const std::string& requestGuid, bool silentMode) {
  return HtmlRewriter(page, requestGuid, silentMode).Run();
}

}  // namespace kov::server
