// The parameter declarations: values of each type, undeclared and missing
// parameters, the messages of refusals, and the typed values.
#include <gtest/gtest.h>

#include "dispatch/params/param_validators.h"
#include "support/request_fixture.h"

namespace kov::dispatch::param_validators_test {

using request_fixture::TRequestFixture;

// Puts the checks' globals back however a test ends.
struct TGlobalsGuard {
  THardeningGlobals saved = HardeningGlobals();
  ~TGlobalsGuard() { SetHardeningGlobals(saved); }
};

TEST(ParamMatchesType, EachTypeAcceptsItsForms) {
  const struct {
    std::string value;
    TPrmType type;
    bool ok;
  } cases[] = {
      {"", ptInteger, true},       {"undefined", ptInteger, true}, {"NaN", ptInteger, true},
      {"-12", ptInteger, true},    {"$1F", ptInteger, true},       {"1.5", ptInteger, false},
      {"2147483648", ptInteger, false}, {"12x", ptInteger, false},
      {"0", ptintbool, true},      {"1", ptintbool, true},         {"2", ptintbool, false},
      {"true", ptbool, true},      {"True", ptbool, false},        {"null", ptbool, true},
      {"3/11/2014", ptDate, true}, {"31/2/2014", ptDate, false},   {"", ptDate, false},
      {"2014-11-03", ptDate, false}, {"30/12/1899", ptDate, false},
      {"", ptFloat, false},        {"x", ptFloat, false},
      {"", ptxml, true},           {"<a/>", ptxml, true},          {"<a>", ptxml, false},
      {"", ptJson, false},         {"{}", ptJson, true},           {"1", ptJson, false},
      {"anything", ptString, true}, {"anything", ptOther, true},
  };
  // Empty text passes as integer and XML but not as date, float or JSON. "$1F" is hexadecimal 31,
  // and 2147483648 is one above the 32-bit maximum. Dates are day/month/year and must exist;
  // 30/12/1899 is refused too, being day zero of the count in which 25569 is 1970-01-01. JSON must
  // be more than a bare number.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(ParamMatchesType(c.value, c.type, "", error), c.ok) << c.value << " as " << c.type;
  }
}

TEST(ParamsValidator, RefusesWithTheFirstFailingFieldsMessage) {
  // jobid is optional, as no requirement is given, and name is mandatory. That is why a request
  // without jobid passes while one without name is refused.
  TParamsValidator v({PRM("jobid", ppQuery, ptInteger), PRM("name", ppContent, ptString, prMandatory)});
  const struct {
    std::string target;
    std::string form;
    bool ok;
    std::string error;
  } cases[] = {
      {"/kvpajax/AddToPref?jobid=12", "name=a", true, ""},
      {"/kvpajax/AddToPref?jobid=undefined&sesID=s&req_date=1", "name=a", true, ""},
      {"/kvpajax/AddToPref?jobid=1.5", "name=a", false,
       " not matching parameter value: 1.5 for entry point: /KVPAJAX/ADDTOPREF, QUERY paramter: jobid "},
      {"/kvpajax/AddToPref", "jobid=1.5&name=a", false,
       " not matching parameter value: 1.5 for entry point: /KVPAJAX/ADDTOPREF, CONTENT paramter: jobid "},
      {"/kvpajax/AddToPref?x=1&jobid=2", "name=a", false,
       "Unable to find entry point: /KVPAJAX/ADDTOPREF, QUERY paramter: x"},
      {"/kvpajax/AddToPref?jobid=x&jobid=2", "name=a", false,
       " not matching parameter value: x for entry point: /KVPAJAX/ADDTOPREF, QUERY paramter: jobid "},
      // The place does not restrict where a parameter may come from.
      {"/kvpajax/AddToPref?name=a", "", true, ""},
      {"/kvpajax/AddToPref?jobid=1", "", false, " required Parameter name not present"},
  };
  // sesID and req_date pass without being declared, but "x" is refused. A repeated name is checked
  // at each occurrence, so jobid=x fails although jobid=2 follows. A posted jobid is held to its
  // type as well, and the message then says CONTENT.
  for (const auto& c : cases) {
    TRequestFixture f(c.target, c.form);
    std::string error;
    EXPECT_EQ(v.RequestValid(*f.request, error, "/KVPAJAX/ADDTOPREF"), c.ok) << c.target;
    // The whole text is compared, including the blank that some messages begin with.
    EXPECT_EQ(error, c.error) << c.target;
  }
}

TEST(ParamsValidator, AQuotedValueIsCutAndEscaped) {
  TParamsValidator v({PRM("n", ppQuery, ptInteger)});
  // %0D%0A decodes to a carriage return and a line feed. With 3000 letters after them the message
  // still has to stay below 600 characters and on one line, so a value cannot start a line of its
  // own in it.
  TRequestFixture f("/kvpajax/X?n=a%0D%0Aforged" + std::string(3000, 'y'));
  std::string error;
  ASSERT_FALSE(v.RequestValid(*f.request, error, "/KVPAJAX/X"));
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_EQ(error.find('\r'), std::string::npos);
  EXPECT_LT(error.size(), 600u) << error;
}

// Collects the names from query and content instead of stopping at the first. The general fields
// sesID, req_date and kov_http_method are passed over whatever their case, as REQ_DATE shows
// below.
TEST(NoParamsValidator, NamesEveryRefusedField) {
  TNoParamsValidator v;
  TRequestFixture f("/kvpajax/GetTrackID?a=1&sesID=s&b=2", "c=3&kov_http_method=get");
  std::string error;
  EXPECT_FALSE(v.RequestValid(*f.request, error, "/KVPAJAX/GETTRACKID"));
  EXPECT_EQ(error, "parameters passed when none are allowed: a(query), b(query), c(content)");
  TRequestFixture allowed("/kvpajax/GetTrackID?sesID=s&REQ_DATE=1");
  EXPECT_TRUE(v.RequestValid(*allowed.request, error, "/KVPAJAX/GETTRACKID"));
}

// The rule applies to JSON parameters and is switched on for this test only. It relies on the
// schema store holding no X_body.json, so tests that load schemas have to clear the store behind
// them.
TEST(ParamsValidator, AMandatorySchemaRefusesJsonWithoutOneUnlessRedundant) {
  TGlobalsGuard guard;
  THardeningGlobals g = guard.saved;
  g.JSONSchemaMandatory = true;
  SetHardeningGlobals(g);
  TParamsValidator v({PRM("body", ppContent, ptJson), PRM("extra", ppContent, ptJson, prRedundant)});
  // %7B%7D is "{}", which is valid JSON, so the refusal comes from the lack of a schema alone.
  TRequestFixture f("/kvpajax/X", "body=%7B%7D");
  std::string error;
  EXPECT_FALSE(v.RequestValid(*f.request, error, "/KVPAJAX/X"));
  EXPECT_EQ(error, "no schema: X_body.json defined for entry point: /KVPAJAX/X, CONTENT paramter: body");
  TRequestFixture redundant("/kvpajax/X", "extra=%7B%7D");
  EXPECT_TRUE(v.RequestValid(*redundant.request, error, "/KVPAJAX/X")) << error;
}

TEST(ParamsValidator, TypedValuesByPlace) {
  TParamsValidator v({PRM("n", ppQuery, ptInteger), PRM("b", ppContent, ptbool),
                      PRM("e", ppEither, ptintbool), PRM("s", ppQuery, ptString)});
  // n is declared for the query, so the 5 in the form is not used; "x" is not a number and gives
  // the default -1. e may come from either place, so its empty query value gives way to the 1 in
  // the form.
  TRequestFixture f("/kvpajax/X?n=x&e=", "b=TRUE&e=1&n=5");
  EXPECT_EQ(v.GetParamValue("n", *f.request).AsInt64(), -1);
  // The lookup ignores the case of the name, and "TRUE" is read as true although the type check
  // takes just the lower-case spelling. Reading a value does not replace checking it.
  EXPECT_TRUE(v.GetParamValue("B", *f.request).AsBoolean());
  EXPECT_TRUE(v.GetParamValue("e", *f.request).AsBoolean());  // empty query, then content
  EXPECT_EQ(v.GetParamValue("s", *f.request).AsString(), "");
  // A name that was not declared is a mistake in the calling code, so it throws instead of giving
  // a default.
  EXPECT_THROW(v.GetParamValue("undeclared", *f.request), EParamError);
}

TEST(RestParamsValidator, PromptAndBodyPassWhenTheyAreJson) {
  // Nothing is declared, yet prompt and body are accepted: this validator knows the two by itself
  // and holds them to JSON. The values decode to [] and {"a":1}, while the plain word "text" is
  // refused.
  TRestParamsValidator v(std::vector<RParameter>{});
  std::string error;
  TRequestFixture good("/kvpajax/Filter", "prompt=%5B%5D&body=%7B%22a%22%3A1%7D");
  EXPECT_TRUE(v.RequestValid(*good.request, error, "/KVPAJAX/FILTER_get")) << error;
  TRequestFixture bad("/kvpajax/Filter", "body=text");
  EXPECT_FALSE(v.RequestValid(*bad.request, error, "/KVPAJAX/FILTER_get"));
}

// The default is kept as text and follows the type: -1 for an integer, which is also what an
// unreadable integer yields, 0 or false for the others shown, and empty for XML. A default given
// by the caller takes its place, as the 7 does.
TEST(PRM, DefaultsByType) {
  EXPECT_EQ(PRM("a", ppQuery, ptInteger).ParamDefault, "-1");
  EXPECT_EQ(PRM("a", ppQuery, ptFloat).ParamDefault, "0");
  EXPECT_EQ(PRM("a", ppQuery, ptintbool).ParamDefault, "0");
  EXPECT_EQ(PRM("a", ppQuery, ptbool).ParamDefault, "false");
  EXPECT_EQ(PRM("a", ppQuery, ptxml).ParamDefault, "");
  EXPECT_EQ(PRM("a", ppQuery, ptInteger, prOptional, "7").ParamDefault, "7");
}

}  // namespace kov::dispatch::param_validators_test
