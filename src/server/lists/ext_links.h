#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kov::server {

// An external link of the details page.
struct TKvpExtLinkRec {
  std::string Caption;
  std::string Address;
  bool OpenInNewWindow = false;
  // A script expression the page evaluates to show or hide the link.
  std::string VisibilityJsFunction;
};

// The external links shown on the details page.
// Requires: filled at start-up, read-only afterwards.
class TKvpExtLinks {
 public:
  // Ignored when the caption is empty.
  void AddLink(const std::string& ACaption, const std::string& AAddress, bool AOpenInNewWindow,
               const std::string& AVisibilityJsFunction);
  // "count", then LinkCaption<i>, LinkAddress<i>, LinkOpenInNewWindow<i>
  // (exactly 1 opens a new window; default 1) and LinkVisibilityJsFunc<i>
  // (default "true") for i = 0 .. count - 1. Nothing when the file does not
  // exist, the section name is empty or the section is missing.
  void AddLinksFromSection(const std::string& AIniFilePath, const std::string& ASection);
  int32_t GetLinksCount() const { return static_cast<int32_t>(FLinksArray.size()); }
  // False and an empty record for an index outside the list.
  bool GetLinkByIdx(int32_t AIndex, TKvpExtLinkRec& ALink) const;
  const std::vector<TKvpExtLinkRec>& Links() const { return FLinksArray; }

 private:
  std::vector<TKvpExtLinkRec> FLinksArray;
};

}  // namespace kov::server
