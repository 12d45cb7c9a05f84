#include "gateway/inc_request.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/xml/xml_helpers.h"
#include "core/xml/xml_settings.h"
#include "platform/xml_events.h"

namespace kov::gateway {

namespace {

constexpr std::string_view kColumnParts[] = {"table", "field", "value"};

bool IsBlankXmlText(std::string_view AText) {
  for (const char c : AText)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// Gathers the request from the text's events, giving what a walk of the
// text's document gives (every other request is read so): the document's
// last top node is the query; each of its children but a text is a column
// (an element, a comment, a processing instruction or a CDATA section,
// adjacent CDATA pieces being one node); a column's part is the first child
// of its name (an element or a processing instruction), whose text is its
// own when it has no children (an element's is empty), else its first
// child's: the document merges adjacent text and drops text of blanks only.
class TIncRequestReader final : public platform::XmlEventSink {
 public:
  TIncRequest Take(bool AWellFormed) {
    TIncRequest request;
    if (!AWellFormed) return request;
    if (FLastTopIsRoot) {
      if (FRootIsQuery) {
        request.isQuery = true;
        request.columns = std::move(FColumns);
      }
    } else {
      // A processing instruction named "query" after the root: a query of
      // no columns.
      request.isQuery = FLastTopIsQuery;
    }
    return request;
  }

  void StartElement(std::string_view AName) override {
    switch (FOpen++) {
      case 0:
        FRootIsQuery = AName == "query";
        FLastTopIsRoot = true;
        break;
      case 1:
        StartColumn();
        break;
      case 2:
        StartPart(AName);
        break;
      case 3:
        // An element as the part's first child: its text is empty.
        if (FPart < 0 || FDecided) break;
        ValueChild();
        if (!FDecided) Decide({});
        break;
      default:
        break;
    }
  }

  void EndElement() override {
    if (--FOpen == 2 && FPart >= 0) {
      FlushText();
      if (!FDecided) Decide({});
      FPart = -1;
    }
  }

  void Text(std::string_view AText) override {
    if (FOpen == 1) FRootLast = TLast::Text;
    ValuePiece(AText, TLast::Text);
  }

  void CData(std::string_view AText) override {
    if (FOpen == 1) {
      if (FRootLast != TLast::CData) StartColumn();
      FRootLast = TLast::CData;
      return;
    }
    ValuePiece(AText, TLast::CData);
  }

  void Comment(std::string_view AText) override { OtherNode(std::string_view(), AText, false); }

  void ProcessingInstruction(std::string_view ATarget, std::string_view AData) override {
    OtherNode(ATarget, AData, true);
  }

 private:
  // The kind of the last node at a level, for the nodes the document merges.
  enum class TLast : uint8_t { None, Text, CData, Other };

  void StartColumn() {
    FRootLast = TLast::Other;
    if (!FRootIsQuery) return;
    FColumns.emplace_back();
    for (bool& found : FFound) found = false;
  }

  // A named child of a column: the first of each part's name is that part.
  void StartPart(std::string_view AName) {
    FPart = -1;
    if (!FRootIsQuery) return;
    for (int i = 0; i < 3; ++i) {
      if (AName != kColumnParts[i] || FFound[i]) continue;
      FFound[i] = true;
      FPart = i;
      FDecided = false;
      FValueLast = TLast::None;
      FPending.clear();
    }
  }

  // A comment or processing instruction (`AIsInstruction`, named ATarget).
  void OtherNode(std::string_view ATarget, std::string_view AText, bool AIsInstruction) {
    switch (FOpen) {
      case 0:
        FLastTopIsRoot = false;
        FLastTopIsQuery = AIsInstruction && ATarget == "query";
        break;
      case 1:
        StartColumn();
        break;
      case 2:
        // A processing instruction has no children: its text is its own.
        if (AIsInstruction) {
          StartPart(ATarget);
          if (FPart >= 0) {
            Decide(AText);
            FPart = -1;
          }
        }
        break;
      case 3:
        if (FPart < 0 || FDecided) break;
        ValueChild();
        if (!FDecided) Decide(AText);
        break;
      default:
        break;
    }
  }

  // A piece of text or CDATA inside the part being read: it joins the node
  // before it when that is of its kind (the document merges them), else it
  // begins a node of its own.
  void ValuePiece(std::string_view AText, TLast AKind) {
    if (FOpen != 3 || FPart < 0 || FDecided) return;
    if (FValueLast == AKind) {
      FPending.append(AText);
      return;
    }
    ValueChild();
    if (FDecided) return;
    FPending.assign(AText);
    FValueLast = AKind;
  }

  // A node other than text begins inside the part being read: the text
  // before it ends there.
  void ValueChild() {
    FlushText();
    FValueLast = TLast::Other;
  }

  // The text or CDATA node that just ended, as the part's first child unless
  // it is text of blanks only (which the document drops).
  void FlushText() {
    if (FDecided) return;
    if ((FValueLast == TLast::Text && !IsBlankXmlText(FPending)) || FValueLast == TLast::CData)
      Decide(FPending);
  }

  void Decide(std::string_view AValue) {
    FDecided = true;
    TIncRequestColumn& column = FColumns.back();
    std::string* parts[] = {&column.table, &column.field, &column.value};
    parts[FPart]->assign(AValue);
  }

  int FOpen = 0;  // the elements open
  bool FRootIsQuery = false;
  bool FLastTopIsRoot = false;
  bool FLastTopIsQuery = false;
  TLast FRootLast = TLast::None;
  std::vector<TIncRequestColumn> FColumns;
  bool FFound[3] = {false, false, false};
  int FPart = -1;  // the part being read, of the last column
  bool FDecided = true;
  TLast FValueLast = TLast::None;
  std::string FPending;
};

}  // namespace

TIncRequest ReadIncRequest(std::string_view AXmlQuery) {
  // The text as every request text is read (limits, declaration, errors
  // logged), read as events: a type-ahead text is small, and building and
  // freeing its document cost more than parsing it.
  TIncRequestReader reader;
  const bool wellFormed = core::ReadXmlEvents(AXmlQuery, reader);
  return reader.Take(wellFormed);
}

std::shared_ptr<const TIncRequest> TIncRequestCache::Get(std::string_view AXmlQuery) {
  // The settings a text is read under: the encoding put before a text
  // without a declaration, and the limits that refuse a text.
  std::string encoding = core::XmlHelperEncoding();
  const size_t maxBytes = core::XmlHelperMaxRequestBytes();
  const size_t maxAttributes = core::XmlHelperMaxAttributes();
  for (const Entry& entry : entries_)
    if (entry.text == AXmlQuery && entry.encoding == encoding && entry.maxBytes == maxBytes &&
        entry.maxAttributes == maxAttributes)
      return entry.form;
  auto form = std::make_shared<const TIncRequest>(ReadIncRequest(AXmlQuery));
  if (AXmlQuery.size() > kMaxTextBytes) return form;
  Entry entry{std::string(AXmlQuery), std::move(encoding), maxBytes, maxAttributes, form};
  if (entries_.size() < kMaxEntries) {
    entries_.push_back(std::move(entry));
  } else {
    entries_[next_] = std::move(entry);
    next_ = (next_ + 1) % kMaxEntries;
  }
  return form;
}

}  // namespace kov::gateway
