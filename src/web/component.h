#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kov::web {

class HtmlWriter;
class PageContext;

// A part of a page: an owner, the children it owns, and a name unique among
// its owner's children (letters of either case count as the same, since the
// page upper-cases names). A component added without a name gets its stem
// and the lowest number not taken ("Edit1", "Edit2"). Names are plain
// identifiers (a letter or "_", then letters, digits, "_"), so they are safe
// as element ids and inside scripts. Not thread-safe: a page's components
// are used under their session's lock.
class Component {
 public:
  explicit Component(std::string stem) : stem_(std::move(stem)) {}
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  Component* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  // Raises EWebPage for a name that is not an identifier or that a sibling has.
  void SetName(std::string name);

  // Takes the child, names it when it has no name, and returns it.
  template <class T>
  T& Add(std::unique_ptr<T> child) {
    T& added = *child;
    AddChild(std::move(child));
    return added;
  }
  template <class T, class... Args>
  T& Make(Args&&... args) {
    return Add(std::make_unique<T>(std::forward<Args>(args)...));
  }
  const std::vector<std::unique_ptr<Component>>& Children() const { return children_; }
  // The child of that name (any case), or nullptr.
  Component* Child(std::string_view name) const;

  // The name elements and scripts use: the name upper-cased, followed by the
  // upper-cased name of the nearest frame when a frame comes before the form
  // on the way up the owners.
  std::string HtmlName() const;

  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }

  // Writes this component's HTML and, where it holds them, its visible
  // children's (RenderChildren). Called only for visible components.
  virtual void RenderHtml(HtmlWriter& out, PageContext& page) const;

 protected:
  // What the HTML name rule looks for on the way up (HtmlName), kept here
  // so that a page's many names need no type checks.
  enum class NameScope { kNone, kFrame, kForm };
  Component(std::string stem, NameScope scope) : stem_(std::move(stem)), scope_(scope) {}

  void RenderChildren(HtmlWriter& out, PageContext& page) const;
  // A div with the HTML name as its id, around the visible children.
  void RenderBlock(HtmlWriter& out, PageContext& page) const;

 private:
  void AddChild(std::unique_ptr<Component> child);
  bool NameTaken(std::string_view name, const Component* except) const;

  std::string stem_;
  std::string name_;
  Component* owner_ = nullptr;
  std::vector<std::unique_ptr<Component>> children_;
  bool visible_ = true;
  NameScope scope_ = NameScope::kNone;
};

// Calls fn on the component and every descendant, owner before children,
// children in the order added.
template <class Fn>
void ForEachPreOrder(Component& root, Fn&& fn) {
  fn(root);
  for (const auto& child : root.Children()) ForEachPreOrder(*child, fn);
}

}  // namespace kov::web
