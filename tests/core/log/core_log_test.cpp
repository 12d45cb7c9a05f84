#include <gtest/gtest.h>

#include <vector>

#include "config_test_support.h"
#include "core/log/core_log.h"
#include "core/log/exception_report.h"
#include "core/ini/layered_config.h"
#include "core/ini/mem_ini.h"
#include "core/text/string_list.h"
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
    log().SetClock([] { return EncodeDate(2020, 12, 12) + EncodeTime(13, 57, 28, 0); });
    log().SetFormatSettings(TLogFormatSettings{});
    SetOnWriteNotify(nullptr);
  }
  void TearDown() override {
    TMemIniFile off("");
    StartLogStream(off);
    SetLogName("");
    SetLogMode(lmAppend);
    SetOnWriteNotify(nullptr);
    log().SetClock(&LocalNow);
  }
  void StartWith(const std::string& settings) {
    TMemIniFile config("");
    TStringList lines;
    lines.SetText("[Log]\r\n" + settings);
    config.SetStrings(lines);
    StartLogStream(config);
  }
  TempFolder dir_{"corelog"};
};

const char* const kStamp = "Sat (12/12) 13:57:28 ";

}  // namespace

TEST_F(CoreLogTest, WritesTimestampedLinesWithInjectedClockAndLocale) {
  SetLogName(dir_ / "portal");  // no extension: ".log" is added
  log().write("hello");
  log().write("");
  EXPECT_EQ(TempFolder::Read(dir_ / "portal.log"),
            std::string(kStamp) + "hello\r\n" + kStamp + "\r\n");
  TLogFormatSettings german;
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
  EXPECT_EQ(seen, (std::vector<std::string>{"", "a", "b"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.str()));
}

TEST_F(CoreLogTest, LevelOneStartsAFreshRunButLogWritesNothing) {
  const std::string file = dir_ / "run.log";
  TempFolder::Write(file, "old run\r\n");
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
  TotalIn = 0;
  TotalOut = 0;
}

TEST_F(CoreLogTest, ErrorLogDefaultsBesideTheExecutable) {
  StartWith("");
  const std::string errorLog = LogStream().ErrorLogFile;
  ASSERT_GE(errorLog.size(), 10u);
  EXPECT_EQ(errorLog.substr(errorLog.size() - 10), "_Error.Log");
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
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  const std::string text = kov::FromUtf16(units);
  EXPECT_EQ(text.substr(0, 55), std::string(53, '*') + "\r\n");
  EXPECT_NE(text.find("\r\nException kov::Exception: boom ä\r\n"), std::string::npos);
  EXPECT_NE(text.find("debugexceptioninfo to be implemented (UNICODE)\r\n"), std::string::npos);
  // Every trace line reaches both logs; the summary keeps ten at most.
  const std::string log = TempFolder::Read(file);
  size_t traceLines = 0;
  for (size_t at = log.find(kStamp); at != std::string::npos; at = log.find(kStamp, at + 1)) {
    ++traceLines;
  }
  --traceLines;  // the run's first line
  EXPECT_GE(traceLines, 1u);
  size_t displayLines = 0;
  for (char c : ExceptionDisplay()) displayLines += c == '\r';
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
  last.perform();
  EXPECT_GE(last.ElementCount(), 1);
  TStackTrace now;
  now.perform();
  EXPECT_GE(now.ElementCount(), 1);
  EXPECT_EQ(now.prettyoutput(now.getelement(now.ElementCount())), "");
}
