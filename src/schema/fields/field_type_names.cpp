/*
 * Gives the field type names as a table indexed by the type's ordinal, so "ftUnknown" is at 0 and
 * "ftSingle" at 51. The table is built on the first call and shared by later ones, so the returned
 * reference stays valid until static destruction.
 */
#include "schema/fields/field_type_names.h"

#include "core/field_type.h"

namespace kov::schema {

const std::vector<std::string>& FieldTypeNames() {
  static const std::vector<std::string> names = {
      "ftUnknown",      "ftString",      "ftSmallint", "ftInteger",       "ftWord",
      "ftBoolean",      "ftFloat",       "ftCurrency", "ftBCD",           "ftDate",
      "ftTime",         "ftDateTime",    "ftBytes",    "ftVarBytes",      "ftAutoInc",
      "ftBlob",         "ftMemo",        "ftGraphic",  "ftFmtMemo",       "ftParadoxOle",
      "ftDBaseOle",     "ftTypedBinary", "ftCursor",   "ftFixedChar",     "ftWideString",
      "ftLargeint",     "ftADT",         "ftArray",    "ftReference",     "ftDataSet",
      "ftOraBlob",      "ftOraClob",     "ftVariant",  "ftInterface",     "ftIDispatch",
      "ftGuid",         "ftTimeStamp",   "ftFMTBcd",   "ftFixedWideChar", "ftWideMemo",
      "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint",      "ftByte",
      "ftExtended",     "ftConnection",  "ftParams",   "ftStream",        "ftTimeStampOffset",
      "ftObject",       "ftSingle"};
  // Stops the build if the enum's ordinals shift before ftSingle; the list itself must be kept in
  // step by hand.
  static_assert(core::ftSingle == 51);
  return names;
}

}  // namespace kov::schema
