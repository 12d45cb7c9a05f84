// The date markers "#START" and "#END": named date parameters of the SQL
// object, shared by every text of one rendering.

#include "core/text/string_utils.h"
#include "platform/utf16.h"
#include "sql/generator/generator.h"
#include "sql/generator/param_markers.h"

namespace kov::sql {

namespace {

// Replaces the first marker outside literals; false when there is none.
bool ReplaceFirstMarker(std::string& text, std::string_view marker, const std::string& with) {
  const int32_t pos = core::StrIgnorePos(marker, std::string_view(text), false, u'\'');
  if (pos == 0) return false;
  const std::u16string wide = ToUtf16(text);
  std::u16string out = wide.substr(0, pos - 1) + ToUtf16(with);
  out.append(wide, pos - 1 + marker.size());
  text = FromUtf16(out);
  return true;
}

}  // namespace

void TQ3DBSQL::AddDateParametersToString(std::string& AString, TDateTime StartDt, TDateTime EndDt,
                                         const std::string& ParameterString) {
  // Every marker starts with '#', a byte that only that character gives in
  // UTF-8: without one there is nothing to replace or look for.
  if (AString.find('#') == std::string::npos) return;
  int32_t startIndex = -1, endIndex = -1;
  for (int32_t i = 0; i < NextFnParam && (startIndex < 0 || endIndex < 0); ++i) {
    if (startIndex < 0 && fFnParamDates[i] == StartDt) startIndex = i;
    if (endIndex < 0 && fFnParamDates[i] == EndDt) endIndex = i;
  }
  auto reserve = [this](TDateTime dt) {
    fFnParamDates.resize(NextFnParam + 1);
    fFnParamDates[NextFnParam] = dt;
    return NextFnParam++;
  };
  while (core::StrIgnorePos(std::string_view("#START"), std::string_view(AString), false, u'\'')) {
    if (startIndex < 0) startIndex = reserve(StartDt);
    ReplaceFirstMarker(AString, "#START", ":fnpDate" + std::to_string(startIndex));
  }
  while (core::StrIgnorePos(std::string_view("#END"), std::string_view(AString), false, u'\'')) {
    if (endIndex < 0) endIndex = reserve(EndDt);
    ReplaceFirstMarker(AString, "#END", ":fnpDate" + std::to_string(endIndex));
  }
  AddParamsToString(AString, ParameterString);
}

}  // namespace kov::sql
