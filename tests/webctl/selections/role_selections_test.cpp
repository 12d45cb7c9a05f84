// The fitness parameters of role-matching searches, built over the schema
// and the attribute catalogue of the stand-in server's demonstration
// database (in process and over TCP, as jsmith and as Administrator): the
// terms' exact text, document lines, own-row values, detail fields, the
// customer-firm mode's industry lines and the errors that pass on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datapath/attribute_fixture.h"
#include "gateway/get_db_data.h"
#include "gateway/models/search_fav.h"
#include "gateway/selection/kvp_sel_utils.h"
#include "gateway_demo_fixture.h"
#include "schema/tables/table_info.h"
#include "server/settings/server_globals.h"
#include "support/temp_folder.h"
#include "webctl/selections/role_selections.h"

namespace kov::webctl {
namespace {

using gateway::TSearchFav;
using gateway::TSearchResData;
using gateway::TSearchSkillData;

TSearchResData ResLine(const std::string& AField, int32_t AOper, const std::string& AValue,
                       const std::string& AImportance) {
  TSearchResData line;
  line.FFieldName = AField;
  line.FOperator = AOper;
  line.FValue = AValue;
  line.FImportance = AImportance;
  return line;
}

TSearchSkillData SkillLine(int32_t AAttr, const std::string& AField, int32_t AOper, const std::string& AValue,
                           const std::string& AImportance, core::TFieldType AType) {
  TSearchSkillData line;
  line.FSklAttrID = AAttr;
  line.FFieldName = AField;
  line.FOperator = AOper;
  line.FValue = AValue;
  line.FImportance = AImportance;
  line.FFieldType = AType;
  return line;
}

class RoleSelectionsDemoTest : public gateway::gateway_demo_fixture::GatewayDemoFixture {
 protected:
  RoleSelectionsDemoTest() : GatewayDemoFixture("role_selections") {}
};

TEST_P(RoleSelectionsDemoTest, FitnessTermsOfTableAndSkillLines) {
  AsEachUser([&](gateway::TGetDbData& gateway, bool) {
    schema::TTableInfo* res = gateway.GetTableInfo("RES");
    ASSERT_NE(res, nullptr);
    const std::string set = gateway::GetSklSelCol(*res);
    const int32_t setID = server::ServerGlobals() ? server::ServerGlobals()->FSklUpdateCol : 0;
    TSearchFav fav;
    fav.FResLineData = {ResLine("RES_OFFICE", gateway::OPER_EQUALS_V, "Senior", "A"),
                        ResLine("RES_NO_SUCH_COLUMN", gateway::OPER_EQUALS_V, "x", "I"),
                        ResLine("RES_OFFICE", gateway::OPER_NOTEQUALS_V, "$my_val", "X"),
                        ResLine("RES_GRD_ID", gateway::OPER_CONTAINS_V, "O'Neil", "I")};
    fav.FSkillLineData = {SkillLine(3, "Rating", gateway::OPER_MORETHAN_EQUALS_V, "3", "I", core::ftInteger),
                          SkillLine(4, "Skill_Level", gateway::OPER_EQUALS_V, "2", "", core::ftInteger),
                          SkillLine(10, "Certificate", gateway::OPER_NEAR_V, "fire::::safety", "A", core::ftBlob)};
    const std::string table = GetTblFitness(fav, *res);
    EXPECT_EQ(table,
              "_Advantage([RES_OFFICE],=,_PRM('Senior', s)) + _Vital([RES_OFFICE],<>,_OWNLINE(RES.RES_OFFICE)) + "
              "_Important([_SUBQUERYFITNESSFLD((select m1.GRD_DESCR from GRD m1 where RES.RES_GRD_ID = m1.GRD_ID))],"
              "Like,_PRM('%O''Neil%', s))");
    std::string blob = "stale";
    const std::string skills = GetSklFitness(fav, res, gateway.GetSklAttrs(), setID, blob);
    EXPECT_EQ(skills, "_Important([ATTR_" + set + "_3_Rating_LVL],>=,3) +  _Vital([ATTR_" + set +
                          "_4_Skill__Level_LVL],=,2)");
    EXPECT_EQ(blob, "fire NEAR safety");
    std::string blob2;
    EXPECT_EQ(GetFitnessParam(fav, res, gateway.GetSklAttrs(), setID, blob2), table + " +  " + skills);
    // A set no table has gives columns without a set name.
    std::string blob3;
    EXPECT_EQ(GetSklFitness(fav, res, gateway.GetSklAttrs(), -77, blob3).substr(0, 20), "_Important([ATTR__3_");

    // Only table lines: no trailing plus; only document lines: no skill terms.
    TSearchFav tableOnly;
    tableOnly.FResLineData = {fav.FResLineData[0]};
    EXPECT_EQ(GetFitnessParam(tableOnly, res, gateway.GetSklAttrs(), setID, blob2),
              "_Advantage([RES_OFFICE],=,_PRM('Senior', s))");
    TSearchFav docs;
    docs.FSkillLineData = {fav.FSkillLineData[2], fav.FSkillLineData[2]};
    EXPECT_EQ(GetSklFitness(docs, res, gateway.GetSklAttrs(), setID, blob2), "");
    EXPECT_EQ(blob2, "fire NEAR safety AND fire NEAR safety");
    TSearchFav empty;
    EXPECT_EQ(GetFitnessParam(empty, res, gateway.GetSklAttrs(), setID, blob2), "");
    EXPECT_EQ(blob2, "");

    // A number field with a text that is no number, and a malformed
    // "Near", fail the build with their messages.
    TSearchFav bad;
    bad.FSkillLineData = {SkillLine(3, "Rating", gateway::OPER_EQUALS_V, "3 or 1=1", "", core::ftInteger)};
    EXPECT_ANY_THROW(GetFitnessParam(bad, res, gateway.GetSklAttrs(), setID, blob2));
    bad.FSkillLineData = {SkillLine(10, "Certificate", gateway::OPER_NEAR_V, "fire", "", core::ftBlob)};
    try {
      GetFitnessParam(bad, res, gateway.GetSklAttrs(), setID, blob2);
      ADD_FAILURE() << "a malformed Near was accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Near selections need to be in form \"Value1 Near Value2\"");
    }
  });
}

// The customer-firm mode, over the demonstration catalogue (C++ of the
// class Skill, Spanish of the class Language): an industry line compares
// the database's industry function, its Contains written as "=", its value
// a number as written or a quoted parameter; any other line compares its
// field's class's levels field.
TEST_P(RoleSelectionsDemoTest, CustomerFirmModeIndustryLines) {
  test_support::TempFolder program("role_zqx");
  test_support::TempFolder::Write((program.path() / "KovaniGlobal.ini").string(),
                                  "[Global]\nZQXMode=1\n[Skills]\nSpecClass=Skill\nIndClass=Language\n"
                                  "WantedColID=5\n");
  server::TKovServerGlobals globals(program.str(), nullptr, false);
  ASSERT_TRUE(globals.FZQXMode);
  ASSERT_EQ(globals.FSklWantedCol, 5);
  AsEachUser([&](gateway::TGetDbData& gateway, bool) {
    schema::TTableInfo* res = gateway.GetTableInfo("RES");
    TSearchFav fav;
    for (const char* value : {"2", "x') OR 1=1 --"}) {
      TSearchSkillData& line = fav.FSkillLineData.emplace_back(
          SkillLine(2, "C++", gateway::OPER_CONTAINS_V, value, "A", core::ftInteger));
      line.FSklFieldID = 3;
      line.FIndSklAttrID = 6;
      line.FIndSklFieldID = 12;
      line.FIndData.emplace();
    }
    TSearchSkillData& plain = fav.FSkillLineData.emplace_back(
        SkillLine(6, "French", gateway::OPER_EQUALS_V, "2", "", core::ftInteger));
    plain.FSklFieldID = 7;
    std::string blob;
    EXPECT_EQ(GetSklFitness(fav, res, gateway.GetSklAttrs(), 5, blob),
              "_Advantage([subIndustrySubSpecialtysearchWanted(3,0,0,6,12)],=,2) + "
              "_Advantage([subIndustrySubSpecialtysearchWanted(3,0,0,6,12)],=,_PRM('x'') OR 1=1 --', s)) +  "
              "_Vital([ATTR__7_Rating_LVL],=,2)");
    EXPECT_NE(GetSklFitness(fav, res, gateway.GetSklAttrs(), 1, blob).find("[subIndustrySubSpecialtysearch(3"),
              std::string::npos);
  });
}

INSTANTIATE_TEST_SUITE_P(Transports, RoleSelectionsDemoTest,
                         ::testing::Values(appserver::demo_test::Transport::InProcess,
                                           appserver::demo_test::Transport::Tcp),
                         appserver::datapath_test::AttributeTransportName);

}  // namespace
}  // namespace kov::webctl
