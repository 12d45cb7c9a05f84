#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "dispatch/http/kov_http_dispatcher.h"
#include "entity/command/feedback.h"
#include "entity/json/json_writer.h"

// What the "/rest/" entry points share: the JSON envelope they answer with,
// and the reading of their request paths.
namespace kov::dispatch {

// The feedback's outcome, title, description and sub-status.
void SetRestFeedback(entity::IKOFeedback& AFeedback, entity::CModelValidationOutcome ASeverity,
                     const std::string& ATitle, const std::string& ADescription,
                     const std::string& ASubStatus = "");
// Writes {"result", "feedback", "prompt"} (the thread's prompt handler) with
// the JSON content type.
void WriteRestEnvelope(IKovHttpResponse& AResponse, const std::string& AResult,
                       entity::IKOFeedback& AFeedback);
// The same for a result written with AResultFacts (see FormatEntityResponse).
void WriteRestEnvelope(IKovHttpResponse& AResponse, const std::string& AResult,
                       const entity::TJsonWriteFacts& AResultFacts, entity::IKOFeedback& AFeedback);

// The client's structured query, the request field "sqlquery": from the
// content fields of an HTTP POST (whatever verb the header names), from the
// query fields otherwise; "{}" when empty or absent.
std::string RestClientQuery(IKovHttpRequest& ARequest);
// The engine's template parameters: the request's query fields with the line
// "table" set to ATable; an empty ATable leaves the request's own line, or
// with ARemoveWhenEmpty removes it. The engine puts each value into the
// configured query as data only.
void RestTemplateParameters(IKovHttpRequest& ARequest, const std::string& ATable,
                            bool ARemoveWhenEmpty, core::TStringList& AParameters);

// The path lower-cased, the text after the first occurrence of the base
// (itself compared lower-cased), without a leading "/"; empty when the base
// does not occur.
std::string RestRelativePath(const std::string& APath, const std::string& ABase);
// Whether the base occurs in the path, both compared lower-cased.
bool RestPathContains(const std::string& APath, const std::string& ABase);
// The segments of a relative path: cut at "?", the outer "/" removed,
// lower-cased, split at "/"; none for an empty path.
std::vector<std::string> RestPathSegments(const std::string& ARelativePath);
// A segment as a 32-bit integer: decimal digits with an optional sign and
// nothing else.
bool RestSegmentInteger(const std::string& ASegment, int32_t& AValue);

}  // namespace kov::dispatch
