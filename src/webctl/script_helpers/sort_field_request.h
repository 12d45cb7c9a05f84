#pragma once

#include "core/text/string_list.h"
#include "core/xml/xml_records.h"

// The sort of a list request: the fields "sortField" and "sortOrder", read
// from the query of a GET and from the posted fields of any other method.
namespace kov::webctl {

// A list of at most one entry: none when "sortField" is empty; else that
// field, descending when "sortOrder" is exactly "Desc" and ascending for
// anything else. Request is the portal's request interface, or any request
// with GetHttpMethod (an enumeration with hmGet), GetQueryFields and
// GetContentFields.
template <class Request>
core::TSortFieldList GetSortFieldListFromRequest(Request& request) {
  using Method = decltype(request.GetHttpMethod());
  core::TStringList& fields =
      request.GetHttpMethod() == Method::hmGet ? request.GetQueryFields() : request.GetContentFields();
  core::TSortFieldList list;
  const std::string field = fields.Values("sortField");
  if (field.empty()) return list;
  core::RSortField& entry = list.emplace_back();
  entry.Field = field;
  entry.SortOrder = fields.Values("sortOrder") == "Desc" ? core::q3oDesc : core::q3oAsc;
  return list;
}

}  // namespace kov::webctl
