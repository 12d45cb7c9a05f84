#pragma once

#include <memory>
#include <string>

#include "core/variant/variant.h"

namespace kov::schema {
class TTableInfo;
}  // namespace kov::schema
namespace kov::web {
class Component;
class Control;
}  // namespace kov::web

// The input controls that pages build on the server for a table field, and
// presetting them with the signed-in user's own value or a given one. They
// work on the user session of the request thread and its data gateway.
// Extra look-up conditions stay in the controls on the server (the combos
// use them when they answer their look-ups): the browser never holds one.
namespace kov::webctl {

class TIWMultiColCombo;

void SetResComboFields(TIWMultiColCombo& ACombo);
void SetJobComboFields(TIWMultiColCombo& ACombo);
// The table's own drop-down columns (no replacement names).
void SetDropDownFields(TIWMultiColCombo& ACombo, const schema::TTableInfo& ATableInfo);

// Look-up combos over RES, JOB, CLT and the top-level skill attributes.
std::unique_ptr<TIWMultiColCombo> GetResCombo();
std::unique_ptr<TIWMultiColCombo> GetJobCombo();
std::unique_ptr<TIWMultiColCombo> GetCltCombo();
std::unique_ptr<TIWMultiColCombo> GetSklCombo();

// The condition that narrows a look-up of ATbl to the rows of AMasterTbl,
// when ATbl is a table-history table of the settings with a column
// ATbl_TBL: "<ATbl>_TBL = 'AMasterTbl'"; else empty.
std::string GetTblExtQuery(const std::string& AMasterTbl, const std::string& ATbl);

// The control for the field: a date picker, a look-up combo, a
// multi-value combo (AIsMultiSel) or an edit box, by the field's kind, links
// and default values. AIsCalc tells whether the field is calculated (or a
// multi-value field without a list of its own). ADropDownParent: where the
// multi-value combo's drop-down goes (null: its own place).
std::unique_ptr<web::Control> GetControl(const std::string& ATable, const std::string& AField,
                                         bool& AIsCalc, bool AIsMultiSel,
                                         const std::string& ADefaultsTableCondition,
                                         bool AAllowOtherVals, bool AAllowBlankValues,
                                         const web::Component* ADropDownParent = nullptr);

// Presets the control with the user's own value of the resource field
// ALookup (a link field: its id and its master's description).
void SetControlMyVal(web::Control* AControl, const std::string& ATable, const std::string& AField,
                     const std::string& ALookup);
// Presets the control with a value (and, for a combo, its record id).
// A date picker takes a text as day/month/year (raising EConvertError for
// one that is no date) and a number or date variant as the date.
void SetControlVal(web::Control* AControl, int32_t AID, const core::Variant& AVal);

}  // namespace kov::webctl
