#include "web/page_render.h"

#include "web/escaping.h"
#include "web/frame.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "web/region.h"
#include "web/template_cache.h"
#include "web/template_fill.h"
#include "web/web_errors.h"

namespace kov::web {
namespace {

// The parts as one script element, each ended by a line break, written
// straight into the page.
void WriteScriptLines(HtmlWriter& out, const char* tag, const std::vector<std::string>& parts) {
  out.Open("script").Attr("data-kov", tag);
  for (const std::string& part : parts) out.Raw(part).Raw("\n");
  out.End("script");
}

// What the page adds around the body, so that it is written into one
// allocation.
size_t PageExtraSize(const PageContext& page) {
  size_t bytes = 1024 + page.Title().size() + page.InitLines().size();
  for (const auto* list : {&page.StyleSheets(), &page.ScriptFiles(), &page.ScriptsOnce(),
                           &page.PageSettings(), &page.BodyAppends()})
    for (const std::string& part : *list) bytes += part.size() + 48;
  return bytes;
}

void WriteHiddenField(HtmlWriter& out, const char* name, const std::string& value) {
  out.Void("input").Attr("type", "hidden").Attr("name", name).Attr("id", name).Attr("value", value);
}

}  // namespace

std::string RenderFormBody(Form& form, PageContext& page, TemplateCache* templates,
                           const AfterRenderHook& after_render) {
  form.OnRender(page);
  ForEachPreOrder(form, [&page](Component& component) {
    if (auto* region = dynamic_cast<Region*>(&component)) region->OnRender(page);
  });
  HtmlWriter out;
  // A page's body is a few kilobytes: grown from nothing it would be
  // copied again at each doubling.
  out.Reserve(8192);
  if (form.TemplatePath().empty()) {
    form.RenderHtml(out, page);
  } else {
    if (templates == nullptr)
      throw EWebPage("\"" + form.Name() + "\" has a template but no template cache");
    FillTemplate(*templates->Get(form.TemplatePath()), form, out, page);
  }
  form.OnAfterRender(page);
  if (after_render) after_render(form, page);
  for (const std::string& message : form.TakeMessages())
    page.AddToInitProc("alert(" + JsLiteral(message) + ");");
  return out.Take();
}

std::string RenderPage(Form& form, PageContext& page, const PagePost& post,
                       TemplateCache* templates, const AfterRenderHook& after_render) {
  const std::string body = RenderFormBody(form, page, templates, after_render);
  HtmlWriter out;
  // The page is the body and what the render collected around it: one
  // allocation.
  out.Reserve(body.size() + PageExtraSize(page));
  out.Raw("<!DOCTYPE html>\n").Open("html").Open("head").Void("meta").Attr("charset", "utf-8");
  out.Open("title").Text(page.Title()).End("title");
  // An empty icon of the page's own: the browser asks the server for no
  // "/favicon.ico", which the portal does not serve.
  out.Void("link").Attr("rel", "icon").Attr("href", "data:,");
  for (const std::string& url : page.StyleSheets())
    out.Void("link").Attr("rel", "stylesheet").Attr("href", url);
  if (!page.PageSettings().empty()) WriteScriptLines(out, "settings", page.PageSettings());
  for (const std::string& url : page.ScriptFiles())
    out.Open("script").Attr("src", url).End("script");
  WriteScriptLines(out, "once", page.ScriptsOnce());
  out.End("head").Raw("\n").Open("body");
  out.Open("form").Attr("method", "post").Attr("action", post.action).Attr("id", "SUBMITFORM");
  out.Attr("enctype", "multipart/form-data");
  WriteHiddenField(out, kActionField, "");
  WriteHiddenField(out, kActionParamField, "");
  WriteHiddenField(out, kTrackIdField, post.track_id);
  WriteHiddenField(out, kSessionIdField, post.session_id);
  out.Raw(body).End("form");
  for (const std::string& html : page.BodyAppends()) out.Raw(html);
  out.Open("script").Attr("data-kov", "init").Raw(PageContext::kInitBlockStart);
  out.Raw(page.InitLines()).Raw(PageContext::kInitBlockEnd).End("script");
  out.End("body").End("html");
  return out.Take();
}

}  // namespace kov::web
