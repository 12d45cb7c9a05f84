/*
 * Turns each error kind of the object library into a throw carrying its current text. The raising
 * routines look their text up by index in one process-wide table, which is copied from the
 * defaults on first access and can be replaced or emptied afterwards. The exceptions hold their
 * own copy of the text, so later changes to the table do not alter an error already thrown.
 */
#include "containers/objlib/objlib_errors.h"

namespace kov::containers {
namespace {

// The values index the message table, so their order must match the default texts below:
// kMarkerNotSet is 3 and picks the fourth text. A new kind needs an entry in both places and a
// larger kContainerMessageCount.
enum MessageIndex {
  kInvalidObjectType,
  kContainerIsEmpty,
  kInvalidIndex,
  kMarkerNotSet,
  kNewArraySizeTooSmall,
  kArrayNotSorted,
  kInvalidOccurrenceSought,
  kInvalidArrayCapacity,
  kClassNotRegistered,
  kCompareFuncNotRegistered,
  kClassVersionNotRegistered,
  kDuplicateCompareFunc,
  kDuplicateRegisteredClass,
};

ContainerMessages& MessageTable() {
  static ContainerMessages table = DefaultContainerMessages();
  return table;
}

const std::string& Text(MessageIndex i) { return MessageTable()[i]; }

}  // namespace

const ContainerMessages& DefaultContainerMessages() {
  // Kept apart from the live table, so passing this array to SetContainerMessages restores the
  // texts even after DisposeContainerMessages.
  static const ContainerMessages defaults = {
      "Invalid object type in TContainer",
      "TContainer is empty",
      "Invalid index in TContainer",
      "TContainer marker is not set",
      "TArray new size is too small",
      "TArray is not sorted",
      "Invalid occurrence sought in TContainer",
      "Invalid array capacity in TArray",
      "Class not registered",
      "Compare function not registered",
      "Class version not registered",
      "Duplicate compare function",
      "Duplicate registered class",
  };
  return defaults;
}

// The assignment takes no lock, so call it while no other thread raises errors.
void SetContainerMessages(const ContainerMessages& messages) { MessageTable() = messages; }

void DisposeContainerMessages() {
  // Swapping with an empty temporary hands the old buffer to that temporary, which frees it;
  // clear() would usually keep the capacity.
  for (std::string& s : MessageTable()) std::string().swap(s);
}

void RaiseInvalidObjectType() { throw EInvalidObjectType(Text(kInvalidObjectType)); }
void RaiseContainerIsEmpty() { throw EContainerIsEmpty(Text(kContainerIsEmpty)); }
void RaiseContainerIsFull() { throw EContainerIsFull("Container is full YO!"); }
void RaiseInvalidIndex() { throw EInvalidIndex(Text(kInvalidIndex)); }
void RaiseMarkerNotSet() { throw EMarkerNotSet(Text(kMarkerNotSet)); }
void RaiseNewArraySizeTooSmall() { throw ENewArraySizeTooSmall(Text(kNewArraySizeTooSmall)); }
void RaiseArrayNotSorted() { throw EArrayNotSorted(Text(kArrayNotSorted)); }
void RaiseInvalidOccurrenceSought() {
  throw EInvalidOccurrenceSought(Text(kInvalidOccurrenceSought));
}
void RaiseInvalidArrayCapacity() { throw EInvalidArrayCapacity(Text(kInvalidArrayCapacity)); }
void RaiseClassNotRegistered() { throw EClassNotRegistered(Text(kClassNotRegistered)); }
void RaiseCompareFuncNotRegistered() {
  throw ECompareFuncNotRegistered(Text(kCompareFuncNotRegistered));
}
void RaiseClassVersionNotRegistered() {
  throw EClassVersionNotRegistered(Text(kClassVersionNotRegistered));
}
void RaiseDuplicateCompareFunc() { throw EDuplicateCompareFunc(Text(kDuplicateCompareFunc)); }
void RaiseDuplicateRegisteredClass() {
  throw EDuplicateRegisteredClass(Text(kDuplicateRegisteredClass));
}

}  // namespace kov::containers
