// The published properties of a table: the keys by which the
// calculated-fields script sets a table's texts and flags, and the sets a
// table inherits from other tables.

#include "core/objects/property_table.h"
#include "schema/tables/inherited_sets.h"
#include "schema/tables/table_info.h"
#include "schema/tables/update_logic_macros.h"

namespace kov::schema {

namespace {

using C = TTableInfo;
using Setter = void (C::*)(std::string);

// Some getters of the table are virtual or take locks, so they are not
// const; the property table hands them a const object.
template <class R>
auto Mutable(R (C::*get)()) {
  // The cast is sound only for a table that was not itself created const. The lambda's deduced
  // return type drops references, so a getter that hands out a reference still yields a copy here.
  return [get](const C& o) { return (const_cast<C&>(o).*get)(); };
}

// Takes only setters with a std::string parameter by value, as Setter spells out. A setter with
// another parameter type does not convert and has to go to the builder without Text.
auto Text(Setter set) {
  return [set](C& o, const std::string& v) { (o.*set)(v); };
}

// A warning or error list as its ";"-separated text.
auto ListText(core::TStringList& (C::*list)()) {
  // SLToSCSep puts a semicolon after each line, the last one included: the lines A and B read back
  // as "A;B;", and an empty list as an empty text.
  return [list](const C& o) { return SLToSCSep((const_cast<C&>(o).*list)()); };
}
// Setting replaces the list: SCSepToSL clears it first, then adds a line at each semicolon outside
// single quotes. The closing semicolon is part of the form: "A;B;" gives two lines and "'x;y';"
// gives one.
auto SetListText(core::TStringList& (C::*list)()) {
  return [list](C& o, const std::string& v) { SCSepToSL(v, (o.*list)()); };
}
// The update lists are stored with their change macros expanded, as the
// update logic is.
auto SetUpdateListText(core::TStringList& (C::*list)()) {
  return [list](C& o, const std::string& v) {
    // Expansion comes before the split, so a semicolon it brings in outside quotes also ends a
    // line. Reading the property back gives the expanded text, not the macros the script wrote.
    SCSepToSL(ExpandUpdateLogicMacros(o, v), (o.*list)());
  };
}

// The "more" triggers only append; read back they are empty, so that a
// script's appending line appends its text once.
auto NoText() {
  return [](const C&) { return std::string(); };
}

}  // namespace

// The table is built at the first call and shared by later ones; a function-local static is
// initialised once even when threads meet here. The properties of TStreamableObject are handed to
// the builder as the base.
const core::TPropertyTable& TTableInfo::ClassProperties() {
  // InsertTrigger and AfterInsertTrigger are two keys for one field, and so are the update and
  // delete pairs, so a script that sets both keeps the later text. The Before keys have fields of
  // their own. Among the lists, only the update warnings and update errors take the
  // macro-expanding setter; the others are split as written.
  static const core::TPropertyTable table =
      core::TPropertyTableBuilder<C>(&core::TStreamableObject::ClassProperties())
          .String("TableDescription", &C::TableDescription, Text(&C::SetTableDescription))
          .String("IDFieldName", &C::IDFieldName, Text(&C::SetIDFieldName))
          .String("StartDateFieldName", &C::StartDateFieldName, Text(&C::SetStartDateFieldName))
          .String("EndDateFieldName", &C::EndDateFieldName, Text(&C::SetEndDateFieldName))
          .String("ScenarioField", &C::ScenarioField, Text(&C::SetScenarioField))
          .String("ViewSQL", &C::VirtualTableBaseSQL, Text(&C::SetVirtualTableBaseSQL))
          .String("ReadSecurityLogic", Mutable(&C::GetReadSecurityLogic),
                  Text(&C::SetReadSecurityLogic))
          .String("UpdateSecurityLogic", Mutable(&C::GetUpdateSecurityLogic),
                  &C::SetUpdateSecurityLogic)
          .String("UpdatableSecurityLogic", Mutable(&C::GetUpdatableSecurityLogic),
                  Text(&C::SetUpdatableSecurityLogic))
          .String("DeleteSecurityLogic", Mutable(&C::GetDeleteSecurityLogic),
                  Text(&C::SetDeleteSecurityLogic))
          .String("AppendSecurityLogic", Mutable(&C::GetAppendSecurityLogic),
                  Text(&C::SetAppendSecurityLogic))
          .String("ReadSecurityWarnings", ListText(&C::ReadSecurityWarningsSL),
                  SetListText(&C::ReadSecurityWarningsSL))
          .String("UpdateSecurityWarnings", ListText(&C::UpdateSecurityWarningsSL),
                  SetUpdateListText(&C::UpdateSecurityWarningsSL))
          .String("DeleteSecurityWarnings", ListText(&C::DeleteSecurityWarningsSL),
                  SetListText(&C::DeleteSecurityWarningsSL))
          .String("AppendSecurityWarnings", ListText(&C::AppendSecurityWarningsSL),
                  SetListText(&C::AppendSecurityWarningsSL))
          .String("ReadSecurityErrors", ListText(&C::ReadSecurityErrorsSL),
                  SetListText(&C::ReadSecurityErrorsSL))
          .String("UpdateSecurityErrors", ListText(&C::UpdateSecurityErrorsSL),
                  SetUpdateListText(&C::UpdateSecurityErrorsSL))
          .String("UpdatableSecurityErrors", ListText(&C::UpdatableSecurityErrorsSL),
                  SetListText(&C::UpdatableSecurityErrorsSL))
          .String("DeleteSecurityErrors", ListText(&C::DeleteSecurityErrorsSL),
                  SetListText(&C::DeleteSecurityErrorsSL))
          .String("AppendSecurityErrors", ListText(&C::AppendSecurityErrorsSL),
                  SetListText(&C::AppendSecurityErrorsSL))
          .String("BeforeInsertTrigger", &C::BeforeInsertTrigger,
                  [](C& o, const std::string& v) { o.fBeforeInsertTrigger = v; })
          .String("BeforeUpdateTrigger", &C::BeforeUpdateTrigger,
                  [](C& o, const std::string& v) { o.fBeforeUpdateTrigger = v; })
          .String("BeforeDeleteTrigger", &C::BeforeDeleteTrigger,
                  [](C& o, const std::string& v) { o.fBeforeDeleteTrigger = v; })
          .String("InsertTrigger", &C::InsertTrigger,
                  [](C& o, const std::string& v) { o.fInsertTrigger = v; })
          .String("UpdateTrigger", &C::UpdateTrigger,
                  [](C& o, const std::string& v) { o.fUpdateTrigger = v; })
          .String("DeleteTrigger", &C::DeleteTrigger,
                  [](C& o, const std::string& v) { o.fDeleteTrigger = v; })
          .String("AfterInsertTrigger", &C::InsertTrigger,
                  [](C& o, const std::string& v) { o.fInsertTrigger = v; })
          .String("AfterUpdateTrigger", &C::UpdateTrigger,
                  [](C& o, const std::string& v) { o.fUpdateTrigger = v; })
          .String("AfterDeleteTrigger", &C::DeleteTrigger,
                  [](C& o, const std::string& v) { o.fDeleteTrigger = v; })
          .String("MoreBeforeInsertTrigger", NoText(), &C::setMoreBeforeInsertTrigger)
          .String("MoreBeforeUpdateTrigger", NoText(), &C::SetMoreBeforeUpdateTrigger)
          .String("MoreBeforeDeleteTrigger", NoText(), &C::SetMoreBeforeDeleteTrigger)
          .String("MoreAfterInsertTrigger", NoText(), &C::setMoreAfterInsertTrigger)
          .String("MoreAfterUpdateTrigger", NoText(), &C::setMoreAfterUpdateTrigger)
          .String("MoreAfterDeleteTrigger", NoText(), &C::setMoreAfterDeleteTrigger)
          .String("DefaultParamsStr", &C::DefaultParamsStr, Text(&C::SetDefaultParamsStr))
          .String("OrderBy", &C::OrderBy, Text(&C::SetOrderBy))
          .WriteOnlyString("AddOnCommitTrigger", &C::DoAddOnCommitTrigger)
          .Boolean("Persistent", &C::GetPersistent, &C::SetPersistent)
          .Build();
  return table;
}

// The table takes ownership and the caller's pointer is left empty. Nothing is compared with the
// sets already held, so adding an equal set again makes a second entry.
void TTableInfo::AddInheritedFFs(std::unique_ptr<TInheritedFFSet> ToAdd) {
  fInheritedFFSetList.push_back(std::move(ToAdd));
}

// Ownership moves to the table as in AddInheritedFFs, but into a separate list, which keeps the
// order of the calls.
void TTableInfo::AddInheritedSS(std::unique_ptr<TInheritedSkillSet> ToAdd) {
  fInheritedSkillSetList.push_back(std::move(ToAdd));
}

}  // namespace kov::schema
