// Own-line sub-queries: values reached from the user's own resource, user
// record or originating resource along a path of links; the history-field
// sub-query; and the calculated field behind a field of the SQL object.

#include <memory>

#include "core/db/dataset.h"
#include "core/text/sql_text.h"
#include "sql/database.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_view.h"
#include "sql/param_macro.h"
#include "sql/query.h"

namespace kov::sql {

namespace {

// Any start other than USR or ORIGINATOR, compared without regard to case, falls back to the
// user's resource.
int32_t StartID(TQ3Database& db, const std::string& start) {
  if (SameText(start, "USR")) return db.GetUserID();
  if (SameText(start, "ORIGINATOR")) return db.GetOriginatorID();
  return db.GetResID();
}

std::string Join(const std::vector<std::string>& chain) {
  std::string out;
  for (const std::string& e : chain) out += (out.empty() ? "" : ".") + e;
  return out;
}

}  // namespace

std::string TQ3DBSQL::GetOwnlineParameterString(const std::string& tbl) {
  // Without a session the macro is built for ID 0.
  const int32_t id = fDB ? StartID(*fDB, tbl) : 0;
  return IntegerParamMacro(id);
}

// Turns a path into one bracketed select. The first element fixes the starting row, the middle
// ones each may join a further table, and the last is the column read. If RES_LOC links RES to
// LOC_ID of LOC, the path RES, LOC, LOC_DESCR for resource 5 selects LOC_DESCR from RES R1 and LOC
// T1 where R1.RES_ID = 5 and R1.RES_LOC = T1.LOC_ID.
std::string TQ3DBSQL::GetOwnlineSubQueryFn(TQ3Database& Database,
                                           const std::vector<std::string>& Chain, bool UseIDParam) {
  if (Chain.empty()) return std::string();
  auto idString = [&](const std::string& start) {
    return UseIDParam ? GetOwnlineParameterString(start) : std::to_string(StartID(Database, start));
  };
  // A single element needs no query: ApplicationName becomes a quoted literal, anything else is
  // passed back as written.
  if (Chain.size() == 1) {
    if (SameText(Chain[0], "ApplicationName"))
      return core::QuotedStr(Database.GetApplicationName());
    return Chain[0];
  }
  struct Start {
    const char* name;
    const char* idField;
    const char* from;
    const char* where;
    const char* table;
    const char* prefix;
  };
  static const Start kStarts[] = {
      {"RES", "RES_ID", "RES R1", "R1.RES_ID = ", "RES", "R1."},
      {"ORIGINATOR", "RES_ID", "RES ORIG1", "ORIG1.RES_ID = ", "RES", "ORIG1."},
      {"USR", "USR_ID", "USR U1", "U1.USR_ID = ", "USR", "U1."}};
  const Start* start = nullptr;
  for (const Start& s : kStarts)
    if (SameText(Chain[0], s.name)) start = &s;
  if (!start)
    throw Exception("The own-line path " + Join(Chain) +
                    " does not start at RES, ORIGINATOR or USR");
  // The ID of the starting row is already known, so it is answered directly without a select.
  if (SameText(Chain[1], start->idField)) return idString(Chain[0]);
  std::string from = start->from;
  std::string where = start->where + idString(Chain[0]);
  const TTableInfo* current = Database.GetTableInfo(start->table);
  std::string prefix = start->prefix;

  // The bound leaves out the last element, which is the column to select; a path of two elements
  // never enters the loop. The position p numbers the aliases T and Hst, which keeps them distinct
  // when a path visits the same table twice.
  for (size_t p = 1; p + 2 <= Chain.size() && current; ++p) {
    const std::string& element = Chain[p];
    const std::string pn = std::to_string(p);
    for (int32_t f = 0; f < current->FieldCount(); ++f) {
      const SqlSchemaField& field = current->FieldAt(f);
      // Fields are tried in schema order, and within one field a link is tried before the
      // multi-value case. A link matches by its table code or by its own name.
      const SqlFieldLink* link = nullptr;
      for (const SqlFieldLink& l : field.Links)
        if (SameText(l.TableCode, element) || SameText(l.LinkName, element)) {
          link = &l;
          break;
        }
      if (link) {
        where += " and " + prefix + field.Name + " = ";
        // An unknown table leaves current null, which ends the walk and leads to the exception
        // after the loop; the text built so far is then dropped.
        current = Database.GetTableInfo(link->TableCode);
        from += ", " + (current ? current->TableName() : link->TableCode) + " T" + pn + " ";
        prefix = "T" + pn + ".";
        where += prefix + link->FieldName + " ";
        break;
      }
      // A multi-value field is reached through its link table, restricted to rows valid today; a
      // Null end counts as today and so passes. With table RES, link table RESTEAM and value table
      // TEAM at position 1, R1.RES_ID is matched to Hst1.RESTEAM_RES_ID and Hst1.RESTEAM_TEAM_ID
      // to T1.TEAM_ID. The _NOWDATE and _NULLVAL calls are macros, so the text must be expanded
      // before it is run.
      if (SameText(field.Name, element) && field.IsMultiValue()) {
        const std::string& L = field.MultiValueLinkTable;
        const std::string& V = field.MultiValueTable;
        const std::string table = current->TableName();
        const std::string hst = "Hst" + pn + ".";
        from += ", " + L + " Hst" + pn + "," + V + " T" + pn;
        where += " and (" + prefix + table + "_ID = " + hst + L + "_" + table + "_ID and " + hst +
                 L + "_" + V + "_ID = T" + pn + "." + V + "_ID and " + hst + L +
                 "_START <= _NOWDATE() and _NULLVAL(" + hst + L +
                 "_END, _NOWDATE()) >= _NOWDATE() ) ";
        current = Database.GetTableInfo(V);
        prefix = "T" + pn + ".";
        break;
      }
    }
  }
  if (!current)
    throw Exception("The own-line path " + Join(Chain) +
                    " leads to a table the schema does not know");
  const std::string& last = Chain.back();
  // A calculated field has no column to select, so it is written as an _fn macro for later
  // expansion. The macro takes the alias without its dot: "T1." becomes T1.
  if (current->GetFunctionFieldInfo(last))
    return "(Select _fn(" + last + ", " + current->TableName() + ", " +
           prefix.substr(0, prefix.size() - 1) + ") from " + from + " where " + where + ")";
  return "(Select " + last + " from " + from + " where " + where + ")";
}

namespace {

// A bracketed sub-query as a statement of its own: without the brackets
// that make it an expression, which not every database takes around a
// statement.
std::string AsStatement(const std::string& subQuery) {
  const size_t first = subQuery.find_first_not_of(' ');
  const size_t last = subQuery.find_last_not_of(' ');
  if (first == std::string::npos || subQuery[first] != '(' || subQuery[last] != ')')
    return subQuery;
  // The outer brackets may go only if the first one closes at the very end, so depth is tracked
  // across the text. Brackets inside string literals are not counted, and a doubled quote flips
  // the flag twice, leaving it unchanged.
  int32_t depth = 0;
  bool quoted = false;
  for (size_t i = first; i <= last; ++i) {
    const char c = subQuery[i];
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0 && i != last) return subQuery;  // "(a) op (b)"
  }
  return subQuery.substr(first + 1, last - first - 1);
}

}  // namespace

// Runs the path's sub-query at once and answers its first value as literal text, ready to be
// placed in another statement.
std::string TQ3DBSQL::GetOwnlineSubQueryFnResult(TQ3Database& Database,
                                                 const std::vector<std::string>& Chain) {
  // The ID is written as a plain number here, because the text runs in a query of its own on which
  // no parameters are set.
  const std::string subQuery = AsStatement(GetOwnlineSubQueryFn(Database, Chain, false));
  std::unique_ptr<Tq3Query> query = Database.GetQuery();
  const TQueryReturn release{query};
  query->Close();
  query->SQL().Clear();
  std::string text = subQuery;
  // The sub-query can still hold macros, which the database would not understand.
  ExpandOutIndependantSQL(text);
  query->SQL().Add(text);
  query->Open();
  core::TDataSet& ds = query->DS();
  // No row and a Null value give the same answer, the SQL word null.
  if (ds.Eof()) return "null";
  // Literals are written by the session's own dialect object rather than by this generator.
  Tq3SQL& flavour = Database.SQLFlavour();
  const core::Variant value = ds.FieldValue(0);
  if (value.IsNull() || value.IsEmpty()) return "null";
  switch (ds.FieldDataType(0)) {
    case core::ftBoolean:
      return flavour.SQLBooleanFieldValue(value.AsBoolean());
    case core::ftFloat:
    case core::ftCurrency:
    case core::ftBCD:
    case core::ftFMTBcd:
    case core::ftExtended:
    case core::ftSingle:
      return flavour.SQLFloatValue(value.AsDouble());
    case core::ftDate:
      return flavour.SQLDate(value.AsDate());
    case core::ftDateTime:
    case core::ftTimeStamp:
      return flavour.SQLDateTime(value.AsDate());
    case core::ftSmallint:
    case core::ftInteger:
    case core::ftWord:
    case core::ftAutoInc:
    case core::ftLargeint:
    case core::ftLongWord:
    case core::ftShortint:
    case core::ftByte:
      return std::to_string(value.AsInt64());
    default:
      // Texts, large objects and every other kind are written as string
      // literals: the value comes from the database and must never become
      // SQL of its own.
      return flavour.SQLString(value.AsString());
  }
}

// Reads the value of a multi-value field as it stood on Date, as an expression tied to the outer
// row through TblAlias. Min reduces overlapping periods to a single value, the lowest ID or
// description, and gives Null when none applies. Both ends of a period are inclusive and a Null
// end is open. Date is pasted in twice, so it must already be valid SQL text.
std::string TQ3DBSQL::GetHistoryFieldSubQuery(TQ3Database&, const std::string& FldName,
                                              const TTableInfo* Tbl, const std::string& TblAlias,
                                              const std::string& Date, bool ReturnDescr) {
  // A missing table and an unknown field both end up as a null field, so one test covers them and
  // the ordinary fields.
  const SqlSchemaField* field = Tbl ? Tbl->FindField(FldName) : nullptr;
  if (!field || !field->IsMultiValue())
    throw Exception("The field " + FldName + " is not a history field of the table " +
                    (Tbl ? Tbl->TableName() : std::string("(unknown)")));
  const std::string& V = field->MultiValueTable;
  const std::string& L = field->MultiValueLinkTable;
  const std::string id = Tbl->IDFieldName();
  return "(Select Min(" + V + (ReturnDescr ? "_DESCR" : "_ID") + ")" + " from " + V + ", " + L +
         " where " + L + "_" + V + "_ID = " + V + "_ID" + " AND " + L + "_" + id + " = " +
         TblAlias + "." + id + " AND " + L + "_START <= " + Date + " AND (" + L +
         "_END >= " + Date + " OR " + L + "_END is Null)" + ")";
}

const TTableFunctionFieldInfo* TQ3DBSQL::GetFunctionFieldInfoForField(int32_t FieldNo) {
  // The range is checked before the cast, which would otherwise wrap a negative or large number
  // onto some other field.
  if (FieldNo < 0 || FieldNo >= FieldCount()) return nullptr;
  const TSQLField f = GetField(static_cast<uint16_t>(FieldNo));
  if (!StartsWithNoCase(f.Field, "Q3Calcfn_")) return nullptr;
  // The prefix has nine characters: Q3Calcfn_AGE gives AGE.
  const std::string name = f.Field.substr(9);
  for (uint16_t i = 0; i < TableCount(); ++i) {
    const TSQLTable t = GetTable(i);
    // A table with an alias is matched by that alias alone; its name counts only when the alias is
    // empty.
    const bool match = t.Alias.empty() ? UpperText(t.Name) == UpperText(f.Table)
                                       : UpperText(t.Alias) == UpperText(f.Table);
    if (!match) continue;
    const TTableInfo* info = fDB ? fDB->GetTableInfo(t.Name) : nullptr;
    // The first matching table decides, even when its schema entry is unknown; later tables are
    // not tried.
    return info ? info->GetFunctionFieldInfo(name) : nullptr;
  }
  return nullptr;
}

}  // namespace kov::sql
