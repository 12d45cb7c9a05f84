#pragma once

#include <functional>
#include <string>

namespace kov::web {

class Form;
class PageContext;
class TemplateCache;

// The names of the form's hidden fields, which the page's script fills
// before it posts: the acting control's HTML name, its parameter, the
// track id (which the server gives each form it shows, to tell a page of a
// form since replaced) and the session id.
inline constexpr char kActionField[] = "kovAction";
inline constexpr char kActionParamField[] = "kovActionParam";
inline constexpr char kTrackIdField[] = "kovTrackID";
inline constexpr char kSessionIdField[] = "sesID";

// Where and as whom the page posts.
struct PagePost {
  std::string action;  // the URL of the session's post-backs
  std::string session_id;
  std::string track_id;
};

// What the server runs after every form it renders (the controller's
// after-render hook): last of the render, when the form's own hooks have
// run; it may still add to the page context.
using AfterRenderHook = std::function<void(Form& form, PageContext& page)>;

// The form's content, in this order: the form's OnRender; every region's
// OnRender, owners before their children; the HTML of the visible
// components, owners before their children (through the form's template
// when it has one, `templates` then required); the form's OnAfterRender;
// the after-render hook, when one is given.
std::string RenderFormBody(Form& form, PageContext& page, TemplateCache* templates,
                           const AfterRenderHook& after_render = {});

// The whole page: doctype; head with charset, title, style sheets, the page
// settings script, the script files (each once, in order) and one script of
// the one-time texts; body with one form posting to the session with its
// hidden fields and the content, the body appends, and last one script that
// runs the init block on load. Scripts the page context wrote carry
// data-kov ("settings", "once", "init").
std::string RenderPage(Form& form, PageContext& page, const PagePost& post,
                       TemplateCache* templates, const AfterRenderHook& after_render = {});

}  // namespace kov::web
