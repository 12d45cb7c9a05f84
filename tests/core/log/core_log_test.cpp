/*
 * Tests the process-wide log from start to shutdown, the exception report built on it, and the
 * clock it stamps lines with. StartLogStream reads the [Log] settings and opens a run, Log and
 * log().write add lines, and FinishLogStream closes the run. Level 1 records errors only and level
 * 2 ordinary lines as well. AppException sends a description to a separate UTF-16 error log and
 * the trace to both logs. Log name, clock, formats and hook are shared state, so the fixture sets
 * them before each test and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "config_test_support.h"
#include "core/log/core_log.h"
#include "core/log/exception_report.h"
#include "core/ini/layered_config.h"
#include "core/ini/mem_ini.h"
#include "core/text/string_list.h"
#include "core/time/calendar_dates.h"
#include "core/xml/xml_dates.h"
#include "platform/exception.h"
#include "platform/stack_trace.h"
#include "platform/utf16.h"

using namespace kov::core;

namespace {

// The log over a folder of its own, with a fixed clock: Saturday,
// 12 December 2020, 13:57:28.
class CoreLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lines carry the time they are written, so exact file contents can be compared only with
    // a clock that stands still.
    log().SetClock([] { return EncodeDate(2020, 12, 12) + EncodeTime(13, 57, 28, 0); });
    log().SetFormatSettings(TLogFormatSettings{});
    SetOnWriteNotify(nullptr);
  }
  // The log outlives each test. Starting it again with no settings ends what the test configured,
  // and the real clock returns last.
  void TearDown() override {
    TMemIniFile off("");
    StartLogStream(off);
    SetLogName("");
    SetLogMode(lmAppend);
    SetOnWriteNotify(nullptr);
    log().SetClock(&LocalNow);
  }
  // Runs the settings through the same ini reading a real start uses. Each setting is a line of
  // its own ending in CRLF.
  void StartWith(const std::string& settings) {
    TMemIniFile config("");
    TStringList lines;
    lines.SetText("[Log]\r\n" + settings);
    config.SetStrings(lines);
    StartLogStream(config);
  }
  // A member, so the folder still exists while TearDown detaches the log from it.
  TempFolder dir_{"corelog"};
};

// The default stamp is short weekday, day/month and time. It ends in a space, which an empty line
// keeps too.
const char* const kStamp = "Sat (12/12) 13:57:28 ";

}  // namespace

TEST_F(CoreLogTest, WritesTimestampedLinesWithInjectedClockAndLocale) {
  SetLogName(dir_ / "portal");  // no extension: ".log" is added
  log().write("hello");
  log().write("");
  EXPECT_EQ(TempFolder::Read(dir_ / "portal.log"),
            std::string(kStamp) + "hello\r\n" + kStamp + "\r\n");
  TLogFormatSettings german;
  // The names start with Sunday, as 3 January 2021 below, a Sunday, shows with "So".
  german.shortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  german.dateSeparator = ".";
  log().SetFormatSettings(german);
  SetLogName(dir_ / "portal.txt");
  log().write("x");
  EXPECT_EQ(TempFolder::Read(dir_ / "portal.txt"), "Sa (12.12) 13:57:28 x\r\n");
  EXPECT_EQ(log().Timestamp(EncodeDate(2021, 1, 3) + EncodeTime(0, 0, 5, 0)),
            "So (03.01) 00:00:05 ");
}

TEST_F(CoreLogTest, WithoutLogNameOnlyTheHookSeesText) {
  std::vector<std::string> seen;
  SetOnWriteNotify([&](const std::string& text) { seen.push_back(text); });
  StartWith("WriteLog=2\r\n");
  Log("a");
  log().write("b");
  // The leading empty text is the blank line that starts a run; it reaches the hook before any
  // message does.
  EXPECT_EQ(seen, (std::vector<std::string>{"", "a", "b"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.str()));
}

// Opening the run replaces the old contents with one stamped empty line. Log checks the Logging
// flag, which level 1 leaves off, so its text is dropped. With the separate error log switched
// off, its file name stays empty.
TEST_F(CoreLogTest, LevelOneStartsAFreshRunButLogWritesNothing) {
  const std::string file = dir_ / "run.log";
  TempFolder::Write(file, "old run\r\n");
  // The spelling of the keys is part of the settings format and has to match what the log reads.
  StartWith("LogPath=" + file + "\r\nWriteLog=1\r\nSeperateErrorLog=0\r\nCheckPoint=1\r\n");
  EXPECT_TRUE(ApplicationOnException());
  EXPECT_TRUE(LogStream().ErrorLogging);
  EXPECT_FALSE(LogStream().Logging);
  EXPECT_EQ(LogStream().ErrorLogFile, "");
  Log("not written");
  FinishLogStream();
  EXPECT_FALSE(ApplicationOnException());
  EXPECT_EQ(TempFolder::Read(file), std::string(kStamp) + "\r\n");
}

// The byte totals are written by FinishLogStream, out before in, so they must be set before that
// call.
TEST_F(CoreLogTest, LevelTwoLogsAndReportsTotalsAtShutdown) {
  const std::string file = dir_ / "run.log";
  StartWith("LogPath=" + file + "\r\nWriteLog=2\r\n");
  TotalIn = 10;
  TotalOut = 20;
  btnSendClick("note");
  FinishLogStream();
  const std::string s = kStamp;
  EXPECT_EQ(TempFolder::Read(file), s + "\r\n" + s + "\r\n" + s + "---- CHECKPOINT ----\r\n" + s +
                                        "note\r\n" + s + "\r\n" + s + "\r\n" + s +
                                        "Total Bytes Out:20\r\n" + s + "Total Bytes in:10\r\n");
  // The totals are global and would otherwise appear in a later test's shutdown lines.
  TotalIn = 0;
  TotalOut = 0;
}

TEST_F(CoreLogTest, ErrorLogDefaultsBesideTheExecutable) {
  StartWith("");
  const std::string errorLog = LogStream().ErrorLogFile;
  // Guards the subtraction below, which would wrap around for a shorter name.
  ASSERT_GE(errorLog.size(), 10u);
  EXPECT_EQ(errorLog.substr(errorLog.size() - 10), "_Error.Log");
  // The executable's extension must be gone before the suffix is added, so no "test_core." may
  // remain in the name.
  EXPECT_EQ(errorLog.find("test_core."), std::string::npos);
}

TEST_F(CoreLogTest, ExceptionReportWritesErrorLogInUtf16AndTraceToLog) {
  const std::string file = dir_ / "run.log";
  const std::string errors = dir_ / "errors.log";
  StartWith("LogPath=" + file + "\r\nWriteLog=1\r\nSeperateErrorLogFile=" + errors + "\r\n");
  try {
    throw kov::Exception("boom ä");
  } catch (const std::exception& e) {
    AppException(e);
  }
  EXPECT_EQ(ExceptionDetails(), "Exception kov::Exception: boom ä");
  const std::string bytes = TempFolder::Read(errors);
  ASSERT_EQ(bytes.size() % 2, 0u);
  std::u16string units;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    // Puts each unit together from two bytes, low byte first. The casts to unsigned char keep
    // bytes from 0x80 up from being sign-extended into the high half.
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  const std::string text = kov::FromUtf16(units);
  // 53 asterisks and the line end make the 55 characters compared.
  EXPECT_EQ(text.substr(0, 55), std::string(53, '*') + "\r\n");
  EXPECT_NE(text.find("\r\nException kov::Exception: boom ä\r\n"), std::string::npos);
  EXPECT_NE(text.find("debugexceptioninfo to be implemented (UNICODE)\r\n"), std::string::npos);
  // Every trace line reaches both logs; the summary keeps ten at most.
  const std::string log = TempFolder::Read(file);
  size_t traceLines = 0;
  // Each line carries one stamp, so counting stamps counts lines.
  for (size_t at = log.find(kStamp); at != std::string::npos; at = log.find(kStamp, at + 1)) {
    ++traceLines;
  }
  --traceLines;  // the run's first line
  EXPECT_GE(traceLines, 1u);
  size_t displayLines = 0;
  for (char c : ExceptionDisplay()) displayLines += c == '\r';
  // The display has one line for the description and then at most ten trace lines: with 14 in the
  // log it would have 11.
  EXPECT_EQ(displayLines, 1 + std::min<size_t>(traceLines, 10));
}

TEST(StackTrace, ExceptionsCarryTheirTrace) {
  try {
    throw kov::Exception("x");
  } catch (const kov::Exception& e) {
    ASSERT_TRUE(e.Trace());
    EXPECT_GE(e.Trace()->FrameCount(), 1u);
  }
  TExceptStackTrace last;
  // Runs after a throw, because it works from the last exception, while TStackTrace below records
  // the current call stack.
  last.perform();
  EXPECT_GE(last.ElementCount(), 1);
  TStackTrace now;
  now.perform();
  EXPECT_GE(now.ElementCount(), 1);
  // An element asked for at the count itself prints as empty text rather than failing.
  EXPECT_EQ(now.prettyoutput(now.getelement(now.ElementCount())), "");
}

namespace {

using namespace kov::core;

// The description is cut at 511 UTF-16 units, on a
// character boundary.
TEST(ErrorLogDescription, CutAt511Utf16UnitsOnACharacterBoundary) {
  std::string e600, e511;
  for (int i = 0; i < 600; ++i) e600 += "\xC3\xA9";  // é: 2 bytes, 1 unit
  for (int i = 0; i < 511; ++i) e511 += "\xC3\xA9";
  std::string ascii510 = std::string(510, 'a');
  const std::string smiley = "\xF0\x9F\x98\x80";  // 4 bytes, 2 units
  const struct {
    const char* name;
    std::string text;
    std::string cut;
  } cases[] = {
      {"600 e-acute", e600, e511},
      {"511 e-acute", e511, e511},
      {"ascii 600", std::string(600, 'x'), std::string(511, 'x')},
      {"pair across the cut", ascii510 + smiley + "z", ascii510},
      {"pair just fits", std::string(509, 'a') + smiley + "z", std::string(509, 'a') + smiley},
      {"three-byte characters", [] {
         std::string t;
         for (int i = 0; i < 600; ++i) t += "\xE6\x9D\xB1";
         return t;
       }(),
       [] {
         std::string t;
         for (int i = 0; i < 511; ++i) t += "\xE6\x9D\xB1";
         return t;
       }()},
      {"short", "boom", "boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TruncateToUtf16Units(c.text, 511), c.cut);
    // These bytes are U+FFFD, the replacement character that a pair cut in half would turn into.
    EXPECT_EQ(c.cut.find("\xEF\xBF\xBD"), std::string::npos);
  }
}

TEST_F(CoreLogTest, ErrorLogKeepsWholeCharactersOfTheDescription) {
  const std::string errors = dir_ / "errors2.log";
  StartWith("WriteLog=1\r\nSeperateErrorLogFile=" + errors + "\r\n");
  std::string message;
  for (int i = 0; i < 600; ++i) message += "\xC3\xA9";
  try {
    throw kov::Exception(message);
  } catch (const std::exception& e) {
    AppException(e);
  }
  const std::string bytes = TempFolder::Read(errors);
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  const std::string text = kov::FromUtf16(units);
  // The class name and its separator count towards the limit as well: they take 26 units, which
  // leaves room for 485 of the 600 é.
  std::string expected = "Exception kov::Exception: ";
  while (kov::ToUtf16(expected).size() < 511) expected += "\xC3\xA9";
  EXPECT_NE(text.find("\r\n" + expected + "\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);
}

// The error log's time line uses the short date and long
// time format of the locale, not the invariant ISO form.
TEST(ErrorLogTime, ShortDateAndLongTimeOfTheLocale) {
  const struct {
    TDateTime value;
    const char* text;
  } cases[] = {
      {EncodeDate(2026, 12, 12) + EncodeTime(13, 57, 28, 0), "12/12/26 13:57:28"},
      {EncodeDate(2021, 1, 3) + EncodeTime(0, 0, 5, 0), "01/03/21 00:00:05"},
      {EncodeDate(1999, 7, 4), "07/04/99 00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShortDateLongTimeText(c.value, "C"), c.text);
    EXPECT_EQ(ShortDateLongTimeText(c.value, "C.utf8"), c.text);
  }
}

// ExceptionLock is a critical section, re-entrant for the
// thread that holds it.
TEST(ExceptionLockTest, IsReEntrant) {
  for (int depth : {1, 2, 5}) {
    SCOPED_TRACE(depth);
    std::atomic<bool> done{false};
    std::thread worker([&] {
      for (int i = 0; i < depth; ++i) log().LockAccess();
      for (int i = 0; i < depth; ++i) log().UnLockAccess();
      done = true;
    });
    for (int i = 0; i < 200 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Kept as a copy, because the worker may still finish after the wait and would then change the
    // answer.
    const bool finished = done;
    if (!finished) {
      // Still stuck: let the worker go so the test can end.
      log().UnLockAccess();
    }
    // The worker refers to depth and done, so it must end before they go out of scope.
    worker.join();
    EXPECT_TRUE(finished);
  }
  // Another thread still waits while one thread holds it.
  log().LockAccess();
  log().LockAccess();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    log().LockAccess();
    entered = true;
    log().UnLockAccess();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);
  // Each lock needs its own unlock; the other thread gets in only after the second one.
  log().UnLockAccess();
  log().UnLockAccess();
  // Joining first makes sure the other thread has set the flag before it is read.
  other.join();
  EXPECT_TRUE(entered);
}

// The weekday of a negative date-time is that of its date
// part, the integral part towards zero.
TEST_F(CoreLogTest, WeekdayOfNegativeDateTimes) {
  const struct {
    TDateTime value;
    const char* stamp;
  } cases[] = {
      {-1.25, "Fri (29/12) 06:00:00 "},
      {-1.0, "Fri (29/12) 00:00:00 "},
      {-0.5, "Sat (30/12) 12:00:00 "},
      {-2.75, "Thu (28/12) 18:00:00 "},
      {-7.5, "Sat (23/12) 12:00:00 "},
      {0.25, "Sat (30/12) 06:00:00 "},
      {1.5, "Sun (31/12) 12:00:00 "},
  };
  log().SetFormatSettings(TLogFormatSettings());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Timestamp formats the value it is given, so the fixture's fixed clock plays no part here.
    EXPECT_EQ(log().Timestamp(c.value), c.stamp);
  }
}

}  // namespace

// The date shift moves the date LocalNow (and TodayDate) answers by whole
// days and keeps its time of day; set back to 0, the calendar's own date.
TEST(LocalNowDateShift, MovesTheDateAndKeepsTheTimeOfDay) {
  // The shift is global, so the value found here is put back at the end.
  const int32_t before = LocalDateShift();
  for (const int32_t shift : {-21, 7, 400}) {
    SetLocalDateShift(0);
    // The unshifted reads before and after the shifted one form a bracket: moved minus the shift
    // must lie between them, however long the calls take.
    const TDateTime own = LocalNow();
    SetLocalDateShift(shift);
    const TDateTime moved = LocalNow();
    const TDateTime today = TodayDate();
    SetLocalDateShift(0);
    const TDateTime ownAfter = LocalNow();
    // Within the seconds between the reads (and a day turning over
    // between them only moves both reads alike).
    EXPECT_GE(moved - shift, own - 1e-9) << shift;
    EXPECT_LE(moved - shift, ownAfter + 1e-9) << shift;
    EXPECT_GE(today, DateOf(own) + shift) << shift;
    EXPECT_LE(today, DateOf(ownAfter) + shift) << shift;
  }
  SetLocalDateShift(before);
  EXPECT_EQ(LocalDateShift(), before);
}
