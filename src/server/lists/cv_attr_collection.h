#pragma once

#include <cstdint>
#include <vector>

namespace kov::server {

using TFieldArr = std::vector<int32_t>;

// One skills attribute of a CV with the fields of it that make up the CV.
struct TCVAttrRec {
  int32_t AttrID = 0;
  TFieldArr FieldIDs;
};

// The skills attributes and fields that make up a CV (résumé), from
// "ResumeAttributes.ini". An attribute may occur in several records.
// Requires: filled at start-up, read-only afterwards.
class TKvpCVAttrCollection {
 public:
  // Appends a record only when AAttrID is above 0 and some field id is;
  // the record keeps the field ids above 0, in their order.
  void AddCVAttr(int32_t AAttrID, const TFieldArr& AFieldIDs);
  // False when either id is 0 or below; true when some record of the
  // attribute holds the field.
  bool IsAttrAndFieldIdAdded(int32_t AAttrID, int32_t AFieldID) const;

  const std::vector<TCVAttrRec>& CVAttrs() const { return FCVAttrs; }
  int32_t CVAttrsCount() const { return static_cast<int32_t>(FCVAttrs.size()); }
  // The number of field ids over all records.
  int32_t CVFieldsCount() const;

 private:
  std::vector<TCVAttrRec> FCVAttrs;
};

}  // namespace kov::server
