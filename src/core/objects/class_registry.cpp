/*
 * Finds classes by name or description and builds new objects of them. Registrations append to two
 * parallel lists, one keyed by description and one by singular description, which look-ups scan
 * from the front. By class name the last match wins, by description the first one. A separate list
 * leads from client classes to server classes. None of this takes a lock, so changes must not
 * overlap look-ups.
 */
#include "core/objects/class_registry.h"

#include <iterator>

#include "containers/handlers.h"

namespace kov::core {

namespace {

bool SameClassName(const std::string& a, const std::string& b) {
  return containers::CompareUtf16OrdinalNoCase(a, b) == 0;
}

}  // namespace

void TFactory::RegisterFactoryMadeClass(CFactoryMadeClass AClass, const std::string& ADescription,
                                        const std::string& ASingularDescription) {
  // Each registration adds one entry to both lists, also when the singular text is empty, so that
  // removal can mirror it exactly.
  fDescriptions.emplace_back(ADescription, AClass);
  fSingularDescriptions.emplace_back(
      ASingularDescription.empty() ? ADescription : ASingularDescription, AClass);
}

void TFactory::UnregisterFactoryMadeClass(CFactoryMadeClass AClass,
                                          const std::string& ADescription,
                                          const std::string& ASingularDescription) {
  const auto takeOutLast = [AClass](Entries& entries, const std::string& description) {
    // Searched from the back, so that of two equal registrations the later one goes and the
    // earlier keeps its place. The description must match exactly here, letter case included.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (it->second == AClass && it->first == description) {
        // The base() of a reverse iterator points one past its element, so it is advanced by one
        // first to erase the element itself.
        entries.erase(std::next(it).base());
        return;
      }
  };
  takeOutLast(fDescriptions, ADescription);
  // The same fallback as at registration; without it an empty singular text would find no entry
  // and leave one behind.
  takeOutLast(fSingularDescriptions,
              ASingularDescription.empty() ? ADescription : ASingularDescription);
}

TScopedFactoryRegistration::TScopedFactoryRegistration(TFactory& AFactory,
                                                       CFactoryMadeClass AClass,
                                                       const std::string& ADescription,
                                                       const std::string& ASingularDescription)
    : fFactory(AFactory),
      fClass(AClass),
      fDescription(ADescription),
      fSingularDescription(ASingularDescription) {
  // Registers from the object's own copies of the texts, because the destructor needs the same
  // ones to find the entries again.
  fFactory.RegisterFactoryMadeClass(fClass, fDescription, fSingularDescription);
}

TScopedFactoryRegistration::~TScopedFactoryRegistration() {
  fFactory.UnregisterFactoryMadeClass(fClass, fDescription, fSingularDescription);
}

void TFactory::RegisterFactoryMadeClasses(const ARegisterArray& RegisterArray) {
  for (const RRegisterRecord& r : RegisterArray)
    RegisterFactoryMadeClass(r.AClass, r.ADescription, r.ASingularDescription);
}

std::unique_ptr<TStreamableObject> TFactory::CreateObjectFromClassName(
    const std::string& AClassName) {
  if (AClassName.empty()) return nullptr;
  CFactoryMadeClass found = nullptr;
  // There is no early exit, which is what lets a later registration of the same class name
  // override an earlier one.
  for (const auto& [description, cls] : fDescriptions)
    if (cls && SameClassName(cls->ClassName, AClassName)) found = cls;
  return found ? found->Create() : nullptr;
}

std::unique_ptr<TStreamableObject> TFactory::CreateFirst(const Entries& entries,
                                                         const std::string& description) {
  // A matching entry with a null class ends the search with nullptr; later entries under that
  // description are not tried.
  for (const auto& [text, cls] : entries)
    if (SameClassName(text, description)) return cls ? cls->Create() : nullptr;
  return nullptr;
}

std::unique_ptr<TStreamableObject> TFactory::CreateObjectFromDescription(
    const std::string& ADescription) {
  return CreateFirst(fDescriptions, ADescription);
}

std::unique_ptr<TStreamableObject> TFactory::CreateObjectFromSingularDescription(
    const std::string& ADescription) {
  return CreateFirst(fSingularDescriptions, ADescription);
}

std::unique_ptr<TStreamableObject> TFactory::CreateObjectFromStream(TStream&) { return nullptr; }

void TFactory::SaveObjectToStream(TStreamableObject&, TStream&) {}

TFactory& StreamableFactory() {
  static TFactory factory;
  return factory;
}

void TClassEquivilenceList::RegisterClassEq(CFactoryMadeClass BC, CFactoryMadeClass CC,
                                            CFactoryMadeClass SC) {
  ClassesList.push_back(std::make_unique<TClassEquivilence>(TClassEquivilence{BC, CC, SC}));
}

CFactoryMadeClass TClassEquivilenceList::GetServerFromClient(
    const std::string& ClientClassType) const {
  for (const auto& eq : ClassesList) {
    if (!eq || !eq->ClientClass) continue;
    // The first match decides even when its ServerClass is null.
    if (SameClassName(eq->ClientClass->ClassName, ClientClassType)) return eq->ServerClass;
  }
  return nullptr;
}

TClassEquivilenceList& ClassEquivilenceList() {
  static TClassEquivilenceList list;
  return list;
}

}  // namespace kov::core
