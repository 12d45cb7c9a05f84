#pragma once

// Fills a configured JSON query from a request's parameters: each
// parameter's placeholder (the format with the parameter's name in its one
// string directive) is replaced, letter case ignored, by the parameter's
// value. A value lands in the query's JSON only as data: inside a JSON
// string it is escaped as string content; outside one it must be a JSON
// number, true, false or null (or empty), so a request can never add
// members, filters or tables to the configured query.

#include <string>

namespace kov::core {
class TStringList;
}

namespace kov::structsql {

class IStructuredSQLTemplateProcessor {
 public:
  virtual ~IStructuredSQLTemplateProcessor() = default;
  virtual std::string Process(const std::string& AQuery) = 0;
  virtual std::string GetFormat() const = 0;
  virtual void SetFormat(const std::string& AFormat) = 0;
  virtual const core::TStringList* GetReplacements() const = 0;
  // name=value entries; the list is not owned and must outlive Process.
  virtual void SetReplacements(const core::TStringList* AReplacements) = 0;
};

// Not thread-safe: one thread at a time.
class TStructuredSQLTemplateProcessor : public IStructuredSQLTemplateProcessor {
 public:
  // The replacements in list order. A format with more than one directive,
  // or one that takes no string, raises EConvertError; a format without a
  // directive is the placeholder of every name. A value outside a JSON
  // string that is not a JSON scalar raises InvalidSQLQueryWrongFormat.
  std::string Process(const std::string& AQuery) override;
  std::string GetFormat() const override { return FFormat; }
  void SetFormat(const std::string& AFormat) override { FFormat = AFormat; }
  const core::TStringList* GetReplacements() const override { return FReplacements; }
  void SetReplacements(const core::TStringList* AReplacements) override {
    FReplacements = AReplacements;
  }

 private:
  std::string FFormat;
  const core::TStringList* FReplacements = nullptr;
};

// The format with its one string directive ("%s", with optional "-",
// width and precision) filled with AArgument; "%%" is a percent sign.
std::string FormatWithOneString(const std::string& AFormat, const std::string& AArgument);

}  // namespace kov::structsql
