// The resource search of a saved search's selection.

#include "bookingdata/resource_search/resource_search.h"

#include <array>
#include <cstdint>
#include <exception>
#include <string>

#include "bookingdata/read_support/booking_query.h"
#include "core/text/sql_text.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "database/session.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/selection/esc_condition.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "server/settings/server_globals.h"
#include "sql/expressions/invariant_text.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

namespace {

// Passed to SetMaxRows. The result carries no sign that rows were cut, so a list of exactly 101
// may be incomplete.
constexpr int32_t kMaxResources = 101;
// Used in two ways: with the calculated-field prefix it names the field to evaluate, and with an
// index added it is the column's alias.
constexpr const char* kMatrixSkillField = "subIndustrySubSpecialtysearch";

// Selects a RES column the user may read under its own name, a calculated
// one as "Q3Calcfn_" + name, unless a column of that name is there; names
// RES does not know, or the user may not read, add nothing.
void AddResColumn(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql, const std::string& AName) {
  schema::TFieldInfo* field = read_support::ReadableField(AGateway, "RES", AName);
  if (field == nullptr) return;
  // From here on the field's own name is used, not the caller's spelling, so that the duplicate
  // check and the alias agree.
  const std::string& name = field->FieldName();
  // The settings' search fields and the escalation entries may name the same column, or one that
  // is selected anyway such as RES_DESCR; a second copy is skipped.
  if (gateway::IsFieldAdded(ASql, name)) return;
  if (dynamic_cast<schema::TTableFunctionFieldInfo*>(field) != nullptr)
    ASql.AddSQLField("RES", gateway::kCalcPrefix + name, name);
  else
    ASql.AddSQLField("RES", name, name);
}

// An industry-and-specialisation skill compares its score with a value:
// the operator one of the comparisons, the value a number or a bound text.
std::string MatrixComparison(const gateway::RZQXSklParams& AParams) {
  // The operator becomes part of the SQL text, so after trimming it must equal one of these
  // entries, ignoring case; anything else raises.
  static constexpr std::array<const char*, 8> kComparisons = {"=",  "<>", "<",    ">",
                                                              "<=", ">=", "Like", "!="};
  const std::string oper(core::Trim(AParams.SklOper));
  bool known = false;
  for (const char* comparison : kComparisons) known = known || core::SameText(oper, comparison);
  if (!known) throw Exception("The skill search operator \"" + oper + "\" is not a comparison");
  const std::string value(core::Trim(AParams.SklValue));
  // A number is written as it stands, other text is quoted and bound: ">=" with "3" gives ">= 3",
  // and "Like" with "A%" gives "Like _PRM('A%', s)".
  if (sql::IsInvariantNumber(value)) return oper + " " + value;
  return oper + " _PRM(" + core::QuotedStr(value) + ", s)";
}

// Brackets both sides so that an OR in either stays inside it: "a OR b" and "c" give "(a OR b) AND
// (c)". AMore must not be empty, or the result would end in an empty pair of brackets; the caller
// checks this first.
std::string JoinedAnd(const std::string& ACondition, const std::string& AMore) {
  if (ACondition.empty()) return AMore;
  return "(" + ACondition + ") AND (" + AMore + ")";
}

}  // namespace

// Gathers columns, sort fields and conditions in one SQL object and runs it once. The condition
// starts as SearchString and grows in order by the matrix skills, the escalation entries and the
// is-searchable test, with the earlier part bracketed at every joining step.
std::vector<std::unique_ptr<gateway::TResourceData>> GetResources(
    gateway::TGetDbData& AGateway, const gateway::TSelectionFields& ASelFields,
    const std::vector<gateway::TEscData>& AEscFields) {
  std::vector<std::unique_ptr<gateway::TResourceData>> resources;
  // Tested before a session is required, so a gateway that is not connected gives an empty list.
  if (!AGateway.Connected()) return resources;
  database::TQ3Database& session = read_support::RequireSession(AGateway);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  try {
    std::string condition = ASelFields.SearchString;
    object->AddSQLTable("RES", "RES");
    // The id and name are selected whatever the settings say, because the reading loop below fills
    // each record from them.
    object->AddSQLField("RES", "RES_ID", "RES_ID");
    object->AddSQLField("RES", "RES_DESCR", "RES_DESCR");
    // Without server settings the search still runs, only without their extra columns.
    if (const server::TKovServerGlobals* globals = server::ServerGlobals())
      for (const auto& field : globals->FSearchResFields)
        AddResColumn(AGateway, *object, field.FieldName);
    object->SetStartDate(ASelFields.StartDate);
    object->SetEndDate(ASelFields.EndDate);
    for (int32_t i = 0; i < ASelFields.SklFields.Count(); ++i) {
      // The index keeps the aliases apart (Field0, Field1 and so on), and the sort below refers to
      // the column by this alias.
      const std::string alias = "Field" + std::to_string(i);
      object->AddSQLField("RES", ASelFields.SklFields[i], alias);
      // The object attached to the list entry carries the sort direction: "<" ascending, ">"
      // descending. An entry with no marker, or another one, is selected but not sorted by.
      const auto marker = ASelFields.SklFields.ObjectAs<gateway::TStringObj>(i);
      if (marker != nullptr && marker->Value == "<") object->AddSQLSortField("", alias, core::q3oAsc);
      if (marker != nullptr && marker->Value == ">") object->AddSQLSortField("", alias, core::q3oDesc);
    }
    const std::vector<gateway::RZQXSklParams>& matrix = ASelFields.SklParams();
    for (size_t i = 0; i < matrix.size(); ++i) {
      const gateway::RZQXSklParams& p = matrix[i];
      const std::string alias = kMatrixSkillField + std::to_string(i);
      // Every skill gets a calculated column of its own, as its ids are parameters of that column.
      // They travel as one comma-separated text, so their order carries the meaning and must stay
      // as it is.
      object->AddSQLField("RES", gateway::kCalcPrefix + std::string(kMatrixSkillField), alias,
                          ASelFields.StartDate, ASelFields.EndDate,
                          std::to_string(p.SklSpecID) + "," + std::to_string(p.SklSubSpecID) + "," +
                              std::to_string(p.SklSubSubSpecID) + "," +
                              std::to_string(p.SklIndID) + "," + std::to_string(p.SklSubIndID));
      // For the first skill with ">=" and "3" the piece reads
      // "(#FNFLD(subIndustrySubSpecialtysearch0) >= 3)". The pieces are joined by AND, so a
      // resource must meet them all.
      const std::string piece = "(#FNFLD(" + alias + ") " + MatrixComparison(p) + ")";
      condition = condition.empty() ? piece : "(" + condition + ") AND " + piece;
    }
    // Text of blanks alone counts as no document search; otherwise the text is passed on
    // untrimmed.
    if (!core::Trim(ASelFields.BlobString).empty()) {
      // The document search's text goes to the server's table function as
      // its parameter, which binds it: it is never SQL text.
      object->AddSQLTable("RESBLOBSEARCH", "RESBLOBSEARCH", false, "", true);
      object->SetFunctionParametersString(core::QuotedStr(ASelFields.BlobString));
      object->AddSQLField("RESBLOBSEARCH", "ContainsScore", "ContainsScore");
      // The inner join limits the result to resources that the document search returned.
      object->AddSQLJoin("RES", "RES_ID", "RESBLOBSEARCH", "RESOURCEID", sql::sjInner);
      // Added after the skill columns' sort fields, so the score orders only what those leave
      // equal.
      object->AddSQLSortField("RESBLOBSEARCH", "ContainsScore", core::q3oDesc);
    }
    for (const gateway::TEscData& entry : AEscFields) {
      // An entry outside the skills adds its column here, so that its value comes back with the
      // resource; its condition comes from GetEscCondition below.
      if (!entry.IsSkl) {
        AddResColumn(AGateway, *object, entry.FLookup);
        continue;
      }
      // A skills-document entry's condition reads a document search of its
      // own, which this search has no place for.
      const std::string value =
          entry.FValue.IsNull() || entry.FValue.IsEmpty() ? std::string() : entry.FValue.AsString();
      // "[All]" and blank values restrict nothing and are let through. Any other value raises an
      // error, since ignoring it would return resources the entry was meant to exclude.
      if (value != "[All]" && !core::Trim(value).empty())
        throw Exception("The resource search cannot search the skills documents by the field " +
                        entry.FName);
    }
    const std::string escalation = gateway::GetEscCondition(AGateway, AEscFields, true);
    if (!escalation.empty()) condition = JoinedAnd(condition, escalation);
    // The search condition is bracketed, so that an OR in it cannot reach
    // past the is-searchable condition.
    const std::string searchable =
        AGateway.GetIsSelectableCond("RES", gateway::GetCalcFieldName("IsSearchable"));
    // Either part may be empty, and an empty pair of brackets would not be valid SQL, so the two
    // are joined only when both have text.
    if (searchable.empty())
      object->SetCondition(condition);
    else
      object->SetCondition(condition.empty() ? searchable
                                             : "(" + searchable + ") AND (" + condition + ")");
    object->SetMaxRows(kMaxResources);
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
    for (ds.First(); !ds.Eof(); ds.Next()) {
      auto resource = std::make_unique<gateway::TResourceData>();
      resource->ID = ds.FieldByName("RES_ID").AsInteger();
      resource->Name = ds.FieldByName("RES_DESCR").AsString();
      AGateway.SetKovDataFromDS(*resource, ds, "RES");
      resources.push_back(std::move(resource));
    }
  } catch (const std::exception& e) {
    // The raise below does not return, so the release after the try block is reached only on
    // success and the query is given back once on either path.
    sql::Tq3Query::FreeToCache(std::move(query));
    gateway::RaiseWithExpMessage(e);
  }
  sql::Tq3Query::FreeToCache(std::move(query));
  return resources;
}

}  // namespace kov::bookingdata
