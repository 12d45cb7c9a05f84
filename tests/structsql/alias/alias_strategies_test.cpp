// The three alias strategies over hand-built table trees.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "structsql/alias/alias_strategies.h"
#include "structsql/metadata/metadata_table.h"
#include "structsql/utils/fields_provider.h"

namespace kov::structsql {
namespace {

// Says that the field "F" is date-sensitive, and nothing else.
class DateSensitiveF : public ISqlFieldsProvider {
 public:
  std::vector<std::string> GetAllFields(const std::string&) override { return {}; }
  std::vector<std::string> GetMultivalueDefaultFields(const std::string&) override { return {}; }
  std::string GetIdField(const std::string&) override { return {}; }
  std::string GetChangeCountField(const std::string&) override { return {}; }
  std::vector<std::string> GetMultivalueLinkFields(const std::string&) override { return {}; }
  // The table name is ignored, so "F" counts as date-sensitive wherever it is used, and a field
  // such as "G" gives the contrast.
  bool IsDateSensitive(const std::string&, const std::string& AFieldName) override {
    return AFieldName == "F";
  }
};

// BKG at the root; RES joined through the root's BKG_RES_ID; a second BKG
// below RES by its own BKG_RES_ID.
class AliasTreeTest : public ::testing::Test {
 protected:
  // Each table is given the path of its parent, and each path the path above it and the table it
  // leads to. The chain therefore has to be built from the root downwards, one link at a time.
  AliasTreeTest() : root_("BKG"), toRoot_(nullptr, &root_), res_("RES", &toRoot_),
                    toRes_(&toRoot_, &res_), bkg2_("BKG", &toRes_), toBkg2_(&toRes_, &bkg2_) {
    // The link types differ on purpose. In the many-to-one link the parent's field BKG_RES_ID is
    // the first join field; in the one-to-many link below, the child's BKG_RES_ID is the second.
    // Both steps show up as BKG_RES_ID in the path texts.
    res_.SetLinkType(schema::ltManyToOne);
    res_.SetJoinField("BKG_RES_ID");
    res_.SetJoinField2("RES_ID");
    bkg2_.SetLinkType(schema::ltOneToMany);
    bkg2_.SetJoinField("RES_ID");
    bkg2_.SetJoinField2("BKG_RES_ID");
  }
  // The order of these members matters: C++ initialises them as declared, and each one takes the
  // address of those before it.
  TMetadataTable root_;
  TPath toRoot_;
  TMetadataTable res_;
  TPath toRes_;
  TMetadataTable bkg2_;
  TPath toBkg2_;
};

TEST_F(AliasTreeTest, AbsoluteNamesJoinedFieldsByTheirPath) {
  TAbsoluteAliasStrategy absolute;
  // The alias is the path, followed by the field name without its table prefix: BKG_RES_ID and
  // RES_NAME give BKG_RES_ID_NAME. A given alias equal to the field name counts as none, while any
  // other is kept. Fields of the root have no path and keep their own name.
  EXPECT_EQ(absolute.GenerateFieldAlias("RES_NAME", "", toRes_), "BKG_RES_ID_NAME");
  EXPECT_EQ(absolute.GenerateFieldAlias("RES_NAME", "RES_NAME", toRes_), "BKG_RES_ID_NAME");
  EXPECT_EQ(absolute.GenerateFieldAlias("RES_NAME", "who", toRes_), "who");
  EXPECT_EQ(absolute.GenerateFieldAlias("BKG_START", "", toRoot_), "BKG_START");
  EXPECT_EQ(absolute.GenerateFieldAlias("BKG_START", "", toBkg2_), "BKG_RES_ID_BKG_RES_ID_START");
  EXPECT_EQ(AbsolutePathText(toBkg2_), "BKG_RES_ID_BKG_RES_ID");
  // A negative start counts from the root, whose own join field is empty.
  EXPECT_EQ(PathText(toRes_, -3), "BKG_RES_ID");
}

TEST_F(AliasTreeTest, SimpleGivesTheSecondJoinOfATableItsPath) {
  TSimpleAliasStrategy simple;
  EXPECT_EQ(simple.GenerateTableAlias(toRoot_), "BKG");
  EXPECT_EQ(simple.GenerateTableAlias(toRes_), "RES");
  // The plain name BKG already stands for the root, so the second BKG gets its path in front of
  // the name to keep the two apart.
  EXPECT_EQ(simple.GenerateTableAlias(toBkg2_), "BKG_RES_ID_BKG_RES_ID_BKG");
  EXPECT_EQ(simple.GenerateFieldAlias("RES_NAME", "", toRes_), "RES_NAME");
}

TEST_F(AliasTreeTest, SimpleNumbersRepeatedDateSensitiveFields) {
  TSimpleAliasStrategy simple;
  simple.SetFieldsProvider(std::make_shared<DateSensitiveF>());
  std::vector<std::string> aliases;
  // An alias that is empty or equal to the field name asks for a generated one, so the first three
  // calls give F, F1 and F2. The alias "own" is taken as it is.
  for (const char* given : {"", "F", "", "own"}) {
    aliases.push_back(simple.GenerateFieldAlias("F", given, toRoot_, 1, 2));
  }
  // "G" is not date-sensitive, so asking for it twice gives the same alias both times.
  aliases.push_back(simple.GenerateFieldAlias("G", "", toRoot_, 1, 2));
  aliases.push_back(simple.GenerateFieldAlias("G", "", toRoot_, 1, 2));
  EXPECT_EQ(aliases, (std::vector<std::string>{"F", "F1", "F2", "own", "G", "G"}));
}

TEST_F(AliasTreeTest, ShortenerNumbersTablesAndFieldsInOrder) {
  TShortenerAliasStrategy shortener;
  // A table that already has an alias keeps it and uses up no number, so RES, which is asked for
  // after it, becomes t2 and not t3.
  bkg2_.SetAlias("B2");
  EXPECT_EQ(shortener.GenerateTableAlias(toRoot_), "t1");
  EXPECT_EQ(shortener.GenerateTableAlias(toBkg2_), "B2");
  EXPECT_EQ(shortener.GenerateTableAlias(toRes_), "t2");
  EXPECT_EQ(shortener.GenerateFieldAlias("BKG_ID", "", toRoot_), "f1");
  // Fields have a counter of their own, and the same field gets a new number at each request. The
  // given alias "id" is kept without using one up, so the next generated alias is f3.
  EXPECT_EQ(shortener.GenerateFieldAlias("BKG_ID", "BKG_ID", toRoot_, 3, 4), "f2");
  EXPECT_EQ(shortener.GenerateFieldAlias("BKG_ID", "id", toRoot_), "id");
  EXPECT_EQ(shortener.GenerateFieldAlias("BKG_START", "", toRoot_), "f3");
}

}  // namespace
}  // namespace kov::structsql
