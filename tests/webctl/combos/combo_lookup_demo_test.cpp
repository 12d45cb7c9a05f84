#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ini/config_ini.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "gateway_demo_fixture.h"
#include "support/temp_folder.h"
#include "web/frame.h"
#include "webctl/combos/hist_combo.h"
#include "webctl/combos/lookup_setting.h"
#include "webctl/combos/multi_col_combo.h"
#include "webctl/combos/type_ahead_rows.h"
#include "webctl/factories/control_factories.h"

// What the look-up combos take from a post, and the rows their look-ups
// offer, through a gateway connected to the stand-in server over the
// demonstration database, as jsmith and as Administrator. A hand-made post
// may name any record: only what the look-up would offer the user is taken.
namespace kov::webctl::test {
namespace {

using appserver::demo_test::Transport;
using gateway::gateway_demo_fixture::GatewayDemoFixture;

// Resources 2 and 3 are published in Administrator's notebook 1, so the
// calculated field PreferredResources answers 'Y' for them as Administrator
// and for no resource as jsmith (whose notebooks publish none).
constexpr const char* kPreferred = "_FN(PreferredResources,RES,RES) = 'Y'";

class ComboLookupDemoTest : public GatewayDemoFixture {
 protected:
  ComboLookupDemoTest() : GatewayDemoFixture("webctl_combo_lookups") {}

  // The resource combo of the controls' test page: no one of the Paris
  // office, as given "a::::b" for record 7.
  TIWMultiColCombo& ResourceCombo() {
    auto& combo = NewForm().Make<TIWMultiColCombo>();
    combo.SetName("resource");
    combo.AddColumn("RES", "RES_DESCR", "Name");
    combo.AddColumn(std::make_unique<TIWMultiColumn>("RES", "RES_OFFICE", "Office", 120));
    combo.SetSelValue("a::::b");
    combo.SetSelID(7);
    combo.FExtraQuery = "RES_OFFICE <> 'Paris'";
    combo.FUseSelectableQuery = false;
    return combo;
  }

  TIWMultiValCombo& PeopleCombo() {
    auto& combo = NewForm().Make<TIWMultiValCombo>();
    combo.SetName("people");
    combo.FTable = "RES";
    combo.FField = "RES_DESCR";
    combo.FExtraCondition = "RES_OFFICE <> 'Paris'";
    combo.AddHistEntry(2, "Smith, John", core::EncodeDate(2024, 3, 5));
    return combo;
  }

  static std::string Shown(const std::optional<TIWMultiColCombo::TSelection>& s) {
    return s ? s->text + "|" + std::to_string(s->id) : "refused";
  }
  static std::string Shown(const std::optional<std::vector<RHistEntry>>& entries) {
    if (!entries) return "refused";
    std::string out;
    for (const RHistEntry& e : *entries) out += std::to_string(e.Id) + "~" + e.Value + ";";
    return out;
  }
  static std::string Hist(int32_t id, const std::string& name) {
    return "<hist><id>" + std::to_string(id) + "</id><name>" + name +
           "</name><date>6/3/2024</date></hist>";
  }

  // A form of its own for each combo (one per user).
  web::Form& NewForm() { return *forms_.emplace_back(std::make_unique<web::Form>("TestForm")); }

  std::vector<std::unique_ptr<web::Form>> forms_;
};

TEST_P(ComboLookupDemoTest, APostedSelectionIsTakenOnlyAsTheLookUpOffersIt) {
  AsEachUser([&](gateway::TGetDbData& db, bool admin) {
    TIWMultiColCombo& combo = ResourceCombo();
    struct Case {
      const char* posted;
      std::string taken;
    };
    const std::vector<Case> cases = {
        // A record the look-up offers, named as the server names it.
        {"Tanaka, Ken::::7", "Tanaka, Ken|7"},
        {"Anyone at all::::5", "Okafor, Chidi|5"},
        // Outside the combo's condition, or no record at all.
        {"Dubois, Claire::::6", "refused"},
        {"Ghost::::999", "refused"},
        {"Ghost::::-7", "refused"},
        // Free text while other values are not allowed; an id that is no
        // number makes it free text.
        {"Tanaka, Ken", "refused"},
        {"Tanaka, Ken::::7x", "refused"},
        {"Tanaka, Ken::::", "refused"},
        // What the page was given comes back; nothing clears the selection.
        {"a::::b::::7", "a::::b|7"},
        {"", "|-1"},
        {"::::6", "|-1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(combo.OfferedSelection(db, c.posted)), c.taken) << c.posted;
    combo.FAllowOtherVals = true;
    EXPECT_EQ(Shown(combo.OfferedSelection(db, "Tanaka, Ken")), "Tanaka, Ken|-1");
    EXPECT_EQ(Shown(combo.OfferedSelection(db, "Ghost::::999")), "refused");
    // Another session moves resource 5 to Paris after the page offered it:
    // a post that picks it now is refused; the page's own value still
    // comes back.
    Sqlite3Write("UPDATE RES SET RES_OFFICE = 'Paris' WHERE RES_ID = 5");
    EXPECT_EQ(Shown(combo.OfferedSelection(db, "Okafor, Chidi::::5")), "refused");
    EXPECT_EQ(Shown(combo.OfferedSelection(db, "a::::b::::7")), "a::::b|7");
    Sqlite3Write("UPDATE RES SET RES_OFFICE = 'London' WHERE RES_ID = 5");
    EXPECT_EQ(Shown(combo.OfferedSelection(db, "Okafor, Chidi::::5")), "Okafor, Chidi|5");
    // A condition that depends on the user: a resource Administrator's
    // look-up offers and jsmith's does not.
    combo.FExtraQuery = kPreferred;
    EXPECT_EQ(Shown(combo.OfferedSelection(db, "x::::3")), admin ? "Patel, Priya|3" : "refused");
    EXPECT_EQ(Shown(combo.OfferedSelection(db, "x::::5")), "refused");
  });
}

// A combo of a field's fixed list (RES_OFFICE's one default value,
// "London") takes an entry of the list, and other texts only when it
// allows other values.
TEST_P(ComboLookupDemoTest, AFixedListTakesItsOwnEntriesOnly) {
  AsEachUser([&](gateway::TGetDbData& db, bool) {
    auto& combo = NewForm().Make<TIWMultiColCombo>();
    combo.SetName("office");
    combo.AddColumn("RES", "RES_OFFICE", "Office");
    combo.FUseFixedList = true;
    for (const auto& [posted, taken] : std::vector<std::pair<std::string, std::string>>{
             {"London::::-1", "London|-1"}, {"London", "London|-1"}, {"Lon", "refused"},
             {"london", "refused"}, {"Paris", "refused"}, {"London::::4", "refused"}})
      EXPECT_EQ(Shown(combo.OfferedSelection(db, posted)), taken) << posted;
    combo.FAllowOtherVals = true;
    EXPECT_EQ(Shown(combo.OfferedSelection(db, "Paris")), "Paris|-1");
  });
}

TEST_P(ComboLookupDemoTest, APostedHistoryIsTakenOnlyWithEntriesTheLookUpOffers) {
  AsEachUser([&](gateway::TGetDbData& db, bool admin) {
    TIWMultiValCombo& combo = PeopleCombo();
    struct Case {
      std::string posted;
      std::string taken;
    };
    const std::vector<Case> cases = {
        // The given entry keeps the page's own name; a new one gets the
        // server's.
        {"<history>" + Hist(2, "Renamed") + Hist(3, "Forged") + "</history>",
         "2~Smith, John;3~Patel, Priya;"},
        {"<history>" + Hist(6, "Dubois, Claire") + "</history>", "refused"},
        {"<history>" + Hist(2, "Smith, John") + Hist(999, "Ghost") + "</history>", "refused"},
        // A text without a record is no value this look-up offers.
        {"<history>" + Hist(-1, "Free text") + "</history>", "refused"},
        {"<history><hist><id></id><name>Free text</name><date></date></hist></history>",
         "refused"},
        {"<history><hist><id>3</id><name>P</name><date>31/2/2024</date></hist></history>",
         "refused"},
        {"<history></history>", ""},
        {"", ""},
        {"not xml <", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(combo.OfferedEntries(db, c.posted)), c.taken) << c.posted;
    // The look-up setting names a calculated field: it narrows the entries
    // taken as it narrows the rows offered.
    combo.FExtraQuery = "PreferredResources";
    EXPECT_EQ(Shown(combo.OfferedEntries(db, "<history>" + Hist(3, "P") + "</history>")),
              admin ? "3~Patel, Priya;" : "refused");
    EXPECT_EQ(Shown(combo.OfferedEntries(db, "<history>" + Hist(5, "O") + "</history>")),
              "refused");
  });
}

// A page may preset the history as XML (SetControlVal sets FHistXml and
// leaves the entries as they were): the history it rendered comes back
// unchanged, even with a record the look-up does not offer, and an entry it
// no longer shows is no longer the page's own.
TEST_P(ComboLookupDemoTest, AHistoryThePageSetAsXmlIsWhatItWasGiven) {
  AsEachUser([&](gateway::TGetDbData& db, bool) {
    TIWMultiValCombo& combo = PeopleCombo();
    const std::string outside = "<history>" + Hist(6, "Dubois, Claire") + "</history>";
    SetControlVal(&combo, -1, core::Variant(outside));
    EXPECT_EQ(Shown(combo.OfferedEntries(db, outside)), "6~Dubois, Claire;");
    // Its record keeps the name the page gave it, whatever was posted.
    EXPECT_EQ(Shown(combo.OfferedEntries(db, "<history>" + Hist(6, "Forged") + "</history>")),
              "6~Dubois, Claire;");

    combo.ClearHistEntries();
    combo.AddHistEntry(6, "Dubois, Claire", core::EncodeDate(2024, 3, 5));
    const std::string preset = "<history>" + Hist(2, "Smith, John") + "</history>";
    SetControlVal(&combo, -1, core::Variant(preset));
    EXPECT_EQ(Shown(combo.OfferedEntries(db, preset)), "2~Smith, John;");
    EXPECT_EQ(Shown(combo.OfferedEntries(db, outside)), "refused");
  });
}

// The look-up setting of a multi-value combo is never SQL: a category list
// keeps its whole numbers, a calculated field its schema name, and anything
// else narrows nothing.
TEST_P(ComboLookupDemoTest, TheLookUpSettingBecomesAConditionOfNamesAndNumbersOnly) {
  AsEachUser([&](gateway::TGetDbData& db, bool) {
    const std::string exists =
        "Exists (SELECT DTG_DCS_ID FROM DTG DTG_TQ where DCS_ID = DTG_DCS_ID AND DTG_TAG_ID in (";
    struct Case {
      const char* table;
      const char* setting;
      std::string condition;
    };
    const std::vector<Case> cases = {
        {"DCS", "REPORTCATEGORY IN (3,x,-1,7)", exists + "3,7))"},
        {"DCS", "REPORTCATEGORY IN (3) OR 1=1 --", exists + "3))"},
        {"DCS", "REPORTCATEGORY IN (x)", ""},
        {"DCS", "REPORTCATEGORY", ""},
        {"RES", "preferredresources", kPreferred},
        {"RES", "RES_DESCR", ""},
        {"RES", "1=1", ""},
        {"NOPE", "PreferredResources", ""},
        {"RES", "", ""},
    };
    for (const Case& c : cases)
      EXPECT_EQ(LookupSettingCondition(db, c.table, c.setting), c.condition) << c.setting;
  });
}

// A look-up narrowed by a named filter of the settings offers fewer rows,
// and a record outside the filter is refused when posted.
TEST_P(ComboLookupDemoTest, ANamedFilterNarrowsTheLookUpAndWhatAPostMayChoose) {
  test_support::TempFolder home("combo_filter");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", home.str().c_str(), 1);
  std::filesystem::create_directories(home.path() / "Kovani International");
  test_support::TempFolder::Write((home.path() / "Kovani International/Kovanie.ini").string(),
                                  "[Filter]\r\nLondonOnly=RES_OFFICE = 'London'\r\n");
  core::FinalizeConfiguration();
  AsEachUser([&](gateway::TGetDbData& db, bool) {
    TIWMultiColCombo& combo = ResourceCombo();
    const auto names = [&](const TTypeAheadOptions& options) {
      std::string out;
      for (const TTypeAheadRow& row :
           TypeAheadRows(db, {{"RES", "RES_DESCR", ""}, {"RES", "RES_OFFICE", ""}}, options, 0))
        out += row[1] + ";";
      return out;
    };
    TTypeAheadOptions options;
    options.useSelQuery = false;
    const std::string all = names(options);
    options.filterName = "LondonOnly";
    const std::string london = names(options);
    EXPECT_EQ(london, "Administrator;Okafor, Chidi;Smith, John;Tanaka, Ken;");
    EXPECT_NE(all.find("Patel, Priya"), std::string::npos) << all;
    EXPECT_EQ(Shown(combo.OfferedSelection(db, "x::::3")), "Patel, Priya|3");
    combo.FExtraQueryField = "LondonOnly";
    EXPECT_EQ(Shown(combo.OfferedSelection(db, "x::::3")), "refused");
    EXPECT_EQ(Shown(combo.OfferedSelection(db, "x::::5")), "Okafor, Chidi|5");
  });
  if (old) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  core::FinalizeConfiguration();
}

INSTANTIATE_TEST_SUITE_P(Transports, ComboLookupDemoTest, ::testing::Values(Transport::InProcess));

}  // namespace
}  // namespace kov::webctl::test
