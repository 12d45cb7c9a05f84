/*
 * Pins the exact HTML that single controls render, so a change in attribute order, escaping or
 * naming shows up as a failure. A table pairs a function that builds a control inside a frame with
 * the string expected from it. The loop gives each function a new form and frame, renders the
 * returned control alone, without the page around it, and compares the writer's whole output.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "web/controls/action_controls.h"
#include "web/controls/choice_controls.h"
#include "web/controls/text_controls.h"
#include "web/frame.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "web/region.h"

namespace kov::web::controls_golden_test {

// Each standard control, set up on a form inside a frame "Pane", and the
// exact HTML it renders.
TEST(ControlsGolden, EachControlRendersItsHtml) {
  struct Case {
    const char* what;
    // The lambdas spell out their return type because a deduced one would drop the reference and
    // yield a value instead of the control inside the frame.
    std::function<Component&(Frame&)> make;
    std::string html;
  } const cases[] = {
      {"edit",
       [](Frame& f) -> Component& {
         auto& c = f.Make<Edit>();
         c.SetText("a&b");
         // A maxlength is written only once set: the next case sets none and has no such
         // attribute, yet still writes an empty value.
         c.SetMaxLength(20);
         return c;
       },
       R"(<input type="text" name="EDIT1PANE" id="EDIT1PANE" value="a&amp;b" maxlength="20">)"},
      {"disabled edit",
       [](Frame& f) -> Component& {
         auto& c = f.Make<Edit>();
         c.SetEnabled(false);
         return c;
       },
       R"(<input type="text" name="EDIT1PANE" id="EDIT1PANE" value="" disabled>)"},
      {"label",
       [](Frame& f) -> Component& {
         auto& c = f.Make<Label>();
         c.SetCaption("Hours <total>");
         return c;
       },
       R"(<span id="LABEL1PANE">Hours &lt;total&gt;</span>)"},
      {"check box",
       [](Frame& f) -> Component& {
         auto& c = f.Make<CheckBox>();
         // The control's own name comes first, then the frame's, in capitals: Active in Pane gives
         // ACTIVEPANE, which the label's "for" must repeat to belong to the box.
         c.SetName("Active");
         c.SetChecked(true);
         c.SetCaption("Active");
         return c;
       },
       R"(<input type="checkbox" name="ACTIVEPANE" id="ACTIVEPANE" value="on" checked><label for="ACTIVEPANE">Active</label>)"},
      {"combo",
       [](Frame& f) -> Component& {
         auto& c = f.Make<Combo>();
         c.AddItem("1", "One");
         c.AddItem("2", "Two \"2\"");
         c.SetSelected("2");
         return c;
       },
       R"(<select name="COMBO1PANE" id="COMBO1PANE"><option value="1">One</option><option value="2" selected>Two &quot;2&quot;</option></select>)"},
      {"button",
       [](Frame& f) -> Component& {
         auto& c = f.Make<Button>();
         c.SetName("Save");
         c.SetCaption("Save");
         // The confirm text travels as the last argument of the click call; the link below sets
         // none and passes an empty string there.
         c.SetConfirm("Sure?");
         return c;
       },
       R"(<input type="button" name="SAVEPANE" id="SAVEPANE" value="Save" onclick="SubmitClickConfirm(&apos;SAVEPANE&apos;,&apos;&apos;,true,&apos;Sure?&apos;);return false;">)"},
      {"link",
       [](Frame& f) -> Component& {
         auto& c = f.Make<Link>();
         c.SetCaption("Open");
         return c;
       },
       R"(<a id="LINK1PANE" href="#" onclick="SubmitClickConfirm(&apos;LINK1PANE&apos;,&apos;&apos;,false,&apos;&apos;);return false;">Open</a>)"},
      {"disabled link",
       [](Frame& f) -> Component& {
         auto& c = f.Make<Link>();
         c.SetCaption("Open");
         // Disabling a link removes its onclick but keeps the href, where a disabled input gets an
         // attribute instead.
         c.SetEnabled(false);
         return c;
       },
       R"(<a id="LINK1PANE" href="#">Open</a>)"},
      {"image",
       [](Frame& f) -> Component& {
         auto& c = f.Make<Image>();
         c.SetSource("/Files/static/images/logo.png?a=1&b=2");
         c.SetAltText("Logo");
         return c;
       },
       R"(<img id="IMAGE1PANE" src="/Files/static/images/logo.png?a=1&amp;b=2" alt="Logo">)"},
      {"hidden field",
       [](Frame& f) -> Component& {
         auto& c = f.Make<HiddenField>();
         c.SetValueText("42");
         return c;
       },
       R"(<input type="hidden" name="HIDDENFIELD1PANE" id="HIDDENFIELD1PANE" value="42">)"},
      {"region",
       [](Frame& f) -> Component& {
         auto& c = f.Make<Region>();
         c.Make<Label>().SetCaption("x");
         // The hidden label must leave no trace in the region's output. The visible one is
         // LABEL1PANE: a region adds nothing to its children's names.
         c.Make<Label>().SetVisible(false);
         return c;
       },
       R"(<div id="REGION1PANE"><span id="LABEL1PANE">x</span></div>)"},
  };
  for (const Case& c : cases) {
    // A new form for each case restarts the numbering, so both edit cases can expect EDIT1PANE.
    Form form;
    auto& frame = form.Make<Frame>();
    frame.SetName("Pane");
    Component& control = c.make(frame);
    HtmlWriter out;
    PageContext page;
    control.RenderHtml(out, page);
    EXPECT_EQ(out.Html(), c.html) << c.what;
  }
}

}  // namespace kov::web::controls_golden_test
