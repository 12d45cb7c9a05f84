// A loaded colour scheme: values found without regard to letter case, the
// cycle of "_" values for values it lacks, and "DEFAULT".
#include "gateway/colours/color_schemes.h"

#include <gtest/gtest.h>

#include "sql/expressions/sql_assert.h"

namespace kov::gateway {
namespace {

constexpr int32_t kHoliday = 0x0000FF, kOne = 0x010101, kTwo = 0x020202, kThree = 0x030303,
                  kDefault = 0x00FF00;

TEST(TColorScheme, ValuesIgnoreLetterCaseAndTheFirstOfTwoIsKept) {
  const TColorScheme scheme("BKG", "BKG_BTY_ID",
                            {{"Holiday", "Time off", kHoliday}, {"a", "first", kOne},
                             {"A", "second", kTwo}});
  int32_t cycle = 0;
  for (const char* value : {"Holiday", "HOLIDAY", "holiday"})
    EXPECT_EQ(scheme.GetValueColor(value, cycle), kHoliday) << value;
  EXPECT_EQ(scheme.GetValueColor("A", cycle), kOne);
  EXPECT_EQ(scheme.GetValueDescription("a"), "first");
  EXPECT_EQ(cycle, 0);
  // Neither the value nor "DEFAULT": white and no description.
  EXPECT_EQ(scheme.GetValueColor("X", cycle), kWhiteColour);
  EXPECT_EQ(scheme.GetValueDescription("X"), "");
}

TEST(TColorScheme, AMissingValueCyclesThroughTheUnderscoreValuesElseTakesDefault) {
  const TColorScheme scheme("BKG", "BKG_BTY_ID",
                            {{"_3", "", kThree}, {"_1", "", kOne}, {"DEFAULT", "other", kDefault},
                             {"_2", "", kTwo}, {"Z", "", kHoliday}});
  int32_t cycle = 0;
  std::vector<int32_t> colours;
  for (int i = 0; i < 4; ++i) colours.push_back(scheme.GetValueColor("X", cycle));
  EXPECT_EQ(colours, (std::vector<int32_t>{kOne, kTwo, kThree, kOne}));
  EXPECT_EQ(cycle, 4);
  // A found value does not move the counter.
  EXPECT_EQ(scheme.GetValueColor("z", cycle), kHoliday);
  EXPECT_EQ(cycle, 4);
  int32_t noCycle = -1;
  EXPECT_EQ(scheme.GetValueColor("X", noCycle), kDefault);
  EXPECT_EQ(noCycle, -1);
  // Descriptions never cycle.
  EXPECT_EQ(scheme.GetValueDescription("X"), "other");
  // Without "_" values a missing value takes "DEFAULT" whatever the counter.
  const TColorScheme plain("", "", {{"DEFAULT", "", kDefault}});
  EXPECT_EQ(plain.GetValueColor("X", cycle), kDefault);
}

TEST(TColorScheme, AnEmptyValueIsSkippedAndTheRestKept) {
  const TColorScheme scheme("BKG", "F", {{"", "none", kOne}, {"Holiday", "away", kHoliday}});
  int32_t cycle = 0;
  EXPECT_EQ(scheme.GetValueColor("holiday", cycle), kHoliday);
  EXPECT_EQ(scheme.GetValueDescription(""), "");
  EXPECT_EQ(scheme.GetValueColor("", cycle), kWhiteColour);
}

}  // namespace
}  // namespace kov::gateway
