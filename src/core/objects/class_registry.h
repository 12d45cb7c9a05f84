#pragma once

// The class registry through which stored objects are re-created by their
// class names and descriptions, and the list of client-to-server class
// equivalences. Both are filled at start-up and only read afterwards; a
// scoped registration (a test's own class) adds and removes one class while
// no other thread looks classes up.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/objects/streamable.h"

namespace kov::core {

class TAbstractFactory {
 public:
  virtual ~TAbstractFactory() = default;
  // A new object, or nullptr.
  virtual std::unique_ptr<TStreamableObject> CreateObjectFromDescription(
      const std::string& ADescription) = 0;
  virtual std::unique_ptr<TStreamableObject> CreateObjectFromSingularDescription(
      const std::string& ADescription) = 0;
};

struct RRegisterRecord {
  CFactoryMadeClass AClass = nullptr;
  std::string ADescription;
  std::string ASingularDescription;
};
using ARegisterArray = std::vector<RRegisterRecord>;

// Requires: registration at start-up only; look-ups afterwards may run on any thread.
class TFactory : public TAbstractFactory {
 public:
  // Appends the class under both descriptions (the singular one defaults to
  // ADescription). Duplicates are not looked for.
  void RegisterFactoryMadeClass(CFactoryMadeClass AClass, const std::string& ADescription,
                                const std::string& ASingularDescription);
  void RegisterFactoryMadeClasses(const ARegisterArray& RegisterArray);

  // The class whose name equals AClassName (letter case ignored; the last
  // registration decides), built new; nullptr when none matches.
  std::unique_ptr<TStreamableObject> CreateObjectFromClassName(const std::string& AClassName);
  // The first registration under that description (letter case ignored).
  std::unique_ptr<TStreamableObject> CreateObjectFromDescription(
      const std::string& ADescription) override;
  std::unique_ptr<TStreamableObject> CreateObjectFromSingularDescription(
      const std::string& ADescription) override;

  // Placeholders kept for callers: nothing is read or written.
  std::unique_ptr<TStreamableObject> CreateObjectFromStream(TStream& AStream);
  void SaveObjectToStream(TStreamableObject& AObject, TStream& AStream);

 private:
  using Entries = std::vector<std::pair<std::string, CFactoryMadeClass>>;
  static std::unique_ptr<TStreamableObject> CreateFirst(const Entries& entries,
                                                        const std::string& description);

  friend class TScopedFactoryRegistration;
  // Takes out the last entry of each list that a registration of AClass
  // under these descriptions added.
  void UnregisterFactoryMadeClass(CFactoryMadeClass AClass, const std::string& ADescription,
                                  const std::string& ASingularDescription);

  Entries fDescriptions;
  Entries fSingularDescriptions;
};

// A registration that lasts as long as the object: the constructor
// registers the class, the destructor takes out exactly what it added (a
// registration of the same class made elsewhere stays).
class TScopedFactoryRegistration {
 public:
  TScopedFactoryRegistration(TFactory& AFactory, CFactoryMadeClass AClass,
                             const std::string& ADescription,
                             const std::string& ASingularDescription = std::string());
  ~TScopedFactoryRegistration();
  TScopedFactoryRegistration(const TScopedFactoryRegistration&) = delete;
  TScopedFactoryRegistration& operator=(const TScopedFactoryRegistration&) = delete;

 private:
  TFactory& fFactory;
  CFactoryMadeClass fClass;
  std::string fDescription;
  std::string fSingularDescription;
};

// The process-wide registry.
TFactory& StreamableFactory();

struct TClassEquivilence {
  CFactoryMadeClass BaseClass = nullptr;
  CFactoryMadeClass ClientClass = nullptr;
  CFactoryMadeClass ServerClass = nullptr;
};

// Requires: registration at start-up only; look-ups afterwards may run on any thread.
class TClassEquivilenceList {
 public:
  void RegisterClassEq(CFactoryMadeClass BC, CFactoryMadeClass CC, CFactoryMadeClass SC);
  // The server class of the first equivalence whose client class has that
  // name (letter case ignored), or nullptr.
  CFactoryMadeClass GetServerFromClient(const std::string& ClientClassType) const;

  std::vector<std::unique_ptr<TClassEquivilence>> ClassesList;
};

// The process-wide equivalence list.
TClassEquivilenceList& ClassEquivilenceList();

}  // namespace kov::core
