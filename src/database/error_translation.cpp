/*
 * Turns a raw database error text into the wording stored for it in table ETT, and answers the raw
 * text unchanged when there is none.
 */
#include "database/error_translation.h"

#include <memory>

#include "core/text/string_utils.h"
#include "database/code_values.h"
#include "database/schema_load/schema_lookup.h"
#include "sql/database.h"
#include "sql/sql_object.h"

namespace kov::database {

std::string TSQLErrorTranslator::TranslateSQLException(sql::TQ3Database& DB,
                                                       const schema::TTableStructure* Structure,
                                                       const std::string& RawExcept) {
  // The lookup runs a query on the same session; should its failure come back here for
  // translation, the flag answers with the raw text instead of starting another lookup.
  if (fTranslating || !TableExists(Structure, "ETT")) return RawExcept;
  fTranslating = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{fTranslating};

  const std::unique_ptr<sql::Tq3SQL> sqlObject = DB.GetSQLObject();
  sqlObject->AddSQLTable("ETT", "ETT");
  sqlObject->AddSQLField("ETT", "ETT_TRANSLATION");
  sqlObject->SetCondition(
      "ETT_ERROR = " + sqlObject->SQLString(std::string(core::Trim(RawExcept))) + " ");
  const std::optional<core::Variant> value = FirstValueOf(DB, *sqlObject);
  if (!value) return RawExcept;
  std::string translation = core::VarToStr(*value);
  sqlObject->ExpandOutIndependantSQL(translation);
  return translation;
}

}  // namespace kov::database
