/*
 * Turns the lines of a TSearchFav into the text of a fitness expression, a sum of terms that each
 * start with the line's importance. Field lines become terms on the resource table's columns,
 * skill lines become terms on attribute columns or industry function calls, and GetFitnessParam
 * adds the two sums. Skill lines on document fields stay out of the sum and form a separate AND
 * condition, handed back through ABlobString. The TRoleSelections methods supply the table, the
 * attributes and the set id to the free functions and keep that condition in FBlobString.
 */
#include "webctl/selections/role_selections.h"

#include <exception>
#include <string>

#include "core/text/ascii_case.h"
#include "core/text/text_utils.h"
#include "core/variant/variant.h"
#include "database/attributes/attribute_view.h"
#include "gateway/get_db_data.h"
#include "gateway/kvp_types.h"
#include "gateway/models/search_fav.h"
#include "gateway/selection/kvp_sel_utils.h"
#include "gateway/text_numbers.h"
#include "platform/exception.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"
#include "server/logon/user_session.h"
#include "server/settings/server_globals.h"

namespace kov::webctl {
namespace {

// Skill lines of these types go to the blob condition instead of the sum.
bool FitnessIsDocument(core::TFieldType AType) {
  return AType == core::ftBlob || AType == core::ftMemo || AType == core::ftOraBlob;
}

// For column AGE, operator = and operand 5 the text is what GetImportance returns, followed by
// ([AGE],=,5).
std::string Term(const std::string& AImportance, const std::string& AColumn, const std::string& AOper,
                 const std::string& AOperand) {
  return gateway::GetImportance(AImportance) + "([" + AColumn + "]," + AOper + "," + AOperand + ")";
}

void Join(std::string& AResult, const std::string& ASeparator, const std::string& ATerm) {
  AResult += (AResult.empty() ? "" : ASeparator) + ATerm;
}

// The name of the resource table's attribute set of that id (the last
// such); empty when none has it.
std::string SetName(const schema::TTableInfo* ATable, int32_t ASetID) {
  // A null table fails the loop condition at once and gives the empty name.
  std::string name;
  for (int32_t i = 0; ATable != nullptr && i < ATable->GetAttributeSetCount(); ++i) {
    const schema::RAttributeSet set = ATable->GetAttributeSet(i);
    if (set.ID == ASetID) name = set.Name;
  }
  return name;
}

// The value a user gave an industry line, as an operand: a whole number
// as written, any other text as a quoted parameter.
std::string IndustryOperand(const std::string& AValue) {
  std::string oper = gateway::OPER_EQUALS;
  int32_t number = 0;
  const bool whole = gateway::TryTextToInt32(AValue, number);
  // The variant holds the text in both cases; only the field type differs, so 12 is built as an
  // integer and 12a as a string.
  return gateway::BuildSelection(oper, core::Variant(AValue), whole ? core::ftInteger : core::ftString, false);
}

struct TRoleSelGateway {
  server::TUserGatewayUse use;
  gateway::TGetDbData* db = nullptr;
  // Throws when there is no user session, no gateway or one of another type, so db is never null
  // afterwards. The use is stored next to db so that it is held for as long as the pointer is
  // needed.
  TRoleSelGateway() {
    if (server::TIWUserSession* session = server::UserSession()) use = session->GetDbData();
    db = use ? dynamic_cast<gateway::TGetDbData*>(use.gateway) : nullptr;
    if (db == nullptr) throw Exception("The request's session is not logged on");
  }
};

}  // namespace

std::string GetSklFitness(gateway::TSearchFav& ASearchFav, const schema::TTableInfo* AResTable,
                          const database::TAttributeCollection& AAttrs, int32_t ASetID,
                          std::string& ABlobString) {
  ABlobString.clear();
  std::string result;
  const std::string setName = SetName(AResTable, ASetID);
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  const bool zqx = globals != nullptr && globals->FZQXMode;
  // The lines are taken by non-const reference because SetIndSpecData works on the line itself,
  // which is why ASearchFav is not const here.
  for (gateway::TSearchSkillData& line : ASearchFav.FSkillLineData) {
    std::string oper = gateway::GetOperAsStr(line.FOperator);
    std::string columnField = line.FFieldName;
    database::RAttr attr;
    if (zqx && line.FIndData && line.FIndSklAttrID > 0 && line.FIndSklFieldID > 0) {
      const bool wanted = globals->FSklWantedCol == ASetID;
      const std::string function = wanted ? "subIndustrySubSpecialtysearchWanted" : "subIndustrySubSpecialtysearch";
      // IndustryOperand builds its operand for equals, so a "contains" line has to carry the same
      // operator in its term.
      if (oper == gateway::OPER_CONTAINS) oper = gateway::OPER_EQUALS;
      // Has to come before FSpecData is dereferenced below. With skill ids 4, 5 and 6, attribute 7
      // and field 8 the call ends in (4,5,6,7,8).
      line.SetIndSpecData(AAttrs);
      const gateway::TSearchZQXSklData& spec = *line.FSpecData;
      const std::string call = function + "(" + std::to_string(spec.SklID) + "," + std::to_string(spec.SklSubID) +
                               "," + std::to_string(spec.SklSubSubID) + "," + std::to_string(line.FIndSklAttrID) +
                               "," + std::to_string(line.FIndSklFieldID) + ")";
      Join(result, " + ", Term(line.FImportance, call, oper, IndustryOperand(line.FValue)));
      continue;
    }
    if (zqx) {
      attr = AAttrs.GetAttr(line.FSklFieldID, false);
      // In this mode the column comes from the attribute's class, not from the line: the last
      // field with a LevelsGroup above 0 wins.
      columnField.clear();
      for (const database::RAttrField& field : AAttrs.GetAttrClass(attr.AttrClass).fields)
        if (field.LevelsGroup > 0) columnField = field.Name;
    } else {
      attr = AAttrs.GetAttr(line.FSklAttrID, false);
    }
    if (FitnessIsDocument(line.FFieldType)) {
      Join(ABlobString, " AND ", gateway::GetBlobCond(line.FValue, oper));
      continue;
    }
    const core::Variant value = gateway::IsDateFieldType(line.FFieldType) ? core::Variant::Date(line.FDateValue)
                                                                          : core::Variant(line.FValue);
    const std::string operand = gateway::BuildSelection(oper, value, line.FFieldType, false);
    // Set MAIN and attribute 12 give ATTR_MAIN_12_, then the transformed field name, then _LVL.
    const std::string column =
        "ATTR_" + setName + "_" + std::to_string(attr.ID) + "_" + core::TransformAttributeName(columnField, u'_') + "_LVL";
    Join(result, " +  ", Term(line.FImportance, column, oper, operand));
  }
  return result;
}

std::string GetTblFitness(const gateway::TSearchFav& ASearchFav, schema::TTableInfo& AResTable) {
  std::string result;
  for (const gateway::TSearchResData& line : ASearchFav.FResLineData) {
    schema::TFieldInfo* field = AResTable.GetFieldOrFunctionField(line.FFieldName);
    // A line whose field the table does not know adds no term, and the other lines still count.
    if (field == nullptr) continue;
    std::string oper = gateway::GetOperAsStr(line.FOperator);
    core::Variant value = gateway::GetVal(line, *field, line.FOperator == gateway::OPER_IN_V);
    std::string column;
    std::string operand;
    if (field->IsDetailField() && line.FOperator == gateway::OPER_CONTAINS_V) {
      const std::string master = field->MasterTable();
      operand = gateway::BuildSelection(oper, value, core::ftString, false);
      // The column holds only the linked record's id, so the text is compared with its description
      // instead. Field DEPT_ID with master table DEPT selects m1.DEPT_DESCR where RES.DEPT_ID =
      // m1.DEPT_ID.
      column = "_SUBQUERYFITNESSFLD((select m1." + master + "_DESCR from " + master + " m1 where RES." +
               field->FieldName() + " = m1." + master + "_ID))";
    } else {
      const bool own = core::SameText(core::VarToStr(value), "$MY_VAL");
      // The placeholder becomes a reference to the record's own column, and the flag own passes
      // that on to BuildSelection.
      if (own) value = core::Variant("RES." + field->FieldName());
      operand = gateway::BuildSelection(oper, value, field->FieldType(), own);
      column = field->FieldName();
    }
    Join(result, " + ", Term(line.FImportance, column, oper, operand));
  }
  return result;
}

std::string GetFitnessParam(gateway::TSearchFav& ASearchFav, schema::TTableInfo* AResTable,
                            const database::TAttributeCollection& AAttrs, int32_t ASetID,
                            std::string& ABlobString) {
  try {
    // Runs before GetSklFitness, which clears ABlobString; if this call throws, ABlobString keeps
    // its old content.
    const std::string table = AResTable != nullptr ? GetTblFitness(ASearchFav, *AResTable) : std::string();
    const std::string skills = GetSklFitness(ASearchFav, AResTable, AAttrs, ASetID, ABlobString);
    if (!table.empty() && !skills.empty()) return table + " +  " + skills;
    return table.empty() ? skills : table;
  } catch (const Exception& e) {
    // Both handlers pass on only the message, so callers see a plain Exception whatever more
    // specific type was thrown.
    throw Exception(e.Message());
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
}

TRoleSelections::TRoleSelections(web::Region& AParentRegion, int ALeft, int ATop, int AWidth)
    : TSelections(AParentRegion, ALeft, ATop, AWidth) {
  FSelComp->FIsRoleSel = true;
  FSelComp->FDisplaySkills = true;
}

std::string TRoleSelections::GetSklFitness(gateway::TSearchFav& ASearchFav, int32_t ASetID) {
  // g has to outlive the call, since the attributes are reached through its gateway.
  TRoleSelGateway g;
  return webctl::GetSklFitness(ASearchFav, FSelComp->FTableInfo, g.db->GetSklAttrs(), ASetID, FBlobString);
}

std::string TRoleSelections::GetSklFitness(gateway::TSearchFav& ASearchFav) {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  return GetSklFitness(ASearchFav, globals != nullptr ? globals->FSklUpdateCol : 0);
}

std::string TRoleSelections::GetTblFitness(const gateway::TSearchFav& ASearchFav) {
  // Without a table there are no columns to name, so the result is empty; no logged-on session is
  // needed here.
  if (FSelComp->FTableInfo == nullptr) return {};
  return webctl::GetTblFitness(ASearchFav, *FSelComp->FTableInfo);
}

std::string TRoleSelections::GetFitnessParam(gateway::TSearchFav& ASearchFav) {
  TRoleSelGateway g;
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  return webctl::GetFitnessParam(ASearchFav, FSelComp->FTableInfo, g.db->GetSklAttrs(),
                                 globals != nullptr ? globals->FSklUpdateCol : 0, FBlobString);
}

std::string TRoleSelections::GetFitnessParam() {
  // The search is filled into a local object, so changes made to its lines while the text is built
  // are dropped with it.
  gateway::TSearchFav fav;
  GetSearchFav(fav);
  return GetFitnessParam(fav);
}

}  // namespace kov::webctl
