#pragma once

// Error kinds of the object library: one exception class per kind, and a raising
// routine per kind that takes the kind's current text from the process-wide
// message table (filled with the default texts at start-up).

#include <array>
#include <string>

#include "platform/exception.h"
#include "platform/stream_errors.h"

namespace kov::containers {

#define KOV_OBJLIB_ERROR(Name)                                            \
  class Name : public ::kov::Exception {                                  \
   public:                                                                \
    KOV_ERROR_NAME(#Name)                                                 \
    explicit Name(std::string message) : Exception(std::move(message)) {} \
  };

KOV_OBJLIB_ERROR(EInvalidObjectType)
KOV_OBJLIB_ERROR(EContainerIsEmpty)
KOV_OBJLIB_ERROR(EContainerIsFull)
KOV_OBJLIB_ERROR(EInvalidIndex)
KOV_OBJLIB_ERROR(EMarkerNotSet)
KOV_OBJLIB_ERROR(ENewArraySizeTooSmall)
KOV_OBJLIB_ERROR(EArrayNotSorted)
KOV_OBJLIB_ERROR(EInvalidOccurrenceSought)
KOV_OBJLIB_ERROR(EInvalidArrayCapacity)
KOV_OBJLIB_ERROR(EClassNotRegistered)
KOV_OBJLIB_ERROR(ECompareFuncNotRegistered)
KOV_OBJLIB_ERROR(EClassVersionNotRegistered)
KOV_OBJLIB_ERROR(EDuplicateCompareFunc)
KOV_OBJLIB_ERROR(EDuplicateRegisteredClass)

#undef KOV_OBJLIB_ERROR

// The stream errors are the platform's; the object reader adds two of its own.
using platform::EFCreateError;
using platform::EFOpenError;
using platform::EReadError;
using platform::EStreamError;
using platform::EWriteError;
// The bytes read are not what the format requires (such as a wrong signature).
class EInvalidStreamFormat : public EStreamError {
 public:
  KOV_ERROR_NAME("EInvalidStreamFormat")
  KOV_ERROR_CATEGORY(kInvalidInput)
  EInvalidStreamFormat() : EStreamError("Invalid stream format") {}
};
// A value carries a tag that is not allowed where it is read.
class EInvalidValue : public EStreamError {
 public:
  KOV_ERROR_NAME("EInvalidValue")
  KOV_ERROR_CATEGORY(kInvalidInput)
  EInvalidValue() : EStreamError("Invalid property value") {}
};

[[noreturn]] void RaiseInvalidObjectType();
[[noreturn]] void RaiseContainerIsEmpty();
// Always "Container is full YO!": this kind does not read the message table.
[[noreturn]] void RaiseContainerIsFull();
[[noreturn]] void RaiseInvalidIndex();
[[noreturn]] void RaiseMarkerNotSet();
[[noreturn]] void RaiseNewArraySizeTooSmall();
[[noreturn]] void RaiseArrayNotSorted();
[[noreturn]] void RaiseInvalidOccurrenceSought();
[[noreturn]] void RaiseInvalidArrayCapacity();
[[noreturn]] void RaiseClassNotRegistered();
[[noreturn]] void RaiseCompareFuncNotRegistered();
[[noreturn]] void RaiseClassVersionNotRegistered();
[[noreturn]] void RaiseDuplicateCompareFunc();
[[noreturn]] void RaiseDuplicateRegisteredClass();

// One text per table-driven kind, in the order of the raising routines above
// without RaiseContainerIsFull.
inline constexpr int kContainerMessageCount = 13;
using ContainerMessages = std::array<std::string, kContainerMessageCount>;

const ContainerMessages& DefaultContainerMessages();
// Replaces the stored texts (start-up fills them with the defaults).
void SetContainerMessages(const ContainerMessages& messages);
// Releases the stored texts (shut-down); errors raised afterwards carry no text.
void DisposeContainerMessages();

}  // namespace kov::containers
