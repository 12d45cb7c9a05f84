// Row-level security of a statement: each table of the SQL object gets the
// condition of the user's rights on its rows, from the table's security
// logic or from the rights its field values grant.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/stream/stream_version.h"
#include "core/text/string_utils.h"
#include "core/variant/variant.h"
#include "schema/security_sets.h"
#include "schema/tables/table_info.h"
#include "sql/data_layer_settings.h"
#include "sql/database.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

namespace {

// The rights asked for besides reading, in the order their conditions are
// joined.
constexpr core::TSecurityMember kWriteRights[] = {core::scInsert, core::scUpdate, core::scDelete};

// Deeper nesting of virtual tables than any schema needs means a virtual
// table that names itself, directly or through others.
constexpr int32_t kMaxVirtualTableDepth = 16;

// A condition on a row written while its rights are generated: true or
// false when known at once, else SQL text.
class RuleCond {
 public:
  static RuleCond True() { return RuleCond(Kind::True, {}); }
  static RuleCond False() { return RuleCond(Kind::False, {}); }
  static RuleCond Sql(std::string text) { return RuleCond(Kind::Text, std::move(text)); }

  bool IsTrue() const { return kind_ == Kind::True; }
  bool IsFalse() const { return kind_ == Kind::False; }
  const std::string& Text() const { return text_; }

  friend RuleCond operator||(const RuleCond& a, const RuleCond& b) {
    if (a.IsTrue() || b.IsFalse()) return a;
    if (b.IsTrue() || a.IsFalse()) return b;
    return Sql("(" + a.text_ + " or " + b.text_ + ")");
  }
  friend RuleCond operator&&(const RuleCond& a, const RuleCond& b) {
    if (a.IsFalse() || b.IsTrue()) return a;
    if (b.IsFalse() || a.IsTrue()) return b;
    return Sql("(" + a.text_ + " and " + b.text_ + ")");
  }

 private:
  enum class Kind { True, False, Text };
  RuleCond(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// What one source of rights (a field's values, or a linked row) says of a
// right: the row has it (Grants), the source leaves the row unrestricted
// (Neutral, the record layer's scNotSet), or neither (the row lacks it).
struct RightTerm {
  RuleCond Grants = RuleCond::False();
  RuleCond Neutral = RuleCond::True();
};

// The right of a set of rights: held, unrestricted (scNotSet), or lacking.
enum class Holds { Yes, Unrestricted, No };
Holds RightOf(core::TSecurity rights, core::TSecurityMember Sec) {
  if (rights.Contains(core::scNotSet)) return Holds::Unrestricted;
  return rights.Contains(Sec) ? Holds::Yes : Holds::No;
}

// The terms combined as the record layer combines rights: by And, the row
// has the right when every term that restricts grants it; by Or, when one
// grants it; either way, a row no term restricts has it (Allowed), and is
// left unrestricted by them all (Neutral).
struct CombinedTerms {
  RightTerm term;
  RuleCond Allowed = RuleCond::True();
};
CombinedTerms Combine(const std::vector<RightTerm>& terms, bool andType) {
  RuleCond allNeutral = RuleCond::True();
  RuleCond anyGrants = RuleCond::False();
  RuleCond everyAllows = RuleCond::True();
  for (const RightTerm& t : terms) {
    allNeutral = allNeutral && t.Neutral;
    anyGrants = anyGrants || t.Grants;
    everyAllows = everyAllows && (t.Grants || t.Neutral);
  }
  CombinedTerms all;
  all.term.Neutral = allNeutral;
  all.term.Grants = andType ? everyAllows && anyGrants : anyGrants;
  all.Allowed = andType ? everyAllows : anyGrants || allNeutral;
  return all;
}

// Whether an entry before e matches exactly the rows e matches (the same
// stored value, or the same formula): e then never decides a row.
bool RuledBefore(const SqlFieldSecurity& rules, size_t e) {
  const SqlValueSecurity& entry = rules.Entries[e];
  for (size_t k = 0; k < e; ++k) {
    const SqlValueSecurity& earlier = rules.Entries[k];
    if (earlier.IsFormula != entry.IsFormula) continue;
    if (entry.IsFormula ? SameText(earlier.Formula, entry.Formula)
                        : !earlier.Value.IsNull() && core::VarEqual(earlier.Value, entry.Value))
      return true;
  }
  return false;
}

// The terms of a field's value rules for one right over the column: the
// first entry that matches a value decides it (joined with the default),
// as in the record layer. `valueText` writes an entry's value (a parameter
// or the formula's value) each time it is called.
RightTerm ValueRulesTerm(const SqlFieldSecurity& rules, core::TSecurityMember Sec,
                         const std::string& column,
                         const std::function<std::string(const SqlValueSecurity&)>& valueText) {
  const Holds byDefault = RightOf(rules.Default, Sec);
  std::vector<size_t> live;
  for (size_t e = 0; e < rules.Entries.size(); ++e) {
    const SqlValueSecurity& entry = rules.Entries[e];
    // A stored rule without a value matches nothing.
    if ((entry.IsFormula || !entry.Value.IsNull()) && !RuledBefore(rules, e)) live.push_back(e);
  }
  auto holds = [&](const SqlValueSecurity& entry) {
    return RightOf(schema::OrSecurity(entry.Security, rules.Default), Sec);
  };
  // A value of the column that the entry does not match (a formula
  // without a value matches nothing).
  auto notMatchedBy = [&](const SqlValueSecurity& entry) {
    const std::string value = valueText(entry);
    return RuleCond::Sql(entry.IsFormula
                             ? "(" + value + " is null or " + column + " <> " + value + ")"
                             : column + " <> " + value);
  };
  // Rows whose first match is the entry: it matches, and no earlier entry
  // that may match the same value and decides otherwise does (stored values
  // that differ cannot). Those that need no more go to the plain list.
  auto matchedFirst = [&](size_t at, std::vector<std::string>& plain) -> RuleCond {
    const SqlValueSecurity& entry = rules.Entries[live[at]];
    RuleCond unmatchedBefore = RuleCond::True();
    for (size_t k = 0; k < at; ++k) {
      const SqlValueSecurity& earlier = rules.Entries[live[k]];
      // An earlier entry that says the same decides alike.
      if (holds(earlier) == holds(entry) || (!earlier.IsFormula && !entry.IsFormula)) continue;
      unmatchedBefore = unmatchedBefore && notMatchedBy(earlier);
    }
    if (unmatchedBefore.IsTrue()) {
      plain.push_back(valueText(entry));
      return RuleCond::False();
    }
    return RuleCond::Sql("(" + column + " = " + valueText(entry) + ")") && unmatchedBefore;
  };
  auto firstMatches = [&](Holds wanted) {
    std::vector<std::string> plain;
    RuleCond other = RuleCond::False();
    for (size_t at = 0; at < live.size(); ++at) {
      if (holds(rules.Entries[live[at]]) != wanted) continue;
      other = other || matchedFirst(at, plain);
    }
    if (plain.empty()) return other;
    std::string list = column + " in (";
    for (size_t i = 0; i < plain.size(); ++i) list += (i ? "," : "") + plain[i];
    return RuleCond::Sql(list + ")") || other;
  };
  // Rows that no entry matches keep the default.
  auto unmatched = [&]() {
    RuleCond none = RuleCond::True();
    for (size_t e : live) none = none && notMatchedBy(rules.Entries[e]);
    return none.IsTrue() ? none : RuleCond::Sql("(" + column + " is null)") || none;
  };
  RightTerm term;
  // A default that grants the right (without scNotSet) grants it to every
  // value, whatever the entries add.
  if (byDefault == Holds::Yes) {
    term.Grants = RuleCond::True();
    term.Neutral = RuleCond::False();
    return term;
  }
  term.Grants = firstMatches(Holds::Yes);
  term.Neutral = firstMatches(Holds::Unrestricted);
  if (byDefault == Holds::Unrestricted) term.Neutral = term.Neutral || unmatched();
  return term;
}

}  // namespace

const SqlFieldSecurity* SqlSchemaField::ForeignSecurityFor(std::string_view table) const {
  for (const auto& [name, rules] : ForeignSecurity)
    if (SameText(name, table)) return &rules;
  return nullptr;
}

std::string TQ3DBSQL::DegoogleSQL(const std::string& SearchText) { return SearchText; }

void TQ3DBSQL::AddSecurityToSQLObject() {
  for (uint16_t i = 0; i < TableCount(); ++i) {
    TSQLTable table = GetTable(i);
    AddSecurityToTableRecord(table, SecuritySet());
    SetTable(i, table);
  }
  ExpandSecurityMacros();
}

void TQ3DBSQL::AddSecurityToTableRecord(TSQLTable& TableRec,
                                        core::TSecurity AndSecurityRequirements) {
  const TTableInfo* info = fDB ? fDB->GetTableInfo(TableRec.Name) : nullptr;
  if (!info) throw Exception("Cannot find table " + TableRec.Name);
  core::TSecurity rights = AndSecurityRequirements;
  rights.Include(core::scRead);
  if (info->IsVirtualTable()) {
    if (virtualTableDepth_ >= kMaxVirtualTableDepth)
      throw Exception("The virtual table " + TableRec.Name + " refers to itself");
    TableRec.TableSQL = "(" +
                        schema::ExpandVirtualTableSQL(
                            info->VirtualTableSQL(),
                            [this](const std::string& name) { return GetTableSecuritySQL(name); }) +
                        ")";
  }
  bool zeroRecord = info->HasID() && !TableRec.RequireRecord;

  std::string collected;
  auto addIfNotAdded = [&](const std::string& text) {
    if (text.empty()) return;
    const std::string own = core::StrIgnoreStringReplace(text, "BaseAlias", TableRec.Alias,
                                                         core::rfReplaceAll | core::rfIgnoreCase);
    collected = collected.empty() ? own : "(" + collected + ") and (" + own + ")";
  };
  if (info->SecurityType() == SqlSecurityType::Logic) {
    // A security context may have its own read logic for the table.
    std::string contextLogic;
    // The session's logic sets may change within the session.
    if (!SecurityContext().empty()) NoteReadBeyondItems();
    if (!SecurityContext().empty() && fDB &&
        fDB->GetLogic(SecurityContext() + "." + info->TableName(), contextLogic))
      addIfNotAdded(contextLogic);
    else
      addIfNotAdded(info->LogicSecuritySQL(core::scRead));
    for (core::TSecurityMember right : kWriteRights)
      if (rights.Contains(right)) addIfNotAdded(info->LogicSecuritySQL(right));
  } else {
    // Tables secured by field values do not keep their zero record.
    zeroRecord = false;
    addIfNotAdded(getRBSecSQL(*info, TableRec, core::scRead));
    for (core::TSecurityMember right : kWriteRights)
      if (rights.Contains(right)) addIfNotAdded(getRBSecSQL(*info, TableRec, right));
  }
  if (!collected.empty())
    TableRec.TableCondition = TableRec.TableCondition.empty()
                                  ? collected
                                  : "( " + TableRec.TableCondition + " ) and ( " + collected + " )";
  if (!zeroRecord) return;
  if (core::StreamStructureVersion() >= core::PassIncludeZeroRecSV &&
      info->IDFieldName() == info->TableName() + "_ID")
    TableRec.IncludeZeroRecord = true;
  else if (!TableRec.TableCondition.empty())
    TableRec.TableCondition =
        "(" + TableRec.TableCondition + ") or " + info->IDFieldName() + " = 0";
}

std::string TQ3DBSQL::GetTableSecuritySQL(const std::string& TblName) {
  if (TblName.rfind("ATR.", 0) == 0) return FILTEREDATTRIBUTES(TblName.substr(4));
  const bool conditionOnly = TblName.rfind("CND.", 0) == 0;
  const std::string name = conditionOnly ? TblName.substr(4) : TblName;
  std::unique_ptr<Tq3SQL> object = fDB ? fDB->GetSQLObject() : nullptr;
  auto* second = dynamic_cast<TQ3DBSQL*>(object.get());
  if (!second) throw Exception("The session has no SQL generator to secure table " + name);
  second->SetSecurityContext(SecurityContext());
  second->virtualTableDepth_ = virtualTableDepth_ + 1;
  second->AddSQLTable(name, name);
  second->SecuritiesAdded = SecuritiesAdded;
  second->AddSecurityToSQLObject();
  const TSQLTable table = second->GetTable(0);
  const core::TParams& made = second->Params();
  for (int32_t i = 0; i < made.Count(); ++i) {
    AddParameterGetSQLToAdd(made[i].Name(), made[i].DataType());
    Params().ParamByName(made[i].Name()).SetValue(made[i].Value());
  }
  SecuritiesAdded = second->SecuritiesAdded;
  // What the nested rendering read, this one read too.
  if (!second->RendersRepeatably()) NoteReadBeyondItems();
  const std::string& c = table.TableCondition;
  if (conditionOnly) return c.empty() ? "( 1=1 )" : "( " + c + " )";
  if (c.empty()) return name;
  if (!table.IncludeZeroRecord) return "( Select * from " + name + " where " + c + ") ";
  if (DataLayerSettings().ZeroRecordsSecurityUseOr)
    return "( Select * from " + name + " where ( " + c + " ) OR ( " + name + "_ID = 0 ) )";
  return "( Select * from " + name + " where " + c + " Union  Select * from " + name + " where " +
         name + "_ID = 0)";
}

std::string TQ3DBSQL::getRBSecSQL(const TTableInfo& Info, const TSQLTable& TableRec,
                                  core::TSecurityMember Sec) {
  const bool andType = Info.SecurityType() == SqlSecurityType::And;
  const std::string& qualifier = TableRec.Alias.empty() ? TableRec.Name : TableRec.Alias;
  // An entry's value: a stored value as a parameter, a formula as the
  // user's own value.
  auto valueOf = [this](core::TFieldType type) {
    return [this, type](const SqlValueSecurity& entry) -> std::string {
      if (!entry.IsFormula) {
        const std::string param = "SecurityParam" + std::to_string(SecuritiesAdded++);
        std::string text = AddParameterGetSQLToAdd(param, type);
        Params().ParamByName(param).SetValue(entry.Value);
        return text;
      }
      ++SecuritiesAdded;
      const std::string name = entry.Formula.substr(1);
      if (SameText(name, "RESID")) return std::to_string(fDB->GetResID());
      if (SameText(name, "USRID")) return std::to_string(fDB->GetUserID());
      if (UpperText(name).rfind("RES", 0) == 0) return "_OwnLine(Res." + name + ")";
      return "_OwnLine(USR." + name + ")";
    };
  };
  std::vector<RightTerm> terms;
  // A field without value rules, most of a table's, decides every row by
  // its default alone, as ValueRulesTerm would without writing any text: it
  // grants the right to every row, to none, or leaves rows unrestricted
  // (a term that changes nothing Combine makes). The first two are terms of
  // constants, which Combine's ands and ors drop or are decided by wherever
  // they stand among the others, and a second term like one changes
  // nothing, so one of each kind that occurs stands for them all, added
  // after the loop.
  bool defaultGrants = false;
  bool defaultDenies = false;
  const int32_t fieldCount = Info.FieldCount();
  for (int32_t f = 0; f < fieldCount; ++f) {
    const SqlSchemaField& field = Info.FieldAt(f);
    if (!field.ValueSecurity.Entries.empty()) {
      terms.push_back(ValueRulesTerm(field.ValueSecurity, Sec, qualifier + "." + field.Name,
                                     valueOf(field.DataType)));
    } else {
      const Holds holds = RightOf(field.ValueSecurity.Default, Sec);
      defaultGrants = defaultGrants || holds == Holds::Yes;
      defaultDenies = defaultDenies || holds == Holds::No;
    }
    if (!field.HasLinkSecurity) continue;
    // The row a link reaches grants rights through its columns' rules for
    // this table.
    for (const SqlFieldLink& link : field.Links) {
      const TTableInfo* linked = fDB ? fDB->GetTableInfo(link.TableCode) : nullptr;
      if (!linked || !link.HasSecurity) continue;
      std::vector<RightTerm> inner;
      for (int32_t g = 0; g < linked->FieldCount(); ++g) {
        const SqlSchemaField& f2 = linked->FieldAt(g);
        if (const SqlFieldSecurity* foreign = f2.ForeignSecurityFor(TableRec.Name))
          inner.push_back(ValueRulesTerm(*foreign, Sec, f2.Name, valueOf(f2.DataType)));
      }
      if (inner.empty()) continue;
      const RightTerm row = Combine(inner, andType).term;
      const std::string reached = "Select 1 from " + link.TableCode + " where " + link.TableCode +
                                  "." + link.FieldName + " = " + qualifier + "." + field.Name;
      auto exists = [&reached](const RuleCond& condition) {
        if (condition.IsFalse()) return RuleCond::False();
        if (condition.IsTrue()) return RuleCond::Sql("Exists (" + reached + ")");
        return RuleCond::Sql("Exists (" + reached + " and (" + condition.Text() + " ))");
      };
      RightTerm term;
      term.Grants = exists(row.Grants);
      // Only an empty link leaves the row unrestricted: a link to a row
      // that is not there, or that the user may not read, grants nothing.
      term.Neutral =
          RuleCond::Sql(qualifier + "." + field.Name + " is null") || exists(row.Neutral);
      terms.push_back(term);
    }
  }
  if (defaultGrants) terms.push_back({RuleCond::True(), RuleCond::False()});
  if (defaultDenies) terms.push_back({RuleCond::False(), RuleCond::False()});
  const RuleCond allowed = Combine(terms, andType).Allowed;
  if (allowed.IsTrue()) return std::string();
  if (allowed.IsFalse()) return " 1 = 0 ";
  return allowed.Text();
}

}  // namespace kov::sql
