// The cache key of the skill structure: everything of the user that the
// visibility rule can depend on, so that users who may see different
// catalogues never share a cached copy.

#include <memory>
#include <string>
#include <vector>

#include "core/text/ascii_case.h"
#include "core/text/macro_expand.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "core/variant/variant.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "domain/skills/skill_structure.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/expressions/sql_assert.h"

namespace kov::domain {

namespace {

// "Ownline." followed by the argument, split at "." into trimmed names, a
// name in square brackets without them: a linked-field path on the user's
// own resource row.
core::TStringList OwnLinePath(const std::string& argument) {
  core::TStringList path;
  const std::string text = "Ownline." + argument;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    std::string part(core::Trim(text.substr(start, dot == std::string::npos ? dot : dot - start)));
    if (part.size() >= 2 && part.front() == '[' && part.back() == ']')
      part = part.substr(1, part.size() - 2);
    path.Add(part);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return path;
}

// The path as the dataset of the user's resource row reads it: without the
// leading "Ownline" and the row's own table ("RES") when the path names it.
std::unique_ptr<core::TStringList> OnUserRow(const core::TStringList& path) {
  auto rest = std::make_unique<core::TStringList>();
  int32_t first = 1;
  if (path.Count() > 2 && core::SameText(path[1], "RES")) first = 2;
  for (int32_t i = first; i < path.Count(); ++i) rest->Add(path[i]);
  return rest;
}

// The value at the path on the row the query stands on: a field of the row
// itself, or a linked field through the schema's links.
core::Variant RowValue(schema::TMoveToQuery& row, core::TStringList& path) {
  auto* ds = dynamic_cast<schema::TQ3DataSet*>(&row.GetDS());
  if (ds == nullptr) return core::Variant::Null();
  if (path.Count() == 1) {
    schema::TField* field = ds->FindField(path[0]);
    return field != nullptr ? field->AsVariant() : core::Variant::Null();
  }
  return ds->GetLinkedFieldValueAsVar(path);
}

// The user's own resource row is read once, for the first macro.
std::string ExpandOwnLineMacros(database::TQ3Database& session, std::string text) {
  std::unique_ptr<schema::TMoveToQuery> row;
  core::ExpandOutStringMacros(
      text, [](const std::string& name) { return core::SameText(name, "OWNLINE"); },
      [&](const std::string&, std::vector<std::string>& params) -> std::string {
        sql::SqlAssert(params.size() == 1, "Assertion failure");
        if (!row) {
          row = session.GetMoveToQuery("RES");
          if (row) row->MoveTo(session.GetResID());
        }
        if (!row) return std::string();
        const std::unique_ptr<core::TStringList> path = OnUserRow(OwnLinePath(params[0]));
        return core::VarToStr(RowValue(*row, *path));
      },
      "_");
  return text;
}

}  // namespace

std::string TSkillStructure::GetCacheKey(int32_t id) {
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr || id != -1) return std::string();
  std::string logic;
  if (!session->GetLogic("Skills.Visible", logic) || logic.empty()) return "1=1";
  // The rule runs over the user's own resource row and may read any of its
  // fields, not only those the macros name: the user's identity belongs to
  // the key.
  return ExpandOwnLineMacros(*session, logic) + "|USR=" + std::to_string(session->GetUserID()) +
         "|RES=" + std::to_string(session->GetResID());
}

}  // namespace kov::domain
