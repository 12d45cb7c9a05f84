/*
 * Checks four small lookups: defaults by field name, pairs of attribute and field ids, external
 * links, and one condition per table. The defaults and the links are read from ini files that the
 * tests write into temporary folders; the other two are filled by direct calls. The conditions sit
 * behind free functions instead of in an object, so their test clears them when it ends.
 */
#include <gtest/gtest.h>

#include "server/lists/client_selection.h"
#include "server/lists/cv_attr_collection.h"
#include "server/lists/ext_links.h"
#include "server/lists/num_dem_defaults.h"
#include "server/settings/settings_file.h"
#include "support/temp_folder.h"

namespace kov::server {
namespace {

using test_support::TempFolder;

TEST(TKovNumDemDefaults, ReadsNumberedSectionsUpToTheFirstGap) {
  TempFolder folder("numdem");
  TempFolder::Write(folder / "g.ini",
                    "[NumDemDefaults_1]\nFieldName=Util\nNumIsZero=0\nNumNotZero=100\n"
                    "[NumDemDefaults_2]\nFieldName=util\nNumIsZero=5\nNumNotZero=x\n"
                    "[NumDemDefaults_4]\nFieldName=Late\nNumIsZero=7\n");
  TSettingsFile ini(folder / "g.ini", nullptr);
  // Section 3 is missing, so reading stops there and section 4 is not reached: two entries.
  TKovNumDemDefaults defaults(&ini);
  ASSERT_EQ(defaults.Defaults().size(), 2u);
  // The first entry of a name wins, whatever the letter case.
  EXPECT_EQ(defaults.GetDefault("UTIL", true), 0);
  // True asks for NumIsZero and false for NumNotZero. Section 1 answers with 0 and 100; section 2
  // would have given 5 and 0.
  EXPECT_EQ(defaults.GetDefault("UTIL", false), 100);
  EXPECT_EQ(defaults.Defaults()[1].FDefaultNumNotZero, 0) << "unreadable number";
  // An unknown name also gives 0. Had section 4 been read, this would be 7.
  EXPECT_EQ(defaults.GetDefault("Late", true), 0) << "after the gap";
  EXPECT_EQ(defaults.GetDefault("Other", false), 0);
  // A null settings file is allowed and gives an empty list.
  TKovNumDemDefaults none(nullptr);
  EXPECT_TRUE(none.Defaults().empty());
}

TEST(TKvpCVAttrCollection, KeepsPositiveIdsOnly) {
  TKvpCVAttrCollection cv;
  // Ids of zero or below are dropped, and an attribute left without fields is not added at all.
  cv.AddCVAttr(5, {0, -1});
  EXPECT_EQ(cv.CVAttrsCount(), 0);
  cv.AddCVAttr(0, {3});
  EXPECT_EQ(cv.CVAttrsCount(), 0);
  cv.AddCVAttr(5, {0, 7, 0, 9});
  ASSERT_EQ(cv.CVAttrsCount(), 1);
  EXPECT_EQ(cv.CVAttrs()[0].FieldIDs, (TFieldArr{7, 9}));
  // A second call for the same attribute keeps the earlier fields: 7 and 9 plus 8 make three, and
  // the lookups below find all of them.
  cv.AddCVAttr(5, {8});
  EXPECT_EQ(cv.CVFieldsCount(), 3);
  const struct {
    int32_t attr, field;
    bool added;
  } cases[] = {{5, 7, true}, {5, 8, true}, {5, 9, true}, {5, 6, false},
               {6, 7, false}, {0, 7, false}, {5, 0, false}, {-5, -7, false}};
  for (const auto& c : cases)
    EXPECT_EQ(cv.IsAttrAndFieldIdAdded(c.attr, c.field), c.added) << c.attr << "/" << c.field;
}

TEST(TKvpExtLinks, ReadsTheSectionAndSkipsLinksWithoutCaption) {
  TempFolder folder("links");
  // A count of 4 covers the indexes 0 to 3. Link 1 has no caption and is left out, and the later
  // ones close up: Map moves to index 1 and Home to index 2.
  TempFolder::Write(folder / "g.ini",
                    "[DetailsExtLinks]\ncount=4\n"
                    "LinkCaption0=Wiki\nLinkAddress0=http://wiki\n"
                    "LinkAddress1=http://nameless\n"
                    "LinkCaption2=Map\nLinkAddress2=http://map\nLinkOpenInNewWindow2=2\n"
                    "LinkVisibilityJsFunc2=isAdmin()\n"
                    "LinkCaption3=Home\n");
  TKvpExtLinks links;
  links.AddLinksFromSection(folder / "g.ini", "DetailsExtLinks");
  ASSERT_EQ(links.GetLinksCount(), 3);
  TKvpExtLinkRec link;
  ASSERT_TRUE(links.GetLinkByIdx(0, link));
  EXPECT_EQ(link.Caption, "Wiki");
  // Link 0 sets neither option, so these are the defaults.
  EXPECT_TRUE(link.OpenInNewWindow);
  EXPECT_EQ(link.VisibilityJsFunction, "true");
  ASSERT_TRUE(links.GetLinkByIdx(1, link));
  EXPECT_EQ(link.Caption, "Map");
  EXPECT_FALSE(link.OpenInNewWindow) << "only 1 opens a new window";
  EXPECT_EQ(link.VisibilityJsFunction, "isAdmin()");
  // A failed lookup also empties the record, which still held Map from the call before.
  EXPECT_FALSE(links.GetLinkByIdx(3, link));
  EXPECT_EQ(link.Caption, "");
  EXPECT_FALSE(links.GetLinkByIdx(-1, link));

  TKvpExtLinks none;
  // A missing file, an empty section name and an absent section each add nothing and raise
  // nothing.
  none.AddLinksFromSection(folder / "missing.ini", "DetailsExtLinks");
  none.AddLinksFromSection(folder / "g.ini", "");
  none.AddLinksFromSection(folder / "g.ini", "Other");
  EXPECT_EQ(none.GetLinksCount(), 0);
}

TEST(TKvpExtLinks, AHugeCountEndsAtTheLastCaption) {
  TempFolder folder("links");
  // Walking up to this count would take over two billion steps, so the captions present have to
  // set the end. The address at 9 has no caption and adds no link.
  TempFolder::Write(folder / "g.ini",
                    "[DetailsExtLinks]\ncount=2147483647\n"
                    "LinkCaption0=Wiki\nLinkCaption5=Map\nLinkAddress9=http://nameless\n");
  TKvpExtLinks links;
  links.AddLinksFromSection(folder / "g.ini", "DetailsExtLinks");
  ASSERT_EQ(links.GetLinksCount(), 2);
  TKvpExtLinkRec link;
  ASSERT_TRUE(links.GetLinkByIdx(1, link));
  EXPECT_EQ(link.Caption, "Map");
}

TEST(ClientSelection, OneConditionPerTableWhateverTheCase) {
  SetClientSelection("BKG", "BKG_STATUS='P'");
  // The names differ only in case, so this replaces the first condition.
  SetClientSelection("bkg", "BKG_GHOST='C'");
  EXPECT_EQ(GetClientSelection("Bkg"), "BKG_GHOST='C'");
  EXPECT_EQ(GetClientSelection("RES"), "");
  // An empty condition reads back like a table that never had one.
  SetClientSelection("BKG", "");
  EXPECT_EQ(GetClientSelection("BKG"), "");
  // Leaves no conditions behind for other tests in the same process.
  ClearClientSelections();
}

}  // namespace
}  // namespace kov::server
