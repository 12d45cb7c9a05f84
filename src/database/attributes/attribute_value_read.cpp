/*
 * Turns the key of one long attribute value into a retrieval string, reads such a string back into
 * its key, and fetches the value the key names. The builders and the parser share one fixed layout
 * of record, attribute, field and set, so KeyForm and ReadKeyForm must change together. Nothing is
 * kept between calls.
 */
#include "database/attributes/attribute_value_read.h"

#include <charconv>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "database/code_values.h"
#include "database/session.h"
#include "sql/param_macro.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

// The only mark that tells a long text of AVC from a file blob of AVB.
constexpr std::string_view kLongTextPrefix = ":AVC:AVC_VALUE:";

// Parses into 64 bits so that a ten-digit number beyond the 32-bit range is still read and then
// refused: 2147483648 parses but exceeds INT32_MAX.
int32_t Int32Of(std::string_view digits) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < INT32_MIN ||
      value > INT32_MAX)
    throw ERefusedRetrieval("The retrieval string's number " + std::string(digits) +
                            " is out of range");
  return static_cast<int32_t>(value);
}

std::string KeyForm(const std::string& table, int32_t TblID, int32_t AttrID, int32_t FieldID,
                    int32_t SetID) {
  return table + "_TBL_ID = " + std::to_string(TblID) + " and " + table +
         "_ATR_ID = " + std::to_string(AttrID) + " and " + table +
         "_ACF_ID = " + std::to_string(FieldID) + " and " + table +
         "_ATB_ID = " + std::to_string(SetID);
}

// Reads "T_TBL_ID = n and T_ATR_ID = n and T_ACF_ID = n and T_ATB_ID = n";
// false when the text is anything else.
bool ReadKeyForm(std::string_view text, const std::string& table, int32_t (&ids)[4]) {
  static const char* const kColumns[] = {"_TBL_ID = ", "_ATR_ID = ", "_ACF_ID = ", "_ATB_ID = "};
  for (int i = 0; i < 4; ++i) {
    // Matches spaces and case exactly; " and " is expected from the second column on.
    const std::string expected = (i ? " and " : "") + table + kColumns[i];
    if (text.substr(0, expected.size()) != expected) return false;
    text.remove_prefix(expected.size());
    size_t length = text.empty() || text[0] != '-' ? 0 : 1;
    const size_t digitsFrom = length;
    // Stops after 11 digits, enough for the test below to see that a number is too long.
    // 2147483647 has ten and passes; a lone minus sign has none and fails.
    while (length < text.size() && length - digitsFrom < 11 && text[length] >= '0' &&
           text[length] <= '9')
      ++length;
    if (length == digitsFrom || length - digitsFrom > 10) return false;
    ids[i] = Int32Of(text.substr(0, length));
    text.remove_prefix(length);
  }
  // Text left over after the fourth number makes the whole string fail.
  return text.empty();
}

}  // namespace

std::string BlobRetrievalString(int32_t TblID, int32_t AttrID, int32_t FieldID, int32_t SetID) {
  return KeyForm("AVB", TblID, AttrID, FieldID, SetID);
}

std::string LongTextRetrievalString(int32_t TblID, int32_t AttrID, int32_t FieldID,
                                    int32_t SetID) {
  return std::string(kLongTextPrefix) + KeyForm("AVC", TblID, AttrID, FieldID, SetID);
}

RAttributeValueRetrieval ParseRetrievalString(const std::string& Retrieval) {
  std::string_view text(Retrieval);
  RAttributeValueRetrieval value;
  value.Table = "AVB";
  if (text.substr(0, kLongTextPrefix.size()) == kLongTextPrefix) {
    text.remove_prefix(kLongTextPrefix.size());
    value.Table = "AVC";
  }
  int32_t ids[4] = {0, 0, 0, 0};
  if (!ReadKeyForm(text, value.Table, ids))
    throw ERefusedRetrieval("The retrieval string is not one of the attribute value forms");
  // The indexes follow the order of kColumns.
  value.TblID = ids[0];
  value.AttrID = ids[1];
  value.FieldID = ids[2];
  value.SetID = ids[3];
  return value;
}

// Value.Table becomes part of the SQL text, unlike the four numbers. ParseRetrievalString sets
// only AVB or AVC; a caller that fills the struct itself must keep to those.
std::string ReadAttributeValue(TQ3Database& DB, const RAttributeValueRetrieval& Value) {
  const std::string& t = Value.Table;
  std::unique_ptr<sql::Tq3SQL> object = DB.GetSQLObject();
  object->AddSQLTable(t);
  object->AddSQLField(t, t + "_VALUE");
  object->SetCondition(t + "_TBL_ID = " + sql::IntegerParamMacro(Value.TblID) + " and " + t + "_ATR_ID = " +
                       sql::IntegerParamMacro(Value.AttrID) + " and " + t + "_ACF_ID = " + sql::IntegerParamMacro(Value.FieldID) +
                       " and " + t + "_ATB_ID = " + sql::IntegerParamMacro(Value.SetID));
  const std::optional<core::Variant> value = FirstValueOf(DB, *object, true);
  // A missing row gives the same empty string as an empty value, so callers cannot tell them
  // apart.
  return value ? core::VarToStr(*value) : std::string();
}

}  // namespace kov::database
