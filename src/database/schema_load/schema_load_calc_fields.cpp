// The last part of the schema load that works on single tables: every
// calculated field is checked through the session's generator (its texts
// expanded, what its SQL depends on found), each table's calculated fields
// are ordered and placed, and "_CFET" tables copy their base table's
// calculated fields.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/streamable.h"
#include "core/stream/stream.h"
#include "core/text/string_utils.h"
#include "database/scripts/db_calc_fields.h"
#include "database/schema_load/schema_load.h"
#include "database/session.h"
#include "platform/exception.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/data_layer_settings.h"
#include "sql/generator/generator.h"

namespace kov::database {

namespace {

// The stream version the calculated fields of a "_CFET" table are copied in.
constexpr int32_t kCopyStreamVersion = 129;
constexpr char kParameterNames[] =
    "_APARAMPARAM0,_APARAMPARAM1,_APARAMPARAM2,_APARAMPARAM3,_APARAMPARAM4,_APARAMPARAM5,"
    "_APARAMPARAM6,_APARAMPARAM7,_APARAMPARAM8,_APARAMPARAM9";

std::unique_ptr<sql::TQ3DBSQL> GeneratorOf(TQ3Database& session) {
  std::unique_ptr<sql::Tq3SQL> made = session.GetSQLObject();
  auto* generator = dynamic_cast<sql::TQ3DBSQL*>(made.get());
  if (!generator) return nullptr;
  made.release();
  return std::unique_ptr<sql::TQ3DBSQL>(generator);
}

bool ContainsOutsideQuotes(const std::string& text, const char* mark) {
  return core::StrIgnorePos(std::string_view(mark), std::string_view(text), false, u'\'') > 0;
}

// The session's table views as the check last built them: the generator
// reads a calculated field through its table's view, which holds the field
// as it was when the view was made. The views are rebuilt only after the
// check has changed something a view holds, so that an unchanged table is
// not viewed afresh for each of its fields.
class CheckedViews {
 public:
  explicit CheckedViews(TQ3Database& session) : session_(session) {}
  // Something a view holds has changed since the views were built.
  void Changed() { stale_ = true; }
  // The views, rebuilt when the check changed anything since they were.
  TQ3Database& Current() {
    if (stale_) session_.ForgetTableViews();
    stale_ = false;
    return session_;
  }

 private:
  TQ3Database& session_;
  bool stale_ = true;
};

// A text that reads the report dates makes the field date-sensitive; one
// that reads parameters (ParameterMark) gives it parameters.
void NoteDependencies(schema::TTableFunctionFieldInfo& field, const std::string& text,
                      const char* parameterMark, CheckedViews& views) {
  if (!field.DateSensitive() &&
      (ContainsOutsideQuotes(text, "#START") || ContainsOutsideQuotes(text, "#END"))) {
    field.SetDateSensitive(true);
    views.Changed();
  }
  if (!field.HasParameters() && ContainsOutsideQuotes(text, parameterMark)) {
    field.SetHasParameters(true);
    views.Changed();
  }
}

// While a field's own texts are expanded, own-line references and stored
// functions stay unexpanded; both switches are off again afterwards.
class ExaminingScope {
 public:
  explicit ExaminingScope(sql::TQ3DBSQL& generator) : generator_(generator) {
    generator_.fIgnoreOwnline = true;
    generator_.fNoStoredFunctions = true;
  }
  ~ExaminingScope() {
    generator_.fIgnoreOwnline = false;
    generator_.fNoStoredFunctions = false;
  }
  ExaminingScope(const ExaminingScope&) = delete;
  ExaminingScope& operator=(const ExaminingScope&) = delete;

 private:
  sql::TQ3DBSQL& generator_;
};

// The generator's expansion of the text, tried twice: a second failure
// reaches the caller.
std::string Expanded(sql::TQ3DBSQL& generator, const std::string& text) {
  std::string out = text;
  try {
    generator.ExpandOutIndependantSQL(out);
  } catch (const kov::Exception&) {
    out = text;
    generator.ExpandOutIndependantSQL(out);
  }
  return out;
}

std::string SubQueryOf(CheckedViews& views, sql::TQ3DBSQL& generator, schema::TTableInfo& table,
                       schema::TTableFunctionFieldInfo& field, const std::string& parameters) {
  // The generator must see the field as it is now.
  TQ3Database& session = views.Current();
  bool hasTotals = false;
  const sql::SqlCalcField* found = nullptr;
  return generator.GetSubQueryForFnField(session.GetTableInfo(table.TableName()), "Tbl",
                                         field.FieldName(), hasTotals, found, false, parameters,
                                         true);
}

void CheckField(TQ3Database& session, CheckedViews& views, schema::TTableInfo& table,
                schema::TTableFunctionFieldInfo& field) {
  std::unique_ptr<sql::TQ3DBSQL> generator = GeneratorOf(session);
  const bool storedFunctions = session.UseDBCalcFields();
  views.Current();
  {
    const ExaminingScope examining(*generator);
    const std::string calc = Expanded(*generator, field.GetCalc());
    NoteDependencies(field, calc, "#PARAM", views);
    if (!storedFunctions && calc != field.GetCalc()) {
      field.SetCalc(calc);
      views.Changed();
    }
    const std::string condition = Expanded(*generator, field.GetCondition());
    NoteDependencies(field, condition, "#PARAM", views);
    if (!storedFunctions && condition != field.GetCondition()) {
      field.SetCondition(condition);
      views.Changed();
    }
  }
  std::string subQuery = SubQueryOf(views, *generator, table, field, kParameterNames);
  generator->ExpandOutIndependantSQL(subQuery);
  NoteDependencies(field, subQuery, "_APARAM", views);
}

std::vector<schema::TTableFunctionFieldInfo*> CalculatedFields(schema::TTableInfo& table) {
  std::vector<schema::TTableFunctionFieldInfo*> fields;
  for (int32_t i = 0; i < table.FunctionFieldsList().Count(); ++i)
    if (schema::TTableFunctionFieldInfo* field = table.FunctionField(i)) fields.push_back(field);
  return fields;
}

void PlaceUnplacedFields(schema::TTableInfo& table) {
  const auto place = [&table](schema::TFieldInfo& field) {
    if (field.Position() != -1) return;
    field.SetPosition(table.NextPos());
    table.SetNextPos(table.NextPos() + 1);
  };
  for (int32_t i = 0; i < table.FieldCount(); ++i) {
    schema::TTableFieldInfo* field = table.Field(i);
    if (!field) continue;
    field->SetFieldNumber(i);
    place(*field);
  }
  for (schema::TTableFunctionFieldInfo* field : CalculatedFields(table)) place(*field);
}

void CheckTable(TQ3Database& session, CheckedViews& views, schema::TTableInfo& table,
                bool withGenerator) {
  if (withGenerator) {
    for (schema::TTableFunctionFieldInfo* field : CalculatedFields(table)) {
      try {
        CheckField(session, views, table, *field);
      } catch (const kov::Exception&) {
        // the field keeps what its check found before the failure
      }
    }
  }
  std::vector<schema::TFieldInfo*>& items = table.FunctionFieldsList().Items();
  std::stable_sort(items.begin(), items.end(), [](schema::TFieldInfo* a, schema::TFieldInfo* b) {
    return TQ3Database::CompareFNFields(static_cast<schema::TTableFunctionFieldInfo&>(*a),
                                        static_cast<schema::TTableFunctionFieldInfo&>(*b)) < 0;
  });
  PlaceUnplacedFields(table);
  // Order and positions changed: the views are made again for what follows.
  views.Changed();
  if (!withGenerator) return;
  for (schema::TTableFunctionFieldInfo* field : CalculatedFields(table)) {
    try {
      std::unique_ptr<sql::TQ3DBSQL> generator = GeneratorOf(session);
      NoteDependencies(*field, SubQueryOf(views, *generator, table, *field, std::string()),
                       "#PARAM", views);
    } catch (const kov::Exception&) {
      // as above
    }
  }
}

}  // namespace

void CheckCalculatedFields(TQ3Database& Session, schema::TTableStructure& Structure) {
  const bool withGenerator = GeneratorOf(Session) != nullptr;
  CheckedViews views(Session);
  for (int32_t i = Structure.Count() - 1; i >= 0; --i)
    if (schema::TTableInfo* table = Structure.GetTable(i))
      CheckTable(Session, views, *table, withGenerator);
  Session.ForgetTableViews();
}

void CopyCFETCalculatedFields(TQ3Database& Session, schema::TTableStructure& Structure) {
  for (int32_t i = 0; i < Structure.Count(); ++i) {
    schema::TTableInfo* table = Structure.GetTable(i);
    if (!table) continue;
    const std::string& name = table->TableName();
    if (name.find("_CFET") == std::string::npos) continue;
    schema::TTableInfo* base =
        Structure.GetTable(Structure.IndexOf(name.substr(0, name.size() - 5)));
    if (!base) continue;

    core::TMemoryStream stream;
    stream.SetStructureVersion(kCopyStreamVersion);
    std::vector<core::TStreamableObject*> fields;
    for (schema::TTableFunctionFieldInfo* field : CalculatedFields(*base)) fields.push_back(field);
    core::ListToStream(stream, fields);
    stream.SetPosition(0);
    std::vector<std::unique_ptr<core::TStreamableObject>> copies;
    core::StreamToList(stream, copies, core::StreamableClassOf<schema::TTableFunctionFieldInfo>());
    for (std::unique_ptr<core::TStreamableObject>& copy : copies)
      table->AddFunctionField(std::unique_ptr<schema::TTableFunctionFieldInfo>(
          static_cast<schema::TTableFunctionFieldInfo*>(copy.release())));
    Session.ForgetTableViews();
    if (Session.UseDBCalcFields())
      Session.DBCalcFields().ProcessDBCalcFields(*table, sql::CreateStoredFns(), TScriptOutFn());
  }
}

}  // namespace kov::database
