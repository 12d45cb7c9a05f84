/*
 * Builds table and field names from a join path, the name and the alias a query gives. The simple
 * and the shortening strategy keep state between calls, so the order of calls decides which
 * selection gets the plain name or the lower number. The absolute strategy replaces only the
 * naming of a single field and inherits the table names and the numbering.
 */
#include "structsql/alias/alias_strategies.h"

#include "structsql/metadata/metadata_table.h"
#include "structsql/utils/fields_provider.h"

namespace kov::structsql {

namespace {

std::string Identifier(const std::string& pathText, const std::string& suffix) {
  return pathText.empty() ? suffix : pathText + "_" + suffix;
}

// An explicit alias equal to the field name counts as none.
bool HasOwnAlias(const std::string& AFieldName, const std::string& AFieldAlias) {
  return !AFieldAlias.empty() && AFieldAlias != AFieldName;
}

}  // namespace

// Begins at the root for a negative position and gives an empty text when the position lies past
// the end.
std::string PathText(const TPath& APath, int32_t AFrom) {
  std::string text;
  for (int32_t i = AFrom < 0 ? 0 : AFrom; i < APath.Length(); ++i) {
    const TMetadataTable* table = APath.GetPart(i);
    // A one-to-many link is named by the field on the joined table's own side.
    text = Identifier(text, table->LinkType() == schema::ltOneToMany ? table->JoinField2()
                                                                     : table->JoinField());
  }
  return text;
}

std::string AbsolutePathText(const TPath& APath) { return PathText(APath, 1); }

// The first RES stays "RES"; a second one reached through BKG_RES_ID becomes "BKG_RES_ID_RES".
std::string TSimpleAliasStrategy::GenerateTableAlias(const TPath& ACurrentPath) {
  const std::string& name = ACurrentPath.GetPart(ACurrentPath.Length() - 1)->TableName();
  std::string alias = name;
  if (fTablesUsed.count(name) != 0) alias = Identifier(AbsolutePathText(ACurrentPath), name);
  // Recorded under the alias, not the name, because aliases are what later tables must not repeat.
  fTablesUsed[alias] = name;
  return alias;
}

std::string TSimpleAliasStrategy::GenerateFieldAlias(const std::string& AFieldName,
                                                     const std::string& AFieldAlias,
                                                     const TPath&) {
  return AFieldAlias.empty() ? AFieldName : AFieldAlias;
}

std::string TSimpleAliasStrategy::GenerateFieldAlias(const std::string& AFieldName,
                                                     const std::string& AFieldAlias,
                                                     const TPath& ACurrentPath, core::TDateTime,
                                                     core::TDateTime) {
  // A virtual call: in the absolute strategy it yields the path-based name, to which the number
  // below is then added.
  std::string alias = GenerateFieldAlias(AFieldName, AFieldAlias, ACurrentPath);
  if (HasOwnAlias(AFieldName, AFieldAlias) || FFieldsProvider == nullptr ||
      ACurrentPath.Length() == 0) {
    return alias;
  }
  const std::string& table = ACurrentPath.GetPart(ACurrentPath.Length() - 1)->TableName();
  if (!FFieldsProvider->IsDateSensitive(table, AFieldName)) return alias;
  // Counts by field name alone, whatever the table or dates. Three selections of TOTAL give TOTAL,
  // TOTAL1 and TOTAL2, so each selection must ask only once.
  auto it = fDateFieldsCounter.find(AFieldName);
  if (it == fDateFieldsCounter.end()) {
    fDateFieldsCounter[AFieldName] = 1;
  } else {
    alias += std::to_string(it->second);
    ++it->second;
  }
  return alias;
}

std::string TAbsoluteAliasStrategy::GenerateFieldAlias(const std::string& AFieldName,
                                                       const std::string& AFieldAlias,
                                                       const TPath& ACurrentPath) {
  if (HasOwnAlias(AFieldName, AFieldAlias)) return AFieldAlias;
  // A field of the root table has no join path to show and keeps its name.
  if (ACurrentPath.Length() <= 1) return AFieldName;
  const std::string prefix = ACurrentPath.GetPart(ACurrentPath.Length() - 1)->TableName() + "_";
  std::string name = AFieldName;
  if (const size_t at = name.find(prefix); at != std::string::npos) name.erase(at, prefix.size());
  return Identifier(AbsolutePathText(ACurrentPath), name);
}

std::string TShortenerAliasStrategy::GenerateTableAlias(const TPath& ACurrentPath) {
  const TMetadataTable* table = ACurrentPath.GetPart(ACurrentPath.Length() - 1);
  // An alias of the table's own is returned without using up a number.
  if (table->GetAlias() != table->TableName()) return table->GetAlias();
  return "t" + std::to_string(fTableIndex++);
}

std::string TShortenerAliasStrategy::GenerateFieldAlias(const std::string& AFieldName,
                                                        const std::string& AFieldAlias,
                                                        const TPath&) {
  if (HasOwnAlias(AFieldName, AFieldAlias)) return AFieldAlias;
  // Each call takes a new number, so asking twice for one field gives two different names.
  return "f" + std::to_string(fFieldIndex++);
}

std::string TShortenerAliasStrategy::GenerateFieldAlias(const std::string& AFieldName,
                                                        const std::string& AFieldAlias,
                                                        const TPath& ACurrentPath, core::TDateTime,
                                                        core::TDateTime) {
  // The dates are not needed here, since the running number already separates repeated selections.
  return GenerateFieldAlias(AFieldName, AFieldAlias, ACurrentPath);
}

}  // namespace kov::structsql
