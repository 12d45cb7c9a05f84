/*
 * Translates an error text by asking the registered validators in turn and falling back to the
 * caller's default message. The dictionary validator holds no patterns itself: at each call it
 * asks for the process's dictionary, which is read from KVA on first need through the calling
 * thread's session. Registry and dictionary are made under one process lock, while the registry
 * guards its list with a lock of its own. Where both are held, the process lock is taken first.
 */
#include "entity/validation/exception_validation.h"

#include <exception>

#include "core/text/pattern_match.h"
#include "database/code_values.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "platform/utf16.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::entity {

// ---------------------------------------------------------------- dictionary

void TExceptionPatternDictionaryImpl::addElement(const std::string& APattern,
                                                 const std::string& ATranslation,
                                                 bool ACaseSensitive, char16_t AAnyString,
                                                 char16_t AAnyChar, char16_t AEscapeChar) {
  FDictionary.push_back({APattern, ATranslation, ACaseSensitive, AAnyString, AAnyChar, AEscapeChar});
}

const RDictionaryData& TExceptionPatternDictionaryImpl::At(int32_t AIndex) const {
  // Tested while still signed: -1 cast to size_t would be a huge index, which operator[] does not
  // check.
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(FDictionary.size()))
    throw ERangeError("Pattern dictionary index out of bounds (" + std::to_string(AIndex) + ")");
  return FDictionary[static_cast<size_t>(AIndex)];
}

// Entries are tried in load order, so a narrow pattern must come before a broad one: with "%key%"
// at 0 and "%duplicate key%" at 1, the text "a duplicate key found" gives index 0. AIndex keeps
// the caller's value when nothing matches.
bool TExceptionPatternDictionaryImpl::patternMatch(const std::string& AExceptionText,
                                                   int32_t& AIndex) {
  const std::u16string text = ToUtf16(AExceptionText);
  for (size_t i = 0; i < FDictionary.size(); ++i) {
    const RDictionaryData& entry = FDictionary[i];
    if (core::PatternMatch(std::u16string_view(text), ToUtf16(entry.FPattern),
                           entry.FCaseSensitive, entry.FAnyString, entry.FAnyChar,
                           entry.FEscapeChar)) {
      AIndex = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

namespace {

// A wildcard column must hold exactly one character.
char16_t OneCharacter(const std::string& column, const std::string& value) {
  // Length is counted in UTF-16 units, so an empty value is refused, and so is a character that
  // needs a surrogate pair.
  const std::u16string units = ToUtf16(value);
  if (units.size() != 1)
    throw EEntityError("The column " + column + " must hold exactly one character");
  return units[0];
}

}  // namespace

void loadFromRepository(database::TQ3Database& ADatabase,
                        TExceptionPatternDictionaryImpl& APatternDict) {
  try {
    std::unique_ptr<sql::Tq3SQL> select = ADatabase.GetSQLObject();
    select->Clear();
    select->AddSQLTable("KVA");
    for (const char* field : {"KVA_PATTERN", "KVA_TRANSLATION", "KVA_CASESENSITIVE",
                              "KVA_ANYSTRING", "KVA_ANYCHAR", "KVA_ESCAPECHAR"})
      select->AddSQLField("KVA", field);
    select->AddSQLSortField("KVA", "KVA_ID", core::q3oAsc);
    // The row indexes follow the order of the field list above; change both together. A null
    // KVA_CASESENSITIVE counts as not case-sensitive.
    database::ForEachRowOf(ADatabase, *select, [&](const std::vector<core::Variant>& row) {
      APatternDict.addElement(core::VarToStr(row[0]), core::VarToStr(row[1]),
                              !row[2].IsNull() && row[2].AsInteger() != 0,
                              OneCharacter("KVA_ANYSTRING", core::VarToStr(row[3])),
                              OneCharacter("KVA_ANYCHAR", core::VarToStr(row[4])),
                              OneCharacter("KVA_ESCAPECHAR", core::VarToStr(row[5])));
    });
  } catch (const std::exception& e) {
    EntityLogError(std::string(R"(Exception in unit "ExceptionValidation" procedure "loadFromRepository": )") +
                   e.what());
  }
}

std::shared_ptr<IExceptionPatternDictionary> createNewPatternDictionary(
    database::TQ3Database& ADatabase) {
  auto dictionary = std::make_shared<TExceptionPatternDictionaryImpl>();
  loadFromRepository(ADatabase, *dictionary);
  return dictionary;
}

// ---------------------------------------------------------------- registry

void TExceptionValidationRegistryImpl::registerValidator(
    const std::shared_ptr<IExceptionValidator>& AValidator, int32_t APriority) {
  std::lock_guard<std::mutex> lock(FLock);
  // Stepping past equal priorities puts a newcomer behind them: with 0, 5, 5 held, another 5 goes
  // last and a 3 goes to index 1. runValidations walks from the back, so that newest 5 is asked
  // first.
  auto at = FValidators.begin();
  while (at != FValidators.end() && at->FPriority <= APriority) ++at;
  FValidators.insert(at, {APriority, AValidator});
}

// Compares by object identity and removes one registration: a validator held at 0 and at 5 loses
// the one at 0. An unknown validator changes nothing.
void TExceptionValidationRegistryImpl::unregisterValidator(
    const std::shared_ptr<IExceptionValidator>& AValidator) {
  std::lock_guard<std::mutex> lock(FLock);
  for (auto it = FValidators.begin(); it != FValidators.end(); ++it)
    if (it->FValidator == AValidator) {
      FValidators.erase(it);
      return;
    }
}

void TExceptionValidationRegistryImpl::unregisterAllValidators() {
  std::lock_guard<std::mutex> lock(FLock);
  FValidators.clear();
}

void TExceptionValidationRegistryImpl::runValidations(const std::string& AException,
                                                      std::string& ATranslatedException,
                                                      const std::string& ADefaultMessage) {
  std::vector<RValidationRegistryData> validators;
  {
    // Copied so that validators run unlocked: the dictionary validator takes the process lock, and
    // releaseExceptionValidation takes that lock before this one, so holding this one here could
    // deadlock. The copy also keeps a validator alive if it is unregistered during the run, and it
    // may still be asked.
    std::lock_guard<std::mutex> lock(FLock);
    validators = FValidators;
  }
  ATranslatedException.clear();
  for (auto it = validators.rbegin(); it != validators.rend(); ++it)
    if (it->FValidator && it->FValidator->validate(AException, ATranslatedException)) return;
  ATranslatedException = ADefaultMessage;
}

bool TPatternDictionaryValidator::validate(const std::string& AExceptionText,
                                           std::string& ATranslatedText) {
  ATranslatedText.clear();
  std::shared_ptr<IExceptionPatternDictionary> dictionary = getPatternDictionary();
  int32_t index = -1;
  if (!dictionary || !dictionary->patternMatch(AExceptionText, index)) return false;
  ATranslatedText = dictionary->getTranslation(index);
  return true;
}

// getExValidationRegistry calls this with the process lock held, so nothing here may call
// getPatternDictionary, which would lock the same non-recursive mutex again. Registering the
// validator does not load the dictionary.
std::shared_ptr<IExceptionValidationRegistry> createNewExValidationReg() {
  auto registry = std::make_shared<TExceptionValidationRegistryImpl>();
  database::TQ3Database* session = database::CurrentSession();
  if (session != nullptr && session->GetSchemaTableInfo("KVA") != nullptr)
    registry->registerValidator(std::make_shared<TPatternDictionaryValidator>(), 0);
  return registry;
}

// ---------------------------------------------------------------- the process's pair

namespace {

// Made once under the lock; released at shutdown.
struct TProcessValidation {
  std::mutex lock;
  std::shared_ptr<IExceptionValidationRegistry> registry;
  std::shared_ptr<IExceptionPatternDictionary> dictionary;
};

TProcessValidation& Process() {
  static TProcessValidation process;
  return process;
}

}  // namespace

std::shared_ptr<IExceptionValidationRegistry> getExValidationRegistry() {
  TProcessValidation& p = Process();
  std::lock_guard<std::mutex> lock(p.lock);
  if (!p.registry) p.registry = createNewExValidationReg();
  return p.registry;
}

std::shared_ptr<IExceptionPatternDictionary> getPatternDictionary() {
  TProcessValidation& p = Process();
  std::lock_guard<std::mutex> lock(p.lock);
  if (!p.dictionary) {
    database::TQ3Database* session = database::CurrentSession();
    // Thrown before p.dictionary is set, so a later call from a thread with a session can still
    // make it.
    if (session == nullptr) throw ERepositoryError("No database session on this thread");
    p.dictionary = createNewPatternDictionary(*session);
  }
  return p.dictionary;
}

void releaseExceptionValidation() {
  TProcessValidation& p = Process();
  std::lock_guard<std::mutex> lock(p.lock);
  // Emptied before the reset because a caller may still hold the registry; its runs then find no
  // validator and give the default message. A registry never made casts to null and is skipped.
  if (auto* registry = dynamic_cast<TExceptionValidationRegistryImpl*>(p.registry.get()))
    registry->unregisterAllValidators();
  p.registry.reset();
  p.dictionary.reset();
}

}  // namespace kov::entity
