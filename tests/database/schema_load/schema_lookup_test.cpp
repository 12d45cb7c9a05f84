/*
 * Checks the look-ups that find tables and fields by code or description, the filtered list of
 * table names, and the joining and splitting of dotted field paths. The look-up tests share a
 * fixture whose two-table structure is indexed only after both tables are in it. The other tests
 * call free functions directly, with small helpers that turn string lists into vectors so that
 * results compare as plain values.
 */
#include "database/schema_load/schema_lookup.h"

#include <gtest/gtest.h>

#include "core/text/string_list.h"
#include "schema/fields/field_info.h"
#include "small_schema.h"

namespace kov::database {
namespace {

using testing::AddTable;

class SchemaLookup : public ::testing::Test {
 protected:
  SchemaLookup() {
    bkg = &AddTable(structure, "BKG", "Booking",
                    {{"BKG_ID", "Booking ID"}, {"BKG_HOURS", "Hours", true}});
    res = &AddTable(structure, "RES", "Resource", {{"RES_DESCR", "Resource Name"}});
    // As a loaded schema has them.
    structure.IndexNames();
    structure.IndexDescriptions();
  }
  schema::TTableStructure structure;
  // The tables as AddTable returned them, so the tests compare look-up results by identity, not by
  // content.
  schema::TTableInfo* bkg = nullptr;
  schema::TTableInfo* res = nullptr;
};

TEST_F(SchemaLookup, TablesByCodeOrDescription) {
  struct Case {
    const char* name;
    schema::TTableInfo* byName;
    schema::TTableInfo* byDescr;
    const char* alias;
  };
  // A name may be a code or a description in any letter case, but the description look-up takes no
  // code: "bkg" gives BKG from one and null from the other. An unknown or empty name comes back
  // unchanged as its alias.
  const Case cases[] = {
      {"BKG", bkg, nullptr, "Booking"},   {"bkg", bkg, nullptr, "Booking"},
      {"Resource", res, res, "Resource"}, {"resource", res, res, "Resource"},
      {"JOB", nullptr, nullptr, "JOB"},   {"", nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetTableInfo(&structure, c.name), c.byName) << c.name;
    EXPECT_EQ(TableExists(&structure, c.name), c.byName != nullptr) << c.name;
    EXPECT_EQ(GetTableInfoFromDescr(&structure, c.name), c.byDescr) << c.name;
    EXPECT_EQ(GetTableAlias(&structure, c.name), c.alias) << c.name;
  }
}

TEST_F(SchemaLookup, FieldsStoredOrCalculated) {
  struct Case {
    const char* table;
    const char* field;
    const char* found;  // the field found, null for none
    const char* alias;
  };
  // Only the named table is searched: RES has RES_DESCR, yet asking BKG for it finds nothing, and
  // the alias is then the field name as given.
  const Case cases[] = {
      {"BKG", "BKG_ID", "BKG_ID", "Booking ID"},
      {"bkg", "bkg_hours", "BKG_HOURS", "Hours"},
      {"Resource", "RES_DESCR", "RES_DESCR", "Resource Name"},
      {"BKG", "RES_DESCR", nullptr, "RES_DESCR"},
      {"JOB", "JOB_ID", nullptr, "JOB_ID"},
      {"", "BKG_ID", nullptr, "BKG_ID"},
  };
  for (const Case& c : cases) {
    schema::TFieldInfo* field = GetFieldInfo(&structure, c.table, c.field);
    EXPECT_EQ(field ? field->FieldName() : "-", c.found ? c.found : "-")
        << c.table << "." << c.field;
    EXPECT_EQ(FieldExists(&structure, c.table, c.field), c.found != nullptr);
    EXPECT_EQ(GetFieldAlias(&structure, c.table, c.field), c.alias);
  }
}

TEST(SchemaLookupWithoutSchema, AnswersNothingFalseOrTheName) {
  EXPECT_EQ(GetTableInfo(nullptr, "BKG"), nullptr);
  EXPECT_EQ(GetTableInfoFromDescr(nullptr, "Booking"), nullptr);
  EXPECT_FALSE(TableExists(nullptr, "BKG"));
  EXPECT_EQ(GetTableAlias(nullptr, "BKG"), "BKG");
  EXPECT_EQ(GetFieldInfo(nullptr, "BKG", "BKG_ID"), nullptr);
  EXPECT_FALSE(FieldExists(nullptr, "BKG", "BKG_ID"));
  EXPECT_EQ(GetFieldAlias(nullptr, "BKG", "BKG_ID"), "BKG_ID");
}

TEST(TableNames, SecurityTablesAreLeftOutOnceEach) {
  core::TStringList list;
  GetTableNames(
      [](core::TStringList& l) {
        // PWH goes in twice and one removal takes the earlier one, so a single PWH is left after
        // RES. The lower-case cek goes too.
        for (const char* t : {"BKG", "PWH", "RES", "cek", "PWH"}) l.Add(t);
      },
      list);
  EXPECT_EQ(list.ToStringArray(), (std::vector<std::string>{"BKG", "RES", "PWH"}));
}

std::vector<std::string> Split(const std::string& path) {
  core::TStringList parts;
  SeperateStringToParts(path, parts);
  return parts.ToStringArray();
}

std::string Join(const std::vector<std::string>& parts) {
  core::TStringList list;
  for (const auto& p : parts) list.Add(p);
  return PartsToString(list);
}

TEST(FieldPaths, JoinAndSplit) {
  struct Case {
    std::vector<std::string> parts;
    const char* path;
  };
  const Case cases[] = {
      {{"BKG", "Resource Name"}, "BKG.[Resource Name]"},
      {{"BKG", "RES", "RES_DESCR"}, "BKG.RES.RES_DESCR"},
      {{"A B"}, "[A B]"},
      {{"Prix \xC3\xA0 l'unit\xC3\xA9"}, "[Prix \xC3\xA0 l'unit\xC3\xA9]"},
      {{"BKG", ""}, "BKG."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Join(c.parts), c.path);
    // An empty last part does not survive the round trip: it joins to "BKG.", which splits to BKG
    // alone.
    if (!c.parts.back().empty()) {
      EXPECT_EQ(Split(c.path), c.parts) << c.path;
    }
  }
}

TEST(FieldPaths, SplittingEdges) {
  struct Case {
    const char* path;
    std::vector<std::string> parts;
  };
  // A piece that starts with a bracket loses its first and last character, whatever the last one
  // is. "[A.B]" is cut at the dot first, so "[A" becomes empty and "B]" stays as it is.
  const Case cases[] = {
      {"", {}},
      {"BKG.", {"BKG"}},
      {"A..B", {"A", "", "B"}},
      {"[A.B]", {"", "B]"}},    // dots inside brackets split too
      {"[ab\xC3\xA9", {"ab"}},  // the last character goes whole, not a byte of it
      {"[", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.path), c.parts) << c.path;
}

}  // namespace
}  // namespace kov::database
