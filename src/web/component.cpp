/*
 * Keeps the tree of page components, in which each owner holds its children and sibling names stay
 * unique. SetName and AddChild both check names through NameTaken before they store anything, so a
 * refused name leaves the tree as it was. Rendering walks down from owner to children, while
 * HtmlName walks up the owners to build the name that elements use.
 */
#include "web/component.h"

#include "core/text/ascii_case.h"
#include "web/frame.h"
#include "web/html_writer.h"
#include "web/web_errors.h"

namespace kov::web {
namespace {

bool IsIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && (i == 0 || c < '0' || c > '9')) return false;
  }
  return true;
}

}  // namespace

Component::~Component() = default;

// The except argument lets a component be renamed to its own name in another case, such as "edit1"
// to "Edit1", without clashing with itself.
bool Component::NameTaken(std::string_view name, const Component* except) const {
  for (const auto& child : children_)
    if (child.get() != except && core::SameText(child->name_, name)) return true;
  return false;
}

void Component::SetName(std::string name) {
  if (!IsIdentifier(name))
    throw EWebPage(
        "A component's name must be a letter or \"_\" followed by letters, digits or \"_\": \"" +
        name.substr(0, 80) + "\"");
  if (owner_ != nullptr && owner_->NameTaken(name, this))
    throw EWebPage("\"" + owner_->name_ + "\" already has a component named \"" + name + "\"");
  name_ = std::move(name);
}

void Component::AddChild(std::unique_ptr<Component> child) {
  if (child->owner_ != nullptr) throw EWebPage("\"" + child->name_ + "\" has an owner already");
  if (child->name_.empty()) {
    // With "Edit1" and "Edit3" taken, the stem "Edit" gives "Edit2", since gaps are filled first.
    int number = 1;
    while (NameTaken(child->stem_ + std::to_string(number), nullptr)) ++number;
    child->name_ = child->stem_ + std::to_string(number);
  } else if (NameTaken(child->name_, nullptr)) {
    throw EWebPage("\"" + name_ + "\" already has a component named \"" + child->name_ + "\"");
  }
  child->owner_ = this;
  children_.push_back(std::move(child));
}

Component* Component::Child(std::string_view name) const {
  for (const auto& child : children_)
    if (core::SameText(child->name_, name)) return child.get();
  return nullptr;
}

std::string Component::HtmlName() const {
  // The walk starts at the owner, so a frame's own name is not added to itself. "Edit1" inside the
  // frame "Address" becomes "EDIT1ADDRESS"; frames further out add nothing, and meeting the form
  // first leaves "EDIT1".
  for (const Component* up = owner_; up != nullptr; up = up->owner_) {
    if (up->scope_ == NameScope::kForm) break;
    if (up->scope_ == NameScope::kFrame)
      return core::UpperAscii(name_) + core::UpperAscii(up->name_);
  }
  return core::UpperAscii(name_);
}

void Component::RenderHtml(HtmlWriter& out, PageContext& page) const { RenderChildren(out, page); }

void Component::RenderChildren(HtmlWriter& out, PageContext& page) const {
  // A hidden child is skipped together with everything it holds.
  for (const auto& child : children_)
    if (child->Visible()) child->RenderHtml(out, page);
}

void Component::RenderBlock(HtmlWriter& out, PageContext& page) const {
  out.Open("div").Attr("id", HtmlName());
  RenderChildren(out, page);
  out.End("div");
}

}  // namespace kov::web
