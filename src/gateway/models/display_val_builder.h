#pragma once

// The caption and display value (operator and value) that each criteria
// row of a saved role search stores beside its value: a plain builder for
// resource lines, a skill builder for skill lines.
// Not thread-safe: made and used on one request thread.

#include <memory>
#include <string>

#include "gateway/models/search_fav.h"

namespace kov::database {
class TAttributeCollection;
}

namespace kov::gateway {

class IGetDBData;

class TDisplayValBuilder {
 public:
  // ALine and ADb must outlive the builder.
  TDisplayValBuilder(const TSearchResData& ALine, IGetDBData& ADb) : fLine(ALine), fDb(ADb) {}
  virtual ~TDisplayValBuilder() = default;

  // For "in" the history list's names joined by ", ", else the line's text.
  virtual std::string Value();
  // The description of the line's field in table RES, else its name.
  virtual std::string Field();
  // The operator text and a blank (while ShowOperator), then Value.
  std::string DisplayVal();

  bool ShowOperator = true;

 protected:
  const TSearchResData& fLine;
  IGetDBData& fDb;
};

class TSkillDisplayValBuilder : public TDisplayValBuilder {
 public:
  // The session's skills catalogue is taken now and must outlive the builder.
  TSkillDisplayValBuilder(const TSearchSkillData& ALine, IGetDBData& ADb);

  // A field with a levels group shows the description of level n for the
  // value n (1 to the number of levels; empty for any other number; a value
  // that is no whole number raises EConvertError); else the line's text.
  std::string Value() override;
  // The attribute's description, " - ", and its class field's name (empty
  // when the class has no field of the line's field id).
  std::string Field() override;

 private:
  const TSearchSkillData& fSkillLine;
  const database::TAttributeCollection& fAttrs;
};

// A plain builder for a resource line, a skill builder for a skill line
// (the lines are held by value, so the line's own type chooses).
std::unique_ptr<TDisplayValBuilder> GetDisplayValBuilder(const TSearchResData& ALine,
                                                         IGetDBData& ADb);
std::unique_ptr<TDisplayValBuilder> GetDisplayValBuilder(const TSearchSkillData& ALine,
                                                         IGetDBData& ADb);

}  // namespace kov::gateway
