/*
 * Puts one control at a time on a form of its own, hands it posted or preset values, and compares
 * its fields, HTML and page statements with exact expectations. Posted text goes to Accepts and
 * then SetValue, or through DecodePostBack for the form as a whole. Output goes through Render,
 * which collects the HTML and a PageContext; Recorded runs that context's scripts in Node and
 * returns a log, in which FindPath looks up what the script library was asked to do. Text with
 * quotes, tags and line breaks is sent along this path to show that it comes out unchanged at the
 * far end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "platform/convert_error.h"
#include "render_support.h"
#include "web/escaping.h"
#include "web/frame.h"
#include "web/post_back.h"
#include "web/web_errors.h"
#include "webctl/combos/grouped_combo.h"
#include "webctl/combos/hist_combo.h"
#include "webctl/combos/multi_col_combo.h"
#include "webctl/date_picker/kov_date_picker.h"
#include "webctl/factories/control_factories.h"

// The server side of the portal's own controls: the HTML and statements
// they write, checked as JavaScript by Node and run against the recording
// stand-in of the script library, and what they make of posted values.
namespace kov::webctl::test {
namespace {

using core::EncodeDate;
using core::EncodeTime;

// A control on a form of its own, named as the page names it.
template <class T>
struct OnForm {
  // The controls write their name in capitals, so a control named "when" here appears as WHEN in
  // the HTML, in script variables and as the key of its posted field.
  web::Form form{"TestForm"};
  // A plain pointer to the object that form.Make returned. Use it only while this OnForm is alive.
  T* control;
  explicit OnForm(const char* name) {
    form.SetName("TestForm");
    control = &form.Make<T>();
    control->SetName(name);
  }
  // With this, dp->X reaches the control, while dp.form and dp.control reach the wrapper itself.
  T* operator->() { return control; }
};

// ---- date picker ----------------------------------------------------------

TEST(DatePicker, PostedTextsChangeTheDayAndKeepTheTimeOfDay) {
  // One post against the same stored value: the text sent, the date it must leave, and the text
  // the next rendering must show.
  struct Case {
    const char* posted;
    core::TDateTime expected;
    const char* rendered;
  };
  // Date and time add up to one number: whole days plus a fraction, 14:30 being 14.5/24 of a day.
  // Keeping the time of day means keeping that fraction.
  const core::TDateTime stored = EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0);
  // Texts are read day first, so 7/4/2024 is 7 April. An empty text clears the whole value to 0,
  // time included. A text that lacks three parts separated by slashes is accepted but leaves the
  // date as it was, and 29/2/2024 passes because 2024 is a leap year.
  const std::vector<Case> cases = {
      {"7/4/2024", EncodeDate(2024, 4, 7) + EncodeTime(14, 30, 0, 0), "7/4/2024"},
      {"", 0, ""},
      {"2024-04-07", stored, "5/3/2024"},  // one part: the date stays
      {"1/2", stored, "5/3/2024"},
      {"29/2/2024", EncodeDate(2024, 2, 29) + EncodeTime(14, 30, 0, 0), "29/2/2024"},
  };
  for (const Case& c : cases) {
    OnForm<TIWKovDatePicker> dp("when");
    dp->SetDateValue(stored);
    ASSERT_TRUE(dp->Accepts(c.posted)) << c.posted;
    dp->SetValue(c.posted);
    EXPECT_DOUBLE_EQ(dp->FDateValue, c.expected) << c.posted;
    // The raw text is kept even where it did not change the date: after "2024-04-07" FStrValue
    // holds that text, while the page is given 5/3/2024, made from FDateValue.
    EXPECT_EQ(dp->FStrValue, c.posted) << "the text as posted";
    const Rendered r = Render(*dp.control);
    // The value is looked for in the last init statement. Day and month are written without
    // leading zeros, and a date of 0 is written as an empty text.
    EXPECT_NE(r.page.InitStatements().back().find("setControlVal(dpWHEN, -1,'" +
                                                  std::string(c.rendered) + "');"),
              std::string::npos)
        << c.posted << ": " << r.page.InitStatements().back();
  }
}

TEST(DatePicker, ATextOfThreePartsThatIsNoDateIsRefusedBeforeAnythingChanges) {
  // One text for each way to fail: a day its month does not have, a part that is no number, and
  // zeros in all three parts.
  for (const char* posted : {"31/2/2024", "5/x/2024", "0/0/0"}) {
    OnForm<TIWKovDatePicker> dp("when");
    dp->SetDateValue(EncodeDate(2024, 3, 5));
    EXPECT_FALSE(dp->Accepts(posted)) << posted;
    // SetValue checks for itself and throws even when a caller has ignored the answer of Accepts.
    EXPECT_THROW(dp->SetValue(posted), EConvertError) << posted;
    EXPECT_DOUBLE_EQ(dp->FDateValue, EncodeDate(2024, 3, 5));
    // Through the page's post-back: refused, nothing changed.
    web::PostedFields fields{{"WHEN", posted}};
    // DecodePostBack reports the refusal as EWebPostBack, not as the EConvertError that a direct
    // SetValue throws.
    EXPECT_THROW(web::DecodePostBack(dp.form, fields, {}), web::EWebPostBack) << posted;
    EXPECT_DOUBLE_EQ(dp->FDateValue, EncodeDate(2024, 3, 5));
  }
}

// A page presets a picker with a date or with the portal's text of one.
TEST(DatePicker, APresetValueIsADateOrADayMonthYearText) {
  OnForm<TIWKovDatePicker> dp("when");
  const core::TDateTime afternoon = EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0);
  // A date variant is taken whole, with its time of day.
  SetControlVal(dp.control, -1, core::Variant(afternoon));
  EXPECT_DOUBLE_EQ(dp->FDateValue, afternoon);
  SetControlVal(dp.control, -1, core::Variant("17/4/2024"));
  // Unlike a post, a preset text does not keep the stored time: the value was 14:30 on 5 March,
  // and after "17/4/2024" it is exactly midnight of 17 April.
  EXPECT_DOUBLE_EQ(dp->FDateValue, EncodeDate(2024, 4, 17));
  EXPECT_EQ(dp->FStrValue, "17/4/2024");
  SetControlVal(dp.control, -1, core::Variant(""));
  EXPECT_DOUBLE_EQ(dp->FDateValue, 0);
  SetControlVal(dp.control, -1, core::Variant::Null());
  EXPECT_DOUBLE_EQ(dp->FDateValue, 0);
  // A preset has no Accepts step before it, so an impossible date reaches the caller as an
  // exception.
  EXPECT_THROW(SetControlVal(dp.control, -1, core::Variant("31/2/2024")), EConvertError);
}

TEST(DatePicker, RendersItsInputAndStatementsWhichTheLibraryReceives) {
  OnForm<TIWKovDatePicker> dp("when");
  EXPECT_GT(dp->FDateValue - static_cast<int64_t>(dp->FDateValue), -1);  // a new one: now
  dp->SetDateValue(EncodeDate(2024, 3, 5));
  // The width of 140 and the z-index of 7 come back below as arguments of AddDatePicker, which is
  // why they are set to values that stand out.
  dp->SetBounds(0, 0, 140, 21);
  dp->SetZIndex(7);
  dp->FOnDateChange = "pageDateChanged('when');";
  // The handler does nothing, since no post is made here. It is set so that the change script
  // contains the post to the server as well as the page's own code.
  dp->SetOnChange([](TPlacedControl&) {});
  const Rendered r = Render(*dp.control);
  EXPECT_EQ(r.html,
            "<div id=\"WHEN\"><input id=\"WHEN_INPUT\" name=\"WHEN\" "
            "style=\"visibility:hidden;width:0px;display:none;\"></div>");
  // The variable is declared in the first one-time script and the change code follows in the
  // second. The size is asserted first because both are then read by index.
  ASSERT_EQ(r.page.ScriptsOnce().size(), 2u);
  EXPECT_EQ(r.page.ScriptsOnce()[0], "var dpWHEN = null;");
  const std::string& change = r.page.ScriptsOnce()[1];
  // The page's code runs before the post.
  EXPECT_LT(change.find("pageDateChanged('when');"), change.find("SubmitClickConfirm('WHEN'"));
  EXPECT_NE(r.page.ScriptFiles().at(0).find("kov_date_picker.js"), std::string::npos);
  // NodeCheck has the shell print the exit code after Node's output, so "rc=0" means the script
  // parsed. It is not run until Recorded is called.
  EXPECT_NE(NodeCheck(PageScript(r.page)).find("rc=0"), std::string::npos);
  const auto log = Recorded(r.page);
  const core::Json* made = FindPath(log, "AddDatePicker");
  // FindPath returns null when the call was not made. The fatal assertion ends the test before the
  // pointer is used.
  ASSERT_NE(made, nullptr);
  EXPECT_EQ((*made)["args"], core::Json::parse(R"(["WHEN_dp", 0, 140, 0, 7])"));
  const core::Json* set = FindPath(log, "setControlVal");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ((*set)["args"][2], "5/3/2024");
  // The recorder names a method called on a result after the call that gave it, hence the
  // parentheses inside the path.
  const core::Json* enabled = FindPath(log, "AddDatePicker().setEnabled");
  ASSERT_NE(enabled, nullptr);
  EXPECT_EQ((*enabled)["args"][0], true);
}

// ---- look-up combo --------------------------------------------------------

TEST(MultiColCombo, PostedSelectionsSplitAtTheLastSeparator) {
  struct Case {
    const char* posted;
    const char* text;
    int32_t id;
  };
  // The text may contain the separator itself: "a::::b::::7" is cut before the 7 and leaves
  // "a::::b". The id becomes -1 when it is absent, is no number or comes with an empty text, so
  // "::::42" does not select 42.
  const std::vector<Case> cases = {
      {"Smith::::42", "Smith", 42}, {"Smith::::", "Smith", -1}, {"::::42", "", -1},
      {"a::::b::::7", "a::::b", 7}, {"", "", -1},               {"Smith::::x1", "Smith", -1},
      {"Smith", "Smith", -1},
  };
  for (const Case& c : cases) {
    OnForm<TIWMultiColCombo> combo("res");
    combo->AddColumn("RES", "RES_DESCR", "Name");
    // An earlier selection is needed here, because SetValue must move it to FPrevValue and
    // FPrevSelID before it stores the new one.
    combo->SetSelValue("Old");
    combo->SetSelID(3);
    combo->SetValue(c.posted);
    EXPECT_EQ(combo->FSelValue, c.text) << c.posted;
    EXPECT_EQ(combo->FSelID, c.id) << c.posted;
    EXPECT_EQ(combo->FPrevValue, "Old") << c.posted;
    EXPECT_EQ(combo->FPrevSelID, 3) << c.posted;
    // The first column holds its own copy of text and id, which must follow the combo's selection.
    EXPECT_EQ(combo->FCols[0]->FValue, c.text);
    EXPECT_EQ(combo->FCols[0]->FID, c.id);
  }
}

TEST(MultiColCombo, ANewComboRendersNoValueAndNoColumns) {
  OnForm<TIWMultiColCombo> combo("res");
  combo->SetSelValue("x");  // no column to take it
  combo->SetSelValue("");
  const Rendered r = Render(*combo.control);
  EXPECT_EQ(r.html,
            "<div id=\"RESdiv\"><input id=\"RES\" name=\"RES\" type=\"hidden\" "
            "style=\"width:0px;visibility:hidden\"></div>");
  EXPECT_NE(r.page.InitStatements()[0].find("new Array()"), std::string::npos);
  EXPECT_NE(r.page.InitStatements()[1].find("DynCombRESObj.val = '';"), std::string::npos);
  // A combo that was never given an id writes 0, whereas a post without a usable id leaves -1.
  EXPECT_NE(r.page.InitStatements()[1].find("DynCombRESObj.valID = 0;"), std::string::npos);
  ASSERT_EQ(r.page.ScriptFiles().size(), 1u);
  EXPECT_NE(r.page.ScriptFiles()[0].find("kov_multi_col_combo.js"), std::string::npos);
}

TEST(MultiColCombo, StoredTextReachesTheLibraryExactAndTheConditionStaysOnTheServer) {
  OnForm<TIWMultiColCombo> combo("res");
  // This overload takes ownership of a finished column, here one with a width of 200 and a title
  // full of special characters. The next call has the combo make the column itself.
  combo->AddColumn(std::make_unique<TIWMultiColumn>("RES", "RES_DESCR", kHostile, 200));
  combo->AddColumn("RES", "RES_OFFICE", "Office");
  combo->SetSelValue(kHostile);
  combo->SetSelID(12);
  combo->FExtraQuery = "RES_OFFICE <> 'Paris'";
  combo->FDoOnChange = "return pageResChanged(id);";
  combo->FBaseTable = "RES";
  combo->SetOnChange([](TPlacedControl&) {});
  const Rendered r = Render(*combo.control);
  // The hidden input carries the text itself, HTML-encoded once.
  EXPECT_NE(r.html.find("value=\"&lt;/script&gt;"), std::string::npos) << r.html;
  // The input's value is text, separator and id, the same form a post has. The text here ends in
  // the separator too, so eight colons stand before the 12, and cutting at the last separator
  // still gives the text back whole.
  EXPECT_NE(r.html.find("::::12\""), std::string::npos);
  const std::string script = PageScript(r.page);
  EXPECT_EQ(script.find("Paris"), std::string::npos) << "the condition never reaches the page";
  EXPECT_NE(NodeCheck(script).find("rc=0"), std::string::npos) << NodeCheck(script);
  const auto log = Recorded(r.page);
  const core::Json* made = FindPath(log, "MultiColDynCombo");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ((*made)["args"][0], "RES");
  // The recorder gives each constructed object a name, and later property sets on it are logged
  // under that name with the property appended.
  const std::string instance = (*made)["instance"];
  std::string val, previous, baseTable;
  bool changeHooked = false, jsChangeHooked = false;
  // Walks the whole log instead of using FindPath, because several properties of the one instance
  // are wanted and entries other than sets must be skipped.
  for (const core::Json& e : log) {
    if (e["op"] != "set") continue;
    if (e["path"] == instance + ".val") val = e["value"];
    if (e["path"] == instance + ".previousVal") previous = e["value"];
    if (e["path"] == instance + ".baseTable") baseTable = e["value"];
    if (e["path"] == instance + ".changeEvent") changeHooked = true;
    if (e["path"] == instance + ".jsChangeEvent") jsChangeHooked = true;
  }
  // Node has undone the escaping by now, so equality with the original text shows that nothing was
  // lost or encoded twice.
  EXPECT_EQ(val, kHostile);
  EXPECT_EQ(previous, kHostile);
  EXPECT_EQ(baseTable, "RES");
  EXPECT_TRUE(changeHooked && jsChangeHooked);
  const core::Json* column = FindPath(log, "DynCol");
  ASSERT_NE(column, nullptr);
  // The 200 is the column's width and the 12 the selected id; the two texts are the title and the
  // selected value. The text is put in with dump() because its quotes and line breaks would spoil
  // JSON written by hand.
  EXPECT_EQ((*column)["args"], core::Json::parse(std::string(R"(["RES", "RES_DESCR", 200, 12, )") +
                                                 core::Json(kHostile).dump() + ", " +
                                                 core::Json(kHostile).dump() + "]"));
}

// ---- multi-value combo ----------------------------------------------------

TEST(HistCombo, EntriesMakeTheHistoryXml) {
  OnForm<TIWMultiValCombo> combo("people");
  // FHistXml stays empty until an entry is added, while GetHistXml already answers with a
  // well-formed history that has no entries.
  EXPECT_EQ(combo->FHistXml, "");
  EXPECT_EQ(combo->GetHistXml(), "<history></history>");
  combo->AddHistEntry(12, "Smith & Sons", EncodeDate(2024, 3, 5));
  EXPECT_EQ(combo->FHistXml,
            "<history><hist><id>12</id><name>Smith &amp; Sons</name><date>5/3/2024</date></hist>"
            "</history>");
  combo->AddHistEntry(3, "<Patel>", EncodeDate(2024, 12, 31));
  ASSERT_EQ(combo->FHistEntries.size(), 2u);
  // Encoding happens only on the way into the XML; the entry itself keeps the plain text.
  EXPECT_EQ(combo->FHistEntries[1].Value, "<Patel>");
  // What it writes, it reads back.
  OnForm<TIWMultiValCombo> other("people");
  other->SetValue(combo->FHistXml);
  ASSERT_EQ(other->FHistEntries.size(), 2u);
  EXPECT_EQ(other->FHistEntries[0].Value, "Smith & Sons");
  EXPECT_EQ(other->FHistEntries[1].Id, 3);
  EXPECT_DOUBLE_EQ(other->FHistEntries[1].DateValue, EncodeDate(2024, 12, 31));
  combo->ClearHistEntries();
  EXPECT_EQ(combo->GetHistXml(), "<history></history>");
}

TEST(HistCombo, PostedTextsGiveTheEntriesTheyHold) {
  struct Case {
    const char* posted;
    size_t entries;
  };
  // An entry with an unreadable id, no date and an unknown element next to it still counts. A root
  // other than history gives no entries, and text that is no XML gives none either, without an
  // exception.
  const std::vector<Case> cases = {
      {"<history><hist><id>x</id><name>A</name><date></date></hist><other/></history>", 1},
      {"<list><hist><id>1</id></hist></list>", 0},
      {"not xml <", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    OnForm<TIWMultiValCombo> combo("people");
    // A post-back is checked against the session's look-up (combo_lookup_demo_test);
    // without a logged-on session there is nothing to check against.
    EXPECT_FALSE(combo->Accepts(c.posted)) << c.posted;
    combo->SetValue(c.posted);
    // The posted text is stored as it came, even when no entries could be read from it.
    EXPECT_EQ(combo->FHistXml, c.posted);
    EXPECT_EQ(combo->FHistEntries.size(), c.entries) << c.posted;
  }
  OnForm<TIWMultiValCombo> combo("people");
  combo->SetValue(cases[0].posted);
  // Unreadable parts fall back one by one: the id "x" becomes -1 and the empty date 0, while the
  // name is kept.
  EXPECT_EQ(combo->FHistEntries[0].Id, -1);
  EXPECT_EQ(combo->FHistEntries[0].Value, "A");
  EXPECT_DOUBLE_EQ(combo->FHistEntries[0].DateValue, 0);
  // An empty date is tolerated, but a date that is written and cannot exist makes SetValue throw.
  const char* badDate = "<history><hist><id>1</id><name>A</name><date>31/2/2024</date></hist></history>";
  EXPECT_FALSE(combo->Accepts(badDate));
  EXPECT_THROW(combo->SetValue(badDate), EConvertError);
}

TEST(HistCombo, RendersTheFunctionThatMakesTheLibraryObject) {
  OnForm<TIWMultiValCombo> combo("people");
  combo->FTable = "RES";
  combo->FField = "RES_DESCR";
  combo->FExtraQuery = kHostile;
  combo->SetBounds(0, 0, 250, 21);
  combo->AddHistEntry(2, kHostile, EncodeDate(2024, 3, 5));
  const Rendered r = Render(*combo.control);
  EXPECT_EQ(r.html.find("<b>"), std::string::npos) << r.html;
  // The hidden input holds the history XML, whose own markup is HTML-encoded again as an attribute
  // value.
  EXPECT_NE(r.html.find("value=\"&lt;history&gt;"), std::string::npos) << r.html;
  EXPECT_NE(r.page.ScriptFiles().at(0).find("kov_hist_combo.js"), std::string::npos);
  const std::string script = PageScript(r.page);
  EXPECT_NE(NodeCheck(script).find("rc=0"), std::string::npos) << NodeCheck(script);
  const auto log = Recorded(r.page);
  const core::Json* made = FindPath(log, "HistCombo");
  ASSERT_NE(made, nullptr);
  // The first argument is the control's name in capitals, the second FTable and the last FField.
  EXPECT_EQ((*made)["args"], core::Json::parse(R"(["PEOPLE", "RES", null, true, null, "RES_DESCR"])"));
  const std::string instance = (*made)["instance"];
  std::string extQuery;
  bool created = false;
  // Property sets and method calls share one log, so op has to be tested together with path.
  for (const core::Json& e : log) {
    if (e["op"] == "set" && e["path"] == instance + ".extQuery") extQuery = e["value"];
    if (e["op"] == "call" && e["path"] == instance + ".createElem") created = true;
  }
  EXPECT_EQ(extQuery, kHostile);
  EXPECT_TRUE(created);
}

// ---- grouped drop-down ----------------------------------------------------

struct GroupedFixture : ::testing::Test {
  // The groups are passed to the combo as pointers to these vectors. They are declared before
  // combo so that they are destroyed after it.
  const std::vector<std::string> finance = {"A", "B"};
  const std::vector<std::string> general = {"C"};
  OnForm<TIWGroupedCombo> combo{"report"};
  void SetUp() override {
    combo->SetGroupsAndItems({{"Finance", &finance}, {"", &general}});
    // Fills Items in the order the options are shown. The group without a name sorts first, which
    // gives C, A, B, so option values and positions in Items agree.
    for (const auto& group : combo->SortedGroups())
      for (const std::string& entry : *group.second) combo->Items.push_back(entry);
    combo->SetBounds(0, 0, 200, 21);
  }
};

TEST_F(GroupedFixture, OptionsArePositionsCountedAcrossTheGroups) {
  // Without a required selection, the list starts with an extra option whose value is -1.
  combo->RequireSelection = false;
  combo->ItemIndex = 1;
  const Rendered r = Render(*combo.control);
  EXPECT_EQ(r.html,
            "<select name=\"REPORT\" id=\"REPORT\" size=\"1\" style=\"width:200px\">"
            "<option value=\"-1\">-- No Selection --</option><option value=\"0\">C</option>"
            "<optgroup label=\"Finance\"><option value=\"1\" selected>A</option>"
            "<option value=\"2\">B</option></optgroup></select>");
  for (const auto& [posted, index] : std::vector<std::pair<std::string, int32_t>>{
           {"0", 0}, {"2", 2}, {"-1", -1}}) {
    ASSERT_TRUE(combo->Accepts(posted));
    combo->SetValue(posted);
    EXPECT_EQ(combo->ItemIndex, index);
  }
  // The three items have positions 0 to 2, so 3 is one past the end. The others are not whole
  // numbers in plain digits.
  for (const char* refused : {"3", "x", "", "1.0"}) EXPECT_FALSE(combo->Accepts(refused)) << refused;
}

// A page that fills Items in its own order (here the groups as it had
// them, before sorting): each option still posts the position of its own
// entry, and the selection marks the item ItemIndex names.
TEST_F(GroupedFixture, OptionsPointAtTheirOwnItemsWhateverOrderItemsWasFilledIn) {
  // C is still shown first, since its group has no name, but it carries the value 2, its position
  // in this list.
  combo->Items = {"A", "B", "C"};
  combo->ItemIndex = 2;
  const Rendered r = Render(*combo.control);
  EXPECT_EQ(r.html,
            "<select name=\"REPORT\" id=\"REPORT\" size=\"1\" style=\"width:200px\">"
            "<option value=\"2\" selected>C</option>"
            "<optgroup label=\"Finance\"><option value=\"0\">A</option>"
            "<option value=\"1\">B</option></optgroup></select>");
  for (const auto& [posted, item] :
       std::vector<std::pair<std::string, std::string>>{{"0", "A"}, {"1", "B"}, {"2", "C"}}) {
    ASSERT_TRUE(combo->Accepts(posted));
    combo->SetValue(posted);
    EXPECT_EQ(combo->Items[static_cast<size_t>(combo->ItemIndex)], item) << posted;
  }
  // Equal entries of two groups take the two equal items in turn; an entry
  // that is no item is not offered.
  const std::vector<std::string> x = {"Same", "Only here"};
  const std::vector<std::string> y = {"Same"};
  combo->SetGroupsAndItems({{"Y", &y}, {"X", &x}});
  // The groups are given as Y, X but shown as X, Y. The "Same" of X therefore takes item 0 and
  // that of Y item 1, and "Only here" finds no item and is left out.
  combo->Items = {"Same", "Same"};
  combo->ItemIndex = 1;
  EXPECT_EQ(Render(*combo.control).html,
            "<select name=\"REPORT\" id=\"REPORT\" size=\"1\" style=\"width:200px\">"
            "<optgroup label=\"X\"><option value=\"0\">Same</option></optgroup>"
            "<optgroup label=\"Y\"><option value=\"1\" selected>Same</option></optgroup>"
            "</select>");
}

TEST_F(GroupedFixture, ARequiredComboWithoutSelectionRegistersItsCheck) {
  combo->Required = true;
  combo->FriendlyName = kHostile;
  // With nothing selected, the option for -1 is written and marked as selected.
  combo->ItemIndex = -1;
  combo->SetOnChange([](TPlacedControl&) {});
  const Rendered r = Render(*combo.control);
  EXPECT_NE(r.html.find("<option value=\"-1\" selected>"), std::string::npos);
  EXPECT_NE(r.html.find("onchange=\"SubmitClickConfirm("), std::string::npos);
  EXPECT_NE(NodeCheck(PageScript(r.page)).find("rc=0"), std::string::npos);
  const auto log = Recorded(r.page);
  const core::Json* check = FindPath(log, "kovAddValidation");
  ASSERT_NE(check, nullptr);
  EXPECT_EQ((*check)["args"][0], "REPORT");
  // The message is built from FriendlyName and arrives in the library as plain text, with its
  // quotes and tags intact.
  EXPECT_EQ((*check)["args"][2], std::string(kHostile) + " is required");
}

TEST_F(GroupedFixture, ItemsWithValuesPostTheirValues) {
  const std::vector<std::string> valued = {"Monthly=m1", "Weekly=w1"};
  combo->SetGroupsAndItems({{"Z", &valued}});
  // Items holds the same Name=Value strings as the group. The part before the equals sign is shown
  // and the part after it is posted.
  combo->Items = valued;
  combo->ItemsHaveValues = true;
  combo->ItemIndex = 1;
  const Rendered r = Render(*combo.control);
  EXPECT_NE(r.html.find("<option value=\"w1\" selected>Weekly</option>"), std::string::npos);
  combo->SetValue("m1");
  EXPECT_EQ(combo->ItemIndex, 0);
  // Only the value is a valid post; the name shown to the user is refused.
  EXPECT_FALSE(combo->Accepts("Monthly"));
}

}  // namespace
}  // namespace kov::webctl::test
