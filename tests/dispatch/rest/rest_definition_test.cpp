// The entry-point definition files of "/rest/": each member read with its
// default, the merger list, the batch size and write-changes setting from
// members of their own, and the definitions that cannot be loaded.
#include <gtest/gtest.h>

#include <string>

#include "dispatch/rest/rest_entry_definition.h"

namespace kov::dispatch::rest_definition_test {

using namespace structsql;

TEST(RestEntryDefinition, AnEmptyDefinitionTakesEveryDefault) {
  for (const char* text : {"{}", "[]"}) {
    const TRestEntryDefinition d = ReadRestEntryDefinition(text);
    EXPECT_EQ(d.FMergerTypes, (TSqlMergerTypes{mtSelectReplace, mtFilterAnd, mtSortDefault,
                                               mtGroupDefault, mtDateOptionsDefault}))
        << text;
    EXPECT_TRUE(d.FPreprocessorTypes.empty());
    EXPECT_TRUE(d.FLinkDiscoverStrategyTypes.empty());
    EXPECT_EQ(d.FAliasStrategyType, asNone);
    EXPECT_EQ(d.FDataFormat, dfEntities);
    EXPECT_TRUE(d.FAllowJSONNullValues);
    EXPECT_TRUE(d.FOutputMetadata);
    EXPECT_EQ(d.FTemplateFormat, "");
    EXPECT_EQ(d.FQuery, "");
    EXPECT_TRUE(d.FExecuteInTransaction);
    EXPECT_EQ(d.FBatchSize, bsAll);
    EXPECT_EQ(d.FWriteChangesSetting, wcSingle);
    EXPECT_TRUE(d.FExceptionHandling.empty());
  }
}

TEST(RestEntryDefinition, TheMergersFollowTheirMembers) {
  const struct {
    const char* text;
    TSqlMergerTypes mergers;
  } cases[] = {
      {R"({"filter": "none", "sort": "none"})",
       {mtSelectReplace, mtGroupDefault, mtDateOptionsDefault}},
      {R"({"selection": "default", "filter": "replace", "sort": "replace", "group": "replace",
           "dateOptions": "replace"})",
       {mtSelectDefault, mtFilterReplace, mtSortReplace, mtGroupReplace, mtDateOptionsReplace}},
      // Other texts, and the words in another case, give the defaults.
      {R"({"selection": "none", "filter": "NONE", "sort": "x", "group": "none",
           "dateOptions": "none"})",
       {mtSelectReplace, mtFilterAnd, mtSortDefault}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadRestEntryDefinition(c.text).FMergerTypes, c.mergers) << c.text;
}

TEST(RestEntryDefinition, MembersOfTheWrongTypeKeepTheirDefaults) {
  const TRestEntryDefinition d = ReadRestEntryDefinition(
      R"({"preProcessors": ["timeSeries", "other", 3], "outputNullValues": "false",
          "outputMetadata": false, "executeInTransaction": 0,
          "linkDiscoverStrategies": ["tableLink", "namingConvention", "x"],
          "outputFormat": "dataset", "templateFormat": "#%s#"})");
  EXPECT_EQ(d.FPreprocessorTypes, TSqlPreProcessorTypes{ppTimeSeries});
  EXPECT_TRUE(d.FAllowJSONNullValues);
  EXPECT_FALSE(d.FOutputMetadata);
  EXPECT_TRUE(d.FExecuteInTransaction);
  EXPECT_EQ(d.FLinkDiscoverStrategyTypes,
            (TLinkDiscoverStrategyTypes{ldTableLink, ldNamingConvetnion}));
  EXPECT_EQ(d.FDataFormat, dfDataSet);
  EXPECT_EQ(d.FTemplateFormat, "#%s#");
  // A list that is not an array counts as absent.
  EXPECT_TRUE(
      ReadRestEntryDefinition(R"({"preProcessors": "timeSeries"})").FPreprocessorTypes.empty());
}

TEST(RestEntryDefinition, TheQueryIsKeptAsTextWhetherObjectOrString) {
  const std::string object = R"({"select":{"table":"BKG","all":true}})";
  EXPECT_EQ(ReadRestEntryDefinition(R"({"SQL": )" + object + "}").FQuery, object);
  EXPECT_EQ(
      ReadRestEntryDefinition(R"({"SQL": "{\"select\":{\"table\":\"BKG\",\"all\":true}}"})").FQuery,
      object);
}

// The alias strategy, the batch size and the write-changes setting are
// three members: a definition that names an alias strategy still gets the
// batch size it asks for, and a batch-size word under "aliasStrategy" sets
// nothing but the alias strategy.
TEST(RestEntryDefinition, BatchSizeAndWriteChangesHaveMembersOfTheirOwn) {
  const struct {
    const char* text;
    TAliasStrategyType alias;
    TBatchSize batch;
    TWriteCahnges writes;
  } cases[] = {
      {R"({"aliasStrategy": "simple", "batchSize": "byTable", "writeChanges": "batchTable"})",
       asSimple, bsByTable, wcBatchTable},
      {R"({"aliasStrategy": "absolute", "batchSize": "rootEntity"})", asAbsolute, bsRootEntity,
       wcSingle},
      {R"({"aliasStrategy": "nestedEntity", "batchSize": "nestedEntity"})", asNone, bsNestedEntity,
       wcSingle},
      {R"({"aliasStrategy": "batchTable"})", asNone, bsAll, wcSingle},
      {R"({"batchSize": "x", "writeChanges": "x"})", asNone, bsAll, wcSingle},
  };
  for (const auto& c : cases) {
    const TRestEntryDefinition d = ReadRestEntryDefinition(c.text);
    EXPECT_EQ(d.FAliasStrategyType, c.alias) << c.text;
    EXPECT_EQ(d.FBatchSize, c.batch) << c.text;
    EXPECT_EQ(d.FWriteChangesSetting, c.writes) << c.text;
  }
}

TEST(RestEntryDefinition, ExceptionHandlingNamesEachOperationOnce) {
  const TRestEntryDefinition d = ReadRestEntryDefinition(
      R"({"exceptionsHandling": [{"operation": "commit", "exception": "warning"},
                                 {"operation": "staleEntity", "exception": "ignore"},
                                 {"operation": "update"},
                                 {"operation": "something", "exception": "ignore"}]})");
  const std::map<TEntityExceptionOperation, TEntityExceptionHandling> expected = {
      {eoCommit, ehWarning},
      {eoStaleEntity, ehIgnore},
      {eoFieldUpdate, ehError},
      {eoInsert, ehIgnore}};
  EXPECT_EQ(d.FExceptionHandling, expected);
  // The fallback to insert counts as naming insert.
  for (const char* text :
       {R"({"exceptionsHandling": [{"operation": "insert"}, {"operation": "bogus"}]})",
        R"({"exceptionsHandling": [{"operation": "post"}, {"operation": "post"}]})"}) {
    EXPECT_THROW(ReadRestEntryDefinition(text), ERestDefinitionError) << text;
  }
  EXPECT_THROW(ReadRestEntryDefinition("{\"SQL\": "), ERestDefinitionError);
}

}  // namespace kov::dispatch::rest_definition_test
