#pragma once

// Turning raw error texts (database or application-server messages) into
// messages for users. Validators, asked in priority order, may recognise a
// text and give its translation; the one the system registers looks the
// text up in the pattern dictionary read from the table KVA (wildcard
// patterns and their translations, in KVA_ID order). The process's registry
// and dictionary are made once, on first use, and shared.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kov::database {
class TQ3Database;
}

namespace kov::entity {

class IExceptionPatternDictionary {
 public:
  virtual ~IExceptionPatternDictionary() = default;
  virtual int32_t getCount() = 0;
  // The getters raise ERangeError unless 0 <= AIndex < getCount.
  virtual std::string getPattern(int32_t AIndex) = 0;
  virtual std::string getTranslation(int32_t AIndex) = 0;
  virtual bool getCaseSensitive(int32_t AIndex) = 0;
  virtual char16_t getAnyString(int32_t AIndex) = 0;
  virtual char16_t getAnyChar(int32_t AIndex) = 0;
  virtual char16_t getEscapeChar(int32_t AIndex) = 0;
  // Whether an entry matches the whole text; AIndex the first that does.
  virtual bool patternMatch(const std::string& AExceptionText, int32_t& AIndex) = 0;
};

class IExceptionValidator {
 public:
  virtual ~IExceptionValidator() = default;
  // Whether the text was recognised, with its translation.
  virtual bool validate(const std::string& AExceptionText, std::string& ATranslatedText) = 0;
};

class IExceptionValidationRegistry {
 public:
  virtual ~IExceptionValidationRegistry() = default;
  virtual void registerValidator(const std::shared_ptr<IExceptionValidator>& AValidator,
                                 int32_t APriority) = 0;
  virtual void unregisterValidator(const std::shared_ptr<IExceptionValidator>& AValidator) = 0;
  // The translation of the first validator, highest priority first (the
  // latest registered first among equals), that recognises the text; else
  // ADefaultMessage.
  virtual void runValidations(const std::string& AException, std::string& ATranslatedException,
                              const std::string& ADefaultMessage) = 0;
};

struct RDictionaryData {
  std::string FPattern;
  std::string FTranslation;
  bool FCaseSensitive = false;
  char16_t FAnyString = u'%';
  char16_t FAnyChar = u'_';
  char16_t FEscapeChar = u'\\';
};

// Filled once, then only read: safe to read from several threads.
class TExceptionPatternDictionaryImpl : public IExceptionPatternDictionary {
 public:
  void addElement(const std::string& APattern, const std::string& ATranslation,
                  bool ACaseSensitive, char16_t AAnyString, char16_t AAnyChar,
                  char16_t AEscapeChar);
  int32_t getCount() override { return static_cast<int32_t>(FDictionary.size()); }
  std::string getPattern(int32_t AIndex) override { return At(AIndex).FPattern; }
  std::string getTranslation(int32_t AIndex) override { return At(AIndex).FTranslation; }
  bool getCaseSensitive(int32_t AIndex) override { return At(AIndex).FCaseSensitive; }
  char16_t getAnyString(int32_t AIndex) override { return At(AIndex).FAnyString; }
  char16_t getAnyChar(int32_t AIndex) override { return At(AIndex).FAnyChar; }
  char16_t getEscapeChar(int32_t AIndex) override { return At(AIndex).FEscapeChar; }
  bool patternMatch(const std::string& AExceptionText, int32_t& AIndex) override;

 private:
  const RDictionaryData& At(int32_t AIndex) const;
  std::vector<RDictionaryData> FDictionary;
};

// Thread-safe: registrations and runs are serialised by a lock.
class TExceptionValidationRegistryImpl : public IExceptionValidationRegistry {
 public:
  void registerValidator(const std::shared_ptr<IExceptionValidator>& AValidator,
                         int32_t APriority) override;
  void unregisterValidator(const std::shared_ptr<IExceptionValidator>& AValidator) override;
  void unregisterAllValidators();
  void runValidations(const std::string& AException, std::string& ATranslatedException,
                      const std::string& ADefaultMessage) override;

 private:
  struct RValidationRegistryData {
    int32_t FPriority;
    std::shared_ptr<IExceptionValidator> FValidator;
  };
  std::mutex FLock;
  std::vector<RValidationRegistryData> FValidators;  // ascending priority
};

// The validator backed by the process's pattern dictionary.
class TPatternDictionaryValidator : public IExceptionValidator {
 public:
  bool validate(const std::string& AExceptionText, std::string& ATranslatedText) override;
};

// Appends KVA's rows, in KVA_ID order; a failing row ends the load (logged
// as one error line) and the rows before it stay.
void loadFromRepository(database::TQ3Database& ADatabase, TExceptionPatternDictionaryImpl& APatternDict);
std::shared_ptr<IExceptionPatternDictionary> createNewPatternDictionary(database::TQ3Database& ADatabase);
// A new registry; holds the dictionary validator at priority 0 when the
// calling thread's schema has the table KVA.
std::shared_ptr<IExceptionValidationRegistry> createNewExValidationReg();
// The process's registry and dictionary, each made once on first use (with
// the calling thread's session) under a lock.
std::shared_ptr<IExceptionValidationRegistry> getExValidationRegistry();
std::shared_ptr<IExceptionPatternDictionary> getPatternDictionary();
// Releases both (shutdown; tests restoring the process's state).
void releaseExceptionValidation();

}  // namespace kov::entity
