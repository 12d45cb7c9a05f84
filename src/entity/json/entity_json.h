#pragma once

// The JSON forms of entities, entity lists, feedback and prompts, and the
// reply envelope {"result", "feedback", "prompt"} that controllers send.
// Entity, list, feedback and prompt texts are written in the HTML-escaped
// form (json_writer.h), the envelope in the plain form, since its parts
// arrive escaped once already. Key order carries no meaning; readers look
// keys up by name. Pure functions over values the caller owns; writing a
// table entity reads the field information of the thread's session.

#include <string>

#include "core/json/json_fwd.h"
#include "entity/contract/entity_interfaces.h"
#include "entity/json/json_writer.h"

namespace kov::schema {
class TFieldInfo;
}

namespace kov::entity {

class IKOFeedback;
class IKOPromptHandler;

// {model key: attributes}: the model key is a table entity's table code,
// else the model identifier. A table entity writes its attributes by their
// field types: integers as numbers (left out when null), floats as numbers,
// dates as "yyyy-mm-ddThh:nn:ss" ("" for 0), memos as the JSON they hold
// (null as {}; a text that is not wholly JSON, or nests more than 64
// containers deep, as a string), the rest as
// text (null as ""); null floats and dates, NaN and infinities, and dates
// outside years 1 to 9999 as null.
// Then the calculated fields (all of them, or those listed), the linked
// descriptions ("<field>_DESCR") of the listed entries of
// GetMDFieldListForTable, and the non-model attributes when asked. Any
// other entity writes its published properties in name order, and its
// non-model attributes when asked; a published link back to an entity being
// written raises EEntityError.
core::Json EntityToSuperObject(const IKovaniEntityRef& AEntity, bool AAddAllCalcFields,
                               const core::TStringList* ACalcFieldsToAdd,
                               const core::TStringList* ALinkedDescrFieldsToAdd,
                               bool AAddNonModelAttributes);
std::string EntityToJSON(const IKovaniEntityRef& AEntity, bool AAdCalcFields);
std::string EntityToJSON(const IKovaniEntityRef& AEntity,
                         const core::TStringList& ACalcFieldsToAdd);
// The array of the items' entity objects, null items skipped.
core::Json EntityListToJSONObject(const std::shared_ptr<IKovaniEntityCollection>& AEntityList,
                                  bool AAddAllCalcFields,
                                  const core::TStringList* ACalcFieldsToAdd,
                                  bool AAddAllLinkedDescrFields);
std::string EntityListToJSON(const std::shared_ptr<IKovaniEntityCollection>& AEntityList,
                             bool AAdCalcFields);

// Sets the entity's attributes from the keys of an attribute object (not
// the wrapper). A table entity takes its attributes only, others their
// writable published properties; other keys are ignored. Dates read as
// "yyyy-mm-ddThh:nn[:ss]" ("" is null); a text that is no date raises
// EConvertError, keeping what was set before it. A table entity's text field
// takes any value but a string as its JSON text; an array or object for any
// other field raises EConvertError likewise.
void PopulateEntityWithJSON(const IKovaniEntityRef& AEntity, const core::Json& AObject);
// The text read leniently; nothing happens when it is not a JSON object.
void PopulateEntityWithJSON(const IKovaniEntityRef& AEntity, const std::string& AJson);

// The value under AModelKey, or the object itself for an empty key (null
// when the key is missing).
core::Json GetEntityObject(const core::Json& AObject, const std::string& AModelKey);
// {AModelKey: value}, or the value itself for an empty key.
core::Json GetEntityWrapperJSONObject(const core::Json& AValue, const std::string& AModelKey);
void AddEntityObjectToObject(core::Json& AParent, const std::string& AKey, const core::Json& AValue,
                             const std::string& AModelKey);
void AddEntityObjectToArray(core::Json& AArray, const core::Json& AValue,
                            const std::string& AModelKey);

// {"title", "description", "outcome", "substatus", "messages"?}; each
// message {"title", "description", "outcome", "recordID"?, "dataQualifier"?,
// "child"?}, the optional keys only when they have something to say.
core::Json FeedbackToJSONObject(IKOFeedback& AFeedback);
std::string FeedbackToJSON(IKOFeedback& AFeedback);
// The array of {"target", "handled", "answer", "questionTitle",
// "questionText", "answerType", "code", "id"}.
std::string PromptToJSON(IKOPromptHandler& APromptHandler);
// Adds one prompt per object of a JSON array (lenient text); nothing for a
// null handler, an empty text or a text that is not an array; missing keys
// read as "", false and 0.
void PopulatePromptWithJSON(IKOPromptHandler* APromptHandler, const std::string& JSONString);

// {"result", "feedback", "prompt"} in the plain form, each part read
// leniently: an empty part is null, a part that is not JSON a string. A
// part nesting too deep, alone or once wrapped, raises EJsonTooDeep.
std::string FormatEntityResponse(const std::string& AResult, const std::string& AFeedback,
                                 const std::string& APrompt);
// The same envelope around a result this writer wrote (WriteJsonText with
// AResultFacts): the text goes in as it stands where it reads back unchanged
// and fits the envelope's depth, so a large result is not read and written
// again; otherwise as above.
std::string FormatEntityResponse(const std::string& AResult, const TJsonWriteFacts& AResultFacts,
                                 const std::string& AFeedback, const std::string& APrompt);

// The stored or calculated field of the table in the thread's session's
// schema; null when there is no session, table or field.
schema::TFieldInfo* GetFieldInfo(const std::string& ATableName, const std::string& AFieldName);

}  // namespace kov::entity
