// The rendering of an attribute blob as an HTML page. The blob is
// found by four IDs bound as integer parameters; uploaded HTML (the file
// itself or its stored rendering) is sanitised before it is wrapped.

#include <optional>
#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "core/text/web_encoding.h"
#include "database/attributes/attribute_value_read.h"
#include "database/attributes/html_markup.h"
#include "database/code_values.h"
#include "database/session.h"
#include "platform/html_safety.h"
#include "platform/utf16.h"
#include "schema/debug_output.h"
#include "sql/data_layer_settings.h"
#include "sql/param_macro.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

constexpr const char* kQuote = "\"";

std::string UpperExtension(const std::string& fileName) {
  const size_t dot = fileName.find_last_of('.');
  const size_t slash = fileName.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string ext = fileName.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

// A text file's content as UTF-8: a byte-order mark of UTF-8 or UTF-16 is
// honoured, anything else is taken as UTF-8.
std::string TextFromBytes(const std::string& bytes) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  if (bytes.size() >= 2 && (bytes.compare(0, 2, "\xFF\xFE") == 0 ||
                            bytes.compare(0, 2, "\xFE\xFF") == 0)) {
    const bool little = bytes[0] == '\xFF';
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
      const auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
      units.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return FromUtf16(units);
  }
  return bytes;
}

// Uploaded content as it goes into a page: every "__" keeps its first
// underscore and writes the second as a character reference, which a
// browser shows and reads (in text and attribute values) as the same, so
// no word of the file is taken for one of the page's placeholders
// ("__DOWNLOAD__" here, the portal's "__SESSIONID__" and "__BASEURL__"),
// which are replaced across the whole page afterwards.
std::string WithoutPlaceholders(const std::string& content) {
  std::string out;
  out.reserve(content.size());
  for (size_t i = 0; i < content.size(); ++i) {
    out += content[i];
    if (content[i] == '_' && i + 1 < content.size() && content[i + 1] == '_') {
      out += "&#95;";
      ++i;
    }
  }
  return out;
}

struct BlobRow {
  int32_t id = 0;
  std::string fileName;
};

}  // namespace

std::string GetHTMLBlobAttribute(TQ3Database& DB, int32_t TBLID, int32_t SETID, int32_t AttrID,
                                 int32_t FieldID, const std::string& MarkupTxt) {
  schema::Q3DSBreakableOutputDebugString("GENERATING HTML - GENERIC");
  std::unique_ptr<sql::Tq3SQL> object = DB.GetSQLObject();
  const std::string condition = "AVB_TBL_ID = " + sql::IntegerParamMacro(TBLID) +
                                " and AVB_ATB_ID = " + sql::IntegerParamMacro(SETID) +
                                "  and AVB_ATR_ID = " + sql::IntegerParamMacro(AttrID) +
                                " and AVB_ACF_ID = " + sql::IntegerParamMacro(FieldID);
  object->AddSQLTable("AVB");
  object->AddSQLField("AVB", "AVB_ID");
  object->AddSQLField("AVB", "AVB_FILENAME");
  object->SetCondition(condition);
  std::optional<BlobRow> blob;
  ForEachRowOf(DB, *object, [&](const std::vector<core::Variant>& row) {
    if (blob) return;
    blob = BlobRow{row[0].AsInteger(), row[1].IsNull() ? std::string() : core::VarToStr(row[1])};
  });
  if (!blob) return std::string();

  const std::string ext = UpperExtension(blob->fileName);
  auto content = [&]() -> std::optional<std::string> {
    object->AddSQLField("AVB", "AVB_VALUE");
    std::optional<std::string> bytes;
    ForEachRowOf(
        DB, *object,
        [&](const std::vector<core::Variant>& row) {
          if (!bytes) bytes = row[2].IsNull() ? std::string() : core::VarToStr(row[2]);
        },
        true);
    return bytes;
  };

  const sql::TDataLayerSettings& settings = sql::DataLayerSettings();
  const std::string onLoad = GetOnLoadEvents(MarkupTxt);
  const std::string policy = "<meta http-equiv=" + std::string(kQuote) +
                             "Content-Security-Policy" + kQuote + " content=" + kQuote +
                             BlobPageContentSecurityPolicy(onLoad) + kQuote + ">";
  const std::string body = "<body onLoad=" + std::string(kQuote) + onLoad + kQuote + ">";
  const std::string div = "<div style=" + std::string(kQuote) +
                          "width:100%;height:100%;background-color:#FFFFFF" + kQuote + ">";
  const std::string div2 = "<div style=" + std::string(kQuote) +
                           "width:100%;height:100%;background-color:#FFFFFF;" + kQuote + ">";
  // The policy comes first in the head: the configured head text may end
  // with an element a browser does not know (the default's "<NOMORESCRIPT>"),
  // which closes the head, and a policy read in the body has no effect.
  auto htmlPage = [&](const std::string& html) {
    return "<html><head>" + policy + settings.HTMLHEADSTRING + "</head>" + body + div2 +
           WithoutPlaceholders(platform::SanitiseHtmlFragment(html)) + "</div></body></html>";
  };
  auto textPage = [&](const std::string& text) {
    core::TStringList lines;
    lines.SetText(core::HTMLEncode(TextFromBytes(text)));
    std::string joined;
    for (int32_t i = 0; i < lines.Count(); ++i)
      joined += lines[i] + (i + 1 < lines.Count() ? std::string("<BR>\n") : std::string());
    return "<html><head><meta http-equiv=" + std::string(kQuote) + "Content-Type" + kQuote +
           " content=" + kQuote + "text/html; charset=utf-8" + kQuote + ">" + policy +
           settings.HTMLHEADSTRING + "</head>" + body + div + WithoutPlaceholders(joined) +
           "</div></body></html>";
  };

  // XML is shown as text: returned as it is, a browser would run the
  // scripts an XHTML document carries.
  if (ext == ".TXT" || ext == ".TEXT" || ext == ".XML") {
    const std::optional<std::string> text = content();
    return text ? textPage(*text) : std::string();
  }
  if (ext == ".HTML" || ext == ".HTM") {
    const std::optional<std::string> html = content();
    return html ? htmlPage(*html) : std::string();
  }
  if (ext == ".PDF" && settings.usepdfObjectTag)
    return "<html><head>" + policy + "</head>" + div2 + "<object width=" + kQuote + "100%" +
           kQuote + " height =" + kQuote + "100%" + kQuote + " type=" + kQuote +
           "application/pdf" + kQuote + " data=" + kQuote + "__DOWNLOAD__" +
           GetPDFSearchTerm(MarkupTxt) + kQuote +
           ">Unable to display, Browser PDF plug-in not installed</object></div></body></html>";
  if (DB.getUseHTB()) {
    std::unique_ptr<sql::Tq3SQL> rendering = DB.GetSQLObject();
    rendering->AddSQLTable("HTB");
    rendering->AddSQLField("HTB", "HTB_VALUE");
    rendering->SetCondition("HTB_AVB_ID = " + sql::IntegerParamMacro(blob->id));
    if (const std::optional<core::Variant> html = FirstValueOf(DB, *rendering, true))
      return htmlPage(core::VarToStr(*html));
  }
  return kNoHTMLRepresentation;
}

}  // namespace kov::database
