#pragma once

// The node tree every structured reply is built from, and its writers: the
// same tree renders as XML or as JSON.
//
//   auto out = InterfaceStructuredOutputterForFormat("xml");
//   RNode a = out->GetCollectionNode("a", {out->GetValueNode("b", 1, "Integer")});
//   out->AddNode(a);
//   out->GetData(false);   // <a><b>1</b></a>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "gateway/outputter/node_arena.h"
#include "gateway/outputter/text_sink.h"

namespace kov::gateway {

struct RNode;
// A list of nodes; the lists an outputter makes take their room from its
// arena (node_arena.h), any other from the heap.
using ARNode = std::vector<RNode, TNodeAllocator<RNode>>;

// A value ("String", "Error", "Integer", "Double", "Boolean", "IntBool",
// "Date") or a container ("Collection", "Array") with its children; copies
// are deep. A "Rendered" node holds nodes already written as the text of
// the outputter that made it (TValueRowWriter) and renders as that text.
struct RNode {
  std::string NodeName;
  ARNode Attributes;
  ARNode Children;
  core::Variant value;
  std::string valueType;
};

// The text form an outputter writes its nodes in, where it has one that
// rows of values can be written in at once (TValueRowWriter).
enum class TRenderedForm : uint8_t { None, Xml, Json };

// Not thread-safe: an outputter is filled and read by one thread.
class IStructuredOutputter {
 public:
  virtual ~IStructuredOutputter() = default;
  virtual TRenderedForm RenderedForm() const { return TRenderedForm::None; }
  virtual RNode GetValueNode(const std::string& ANodeName, const core::Variant& AValue,
                             const std::string& AType, const ARNode& AAttributes = {}) = 0;
  // The same, taking a temporary value over instead of copying it.
  virtual RNode GetValueNode(const std::string& ANodeName, core::Variant&& AValue,
                             const std::string& AType, const ARNode& AAttributes = {}) = 0;
  virtual RNode GetCollectionNode(const std::string& AName, const ARNode& ANodes,
                                  const ARNode& AAttributes = {}) = 0;
  // The same, taking a temporary list of children over.
  virtual RNode GetCollectionNode(const std::string& AName, ARNode&& ANodes,
                                  const ARNode& AAttributes = {}) = 0;
  virtual RNode GetArrayNode(const std::string& AName, const ARNode& ANodes,
                             const ARNode& AAttributes = {}) = 0;
  // The node's attributes become exactly these.
  virtual void AddAttributesToNode(RNode& ANode, const ARNode& AAttributes) = 0;
  // These follow the node's attributes.
  virtual void AddAdditionalAttributesToNode(RNode& ANode, const ARNode& AAttributes) = 0;
  virtual void AddNode(const RNode& ANode) = 0;
  // The same, taking the node over instead of copying its tree.
  virtual void AddNode(RNode&& ANode) = 0;
  // Appends a copy of the child; raises EAssertionFailed unless the parent is
  // a "Collection".
  virtual void AddNode(RNode& AParent, const RNode& AChild) = 0;
  // A value node, or an empty collection to fill, made in place as the
  // parent's last child (no node is made and then moved in): the way to
  // write many rows. Raises EAssertionFailed unless the parent is a
  // "Collection"; the reference holds until the parent's children change.
  virtual RNode& AddValueNode(RNode& AParent, const std::string& ANodeName,
                              core::Variant&& AValue, const std::string& AType) = 0;
  virtual RNode& AddCollectionNode(RNode& AParent, const std::string& AName) = 0;
  virtual void AddNodes(const ARNode& Children) = 0;
  virtual void AddNodes(RNode& AParent, const ARNode& Children) = 0;
  // The top nodes rendered; they stay, so a second call renders them again.
  virtual std::string GetData(bool AIncludeComment) = 0;
};

class TBaseStructuredOutputter : public IStructuredOutputter {
 public:
  RNode GetValueNode(const std::string& ANodeName, const core::Variant& AValue,
                     const std::string& AType, const ARNode& AAttributes = {}) override;
  RNode GetValueNode(const std::string& ANodeName, core::Variant&& AValue,
                     const std::string& AType, const ARNode& AAttributes = {}) override;
  RNode GetCollectionNode(const std::string& AName, const ARNode& ANodes,
                          const ARNode& AAttributes = {}) override;
  RNode GetCollectionNode(const std::string& AName, ARNode&& ANodes,
                          const ARNode& AAttributes = {}) override;
  RNode GetArrayNode(const std::string& AName, const ARNode& ANodes,
                     const ARNode& AAttributes = {}) override;
  void AddAttributesToNode(RNode& ANode, const ARNode& AAttributes) override;
  void AddAdditionalAttributesToNode(RNode& ANode, const ARNode& AAttributes) override;
  void AddNode(const RNode& ANode) override;
  void AddNode(RNode&& ANode) override;
  void AddNode(RNode& AParent, const RNode& AChild) override;
  RNode& AddValueNode(RNode& AParent, const std::string& ANodeName, core::Variant&& AValue,
                      const std::string& AType) override;
  RNode& AddCollectionNode(RNode& AParent, const std::string& AName) override;
  void AddNodes(const ARNode& Children) override;
  void AddNodes(RNode& AParent, const ARNode& Children) override;
  virtual bool SupportsSchemaGeneration() { return false; }
  virtual std::string GetSchema() { return std::string(); }

  TBaseStructuredOutputter() = default;
  TBaseStructuredOutputter(const TBaseStructuredOutputter&) = delete;
  TBaseStructuredOutputter& operator=(const TBaseStructuredOutputter&) = delete;
  ~TBaseStructuredOutputter() override;

 protected:
  ARNode fNodes;

 private:
  // The allocator of the children lists this outputter makes: they take
  // their room from its arena, made at the first.
  TNodeAllocator<RNode> ListAllocator();

  TNodeArena* arena_ = nullptr;
};

class TXMLStructuredOutputter : public TBaseStructuredOutputter {
 public:
  static std::string dataoutputtype() { return "xml"; }
  TRenderedForm RenderedForm() const override { return TRenderedForm::Xml; }
  std::string GetData(bool AIncludeComment) override;
};

class TJSONStructuredOutputter : public TBaseStructuredOutputter {
 public:
  static std::string dataoutputtype() { return "json"; }
  TRenderedForm RenderedForm() const override { return TRenderedForm::Json; }
  // AIncludeComment is not used.
  std::string GetData(bool AIncludeComment) override;
};

// Rows of values (collections of "String" and "Integer" value nodes, the
// rows of a long read) added to a parent collection. Where the outputter
// has a text form, each value is written at once as the very text its node
// would render, and the rows become one "Rendered" node: a read then makes
// no node, name or variant per value, and frees none. For any other
// outputter the rows are its nodes. The rows are the parent's last children
// once Finish is called (the parent's other children may not change
// between the first row and Finish).
//
//   TValueRowWriter rows(*out, result);
//   rows.StartRow("row");
//   rows.AddInteger("col", -1);
//   rows.AddText("col", "London");
//   rows.EndRow();
//   rows.Finish();      // as result's child <row><col>-1</col><col>London</col></row>
//
// Not thread-safe: one thread, its outputter's. Names are kept as views
// until the row ends: pass texts that live as long (literals).
class TValueRowWriter {
 public:
  // Raises EAssertionFailed unless the parent is a "Collection".
  TValueRowWriter(IStructuredOutputter& AOut, RNode& AParent);
  TValueRowWriter(const TValueRowWriter&) = delete;
  TValueRowWriter& operator=(const TValueRowWriter&) = delete;

  // AValues: the values the row will hold, room made for them at once.
  void StartRow(std::string_view AName, size_t AValues);
  void AddText(std::string_view AName, std::string_view AText);
  void AddInteger(std::string_view AName, int64_t AValue);
  void EndRow();
  // Adds the rows written to the parent; the writer is done.
  void Finish();

 private:
  IStructuredOutputter& out_;
  RNode& parent_;
  const TRenderedForm form_;
  TTextSink text_{std::string_view()};
  std::string_view rowName_;
  RNode* row_ = nullptr;  // the row being written, as a node
  size_t rows_ = 0;
  bool firstValue_ = true;
  bool finished_ = false;
};

// The registry of writers by format name; XML and JSON are there from the
// start. Registration is start-up only.
using CBaseStructuredOutputter = std::function<std::unique_ptr<IStructuredOutputter>()>;
void RegisterStructuredOutputter(const std::string& format, CBaseStructuredOutputter create);
// A new writer for the format (compared without regard to case); null for an
// unknown one.
std::unique_ptr<IStructuredOutputter> GetStructuredOutputterForFormat(const std::string& AFormat);
std::shared_ptr<IStructuredOutputter> InterfaceStructuredOutputterForFormat(
    const std::string& AFormat);

void AppendRNodes(ARNode& target, const ARNode& nodes);
// The text XML-escaped, then with the backslash and the control characters
// JSON-escaped, in double quotes.
std::string GetJSONString(const std::string& AStr);
// Day/month/year without leading zeros: 2/3/2024.
std::string GetDateAsUKStr(core::TDateTime ADate);
// The XML declaration, with the settings' XML encoding when one is set.
std::string getxmlInitialString();

}  // namespace kov::gateway
