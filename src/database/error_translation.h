#pragma once

// Translation of raw database error texts into readable ones through the
// table ETT (ETT_ERROR, ETT_TRANSLATION). The session holds one translator;
// its guard keeps an error raised by the translation query itself from being
// translated again.

#include <string>

namespace kov::schema {
class TTableStructure;
}
namespace kov::sql {
class TQ3Database;
}

namespace kov::database {

class TSQLErrorTranslator {
 public:
  // The translation of the trimmed raw text, with the dialect's macros
  // expanded; RawExcept unchanged when there is none, when the schema has no
  // table ETT, or while a translation is already running. Database errors
  // reach the caller.
  std::string TranslateSQLException(sql::TQ3Database& DB, const schema::TTableStructure* Structure,
                                    const std::string& RawExcept);

  bool Translating() const { return fTranslating; }

 private:
  bool fTranslating = false;
};

}  // namespace kov::database
