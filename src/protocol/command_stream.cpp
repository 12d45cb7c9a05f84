#include "protocol/command_stream.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "core/locale/code_pages.h"
#include "core/log/core_log.h"
#include "core/stream/value_encoding.h"
#include "core/text/ascii_case.h"
#include "core/thread/thread_state.h"
#include "platform/socket.h"
#include "protocol/batch_members.h"
#include "protocol/compressor.h"
#include "protocol/exchange_deadline.h"
#include "protocol/protocol_errors.h"

namespace kov::protocol {

namespace {

thread_local bool tCompressionAllowed = false;

bool& CompressionAllowedSlot() { return tCompressionAllowed; }
// Whether the thread's connection may compress: set by its log-on, so a
// request served on a thread after another user's must not inherit it.
core::TThreadLocalPart<bool, &CompressionAllowedSlot> compressionPart("compression allowed");
[[maybe_unused]] const bool compressionPartRegistered =
    core::RegisterThreadStatePart(compressionPart);

// Live streams per identifier. Every message of every client makes and
// drops streams, on many threads at once, so that neither finding a count
// nor counting may write memory that other threads write too: each thread
// remembers the counts it has found (map nodes never move nor go away), and
// each identifier's count is split into slots of a cache line each, a
// thread counting in its own slot. A stream counts down in the slot it
// counted up in, whichever thread drops it, so every slot stays exact and
// their sum is the count.
constexpr size_t kCountSlots = 16;
struct alignas(64) CountSlot {
  std::atomic<int32_t> live{0};
};
struct IdentifierCount {
  CountSlot slots[kCountSlots];
  int32_t Live() const {
    int32_t live = 0;
    for (const CountSlot& slot : slots) live += slot.live.load(std::memory_order_relaxed);
    return live;
  }
};
struct StreamCounter {
  std::shared_mutex lock;
  std::map<std::string, IdentifierCount, std::less<>> counts;
  std::atomic<size_t> threads{0};
};
// Never destroyed: streams held by other objects with static lifetime may
// be destroyed after this file's statics at exit, and still count down.
StreamCounter& Counter() {
  static StreamCounter* const counter = new StreamCounter;
  return *counter;
}
std::pair<const std::string, IdentifierCount>& SharedCount(std::string_view identifier) {
  StreamCounter& c = Counter();
  {
    std::shared_lock guard(c.lock);
    if (const auto it = c.counts.find(identifier); it != c.counts.end()) return *it;
  }
  std::unique_lock guard(c.lock);
  return *c.counts.try_emplace(std::string(identifier)).first;
}
// The counts a thread found last, by their map entries. Plain pointers, so
// that a stream made while the thread's other thread-locals are being
// destroyed still finds its count.
struct FoundCounts {
  static constexpr size_t kKept = 8;
  std::pair<const std::string, IdentifierCount>* kept[kKept] = {};
  size_t next = 0;
  size_t slot = 0;
  bool slotChosen = false;
};
std::atomic<int32_t>& StreamCount(std::string_view identifier) {
  thread_local FoundCounts found;
  if (!found.slotChosen) {
    found.slot = Counter().threads.fetch_add(1, std::memory_order_relaxed) % kCountSlots;
    found.slotChosen = true;
  }
  for (auto* entry : found.kept)
    if (entry != nullptr && entry->first == identifier) return entry->second.slots[found.slot].live;
  auto& entry = SharedCount(identifier);
  found.kept[found.next] = &entry;
  found.next = (found.next + 1) % FoundCounts::kKept;
  return entry.second.slots[found.slot].live;
}

using core::SameText;

}  // namespace

void MessageMemoryAccount::Add(int64_t delta) {
  const int64_t now = held.fetch_add(delta) + delta;
  int64_t top = peak.load();
  while (now > top && !peak.compare_exchange_weak(top, now)) {
  }
}

bool CompressionAllowed() { return tCompressionAllowed; }
void SetCompressionAllowed(bool allowed) { tCompressionAllowed = allowed; }

int32_t LiveCommandStreams(const std::string& identifier) {
  StreamCounter& c = Counter();
  std::shared_lock guard(c.lock);
  const auto it = c.counts.find(identifier);
  return it == c.counts.end() ? 0 : it->second.Live();
}

TCommandStream::TCommandStream(int32_t startSize, const WireSettings& settings)
    : TCommandStream("Unknown", startSize, settings) {}

TCommandStream::TCommandStream(std::string identifier, int32_t startSize,
                               const WireSettings& settings)
    : fCompressionThreshold(settings.compressionThreshold),
      fDefaultCompressor(settings.compressionMethod),
      fDefaultCompressorParam(settings.compressionLevel),
      fStartMessageSize(std::max(startSize, CommandHeaderSize)),
      maxMessageSize_(settings.maxMessageSize),
      maxBytesToSend_(settings.maxBytesToSend),
      socketTimeoutMs_(settings.socketTimeoutMs),
      liveCount_(&StreamCount(identifier)) {
  liveCount_->fetch_add(1);
  buffer_.Reset(static_cast<size_t>(fStartMessageSize));
  std::memset(buffer_.data(), 0, CommandHeaderSize);
  FillInLength();
}

TCommandStream::~TCommandStream() {
  liveCount_->fetch_sub(1);
  if (account_) account_->Add(-accounted_);
}

void TCommandStream::SetMemoryAccount(const std::shared_ptr<MessageMemoryAccount>& account) {
  // The same account again (every message's) copies nothing: the account is
  // shared by every client, and a copy writes its reference count.
  if (account == account_) return;
  if (account_) account_->Add(-accounted_);
  account_ = account;
  accounted_ = 0;
  SyncAccount();
}

void TCommandStream::SyncAccount() {
  if (!account_) return;
  const int64_t now = static_cast<int64_t>(buffer_.size());
  if (now == accounted_) return;
  account_->Add(now - accounted_);
  accounted_ = now;
}

int32_t TCommandStream::Field(int offset) const {
  int32_t v;
  std::memcpy(&v, buffer_.data() + offset, 4);
  return v;
}

void TCommandStream::SetField(int offset, int32_t value) {
  std::memcpy(buffer_.data() + offset, &value, 4);
}

TCommandMessage TCommandStream::Header() const {
  return {Length(),    CommandType(), ObjectAddress(),
          CommandID(), ReturnID(),    CompressionMechanism()};
}

void TCommandStream::SetHeader(const TCommandMessage& h) {
  SetLength(h.Length);
  SetCommandType(h.CommandType);
  SetObjectAddress(h.ObjectAddress);
  SetCommandID(h.CommandID);
  SetReturnID(h.ReturnID);
  SetCompressionMechanism(h.CompressionMechanism);
}

void TCommandStream::EnsureAllocation(int64_t bytes) {
  if (bytes > maxMessageSize_)
    throw EMessageTooLarge("Message of " + std::to_string(bytes) +
                           " bytes exceeds the maximum message size of " +
                           std::to_string(maxMessageSize_));
  size_t alloc = buffer_.size();
  if (static_cast<int64_t>(alloc) >= bytes) return;
  while (static_cast<int64_t>(alloc) < bytes) {
    fHalfCurrentAllocation = static_cast<int32_t>(alloc);
    alloc *= 2;
  }
  buffer_.Resize(alloc);
  SyncAccount();
}

void TCommandStream::GrowSizeTo(int32_t size) {
  // Room past the body may hold an earlier message's bytes or none set at
  // all: what the body gains is zeros, as in a fresh buffer.
  if (size > FSize)
    std::memset(buffer_.data() + CommandHeaderSize + FSize, 0, static_cast<size_t>(size - FSize));
  FSize = size;
}

int64_t TCommandStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || count > FSize - FPosition) return 0;
  std::memcpy(buffer, buffer_.data() + CommandHeaderSize + FPosition, static_cast<size_t>(count));
  FPosition += static_cast<int32_t>(count);
  return count;
}

int64_t TCommandStream::Write(const void* buffer, int64_t count) {
  if (count < 0) return 0;
  EnsureAllocation(FPosition + count + CommandHeaderSize);
  if (count > 0)
    std::memcpy(buffer_.data() + CommandHeaderSize + FPosition, buffer, static_cast<size_t>(count));
  FPosition += static_cast<int32_t>(count);
  FSize = FPosition;
  FillInLength();
  return count;
}

int64_t TCommandStream::Seek(int64_t offset, core::TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == core::TSeekOrigin::soCurrent) base = FPosition;
  if (origin == core::TSeekOrigin::soEnd) base = FSize;
  FPosition = static_cast<int32_t>(std::clamp<int64_t>(base + offset, 0, FSize));
  return FPosition;
}

void TCommandStream::SetSize(int64_t size) {
  size = std::max<int64_t>(size, 0);
  EnsureAllocation(size + CommandHeaderSize);
  GrowSizeTo(static_cast<int32_t>(size));
  FPosition = std::min(FPosition, FSize);
  FillInLength();
}

namespace {

bool IsAsciiText(const std::string& text) {
  unsigned char seen = 0;
  for (const char c : text) seen |= static_cast<unsigned char>(c);
  return seen < 0x80;
}

// Whether `count` UTF-16LE units at `units` are all ASCII: each low byte
// below 0x80 and each high byte zero.
bool AreAsciiUnits(const uint8_t* units, size_t count) {
  unsigned char seen = 0;
  for (size_t i = 0; i < count; ++i)
    seen |= static_cast<unsigned char>(units[2 * i] & 0x80) | units[2 * i + 1];
  return seen == 0;
}

}  // namespace

// Most texts a message carries (names, aliases, conditions) are ASCII, whose
// UTF-16 units are their bytes widened: those are written and read straight
// in the buffer, without the conversions' strings between. Any other text,
// and every case the shared encoder answers with an error or an empty
// string, goes through that encoder, so the bytes and errors are its own.
void TCommandStream::WriteString(const std::string& value) {
  if (!fCommandStreamUnicode) {
    core::writeCPStringToStream(fCodePage == 0 ? core::APPCP() : fCodePage, value, *this);
    return;
  }
  if (value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
      !IsAsciiText(value)) {
    core::InternalwriteStringToStream(value, *this);
    return;
  }
  core::writeIntToStream(static_cast<int32_t>(value.size()), *this);
  if (value.empty()) return;
  const int64_t bytes = static_cast<int64_t>(value.size()) * 2;
  EnsureAllocation(FPosition + bytes + CommandHeaderSize);
  uint8_t* out = buffer_.data() + CommandHeaderSize + FPosition;
  for (size_t i = 0; i < value.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(value[i]);
    out[2 * i + 1] = 0;
  }
  FPosition += static_cast<int32_t>(bytes);
  FSize = FPosition;
  FillInLength();
}

std::string TCommandStream::ReadString() {
  if (!fCommandStreamUnicode)
    return core::ReadCPStringFromStream(fCodePage == 0 ? core::APPCP() : fCodePage, *this);
  const int64_t left = int64_t{FSize} - FPosition;
  if (left < 4) return core::InternalReadStringFromStream(*this);
  const uint8_t* at = buffer_.data() + CommandHeaderSize + FPosition;
  const int32_t count = core::IntFromBytes(at);
  if (count <= 0 || int64_t{count} * 2 > left - 4 ||
      !AreAsciiUnits(at + 4, static_cast<size_t>(count)))
    return core::InternalReadStringFromStream(*this);
  std::string text(static_cast<size_t>(count), '\0');
  for (int32_t i = 0; i < count; ++i)
    text[static_cast<size_t>(i)] = static_cast<char>(at[4 + 2 * i]);
  FPosition += 4 + count * 2;
  return text;
}

void TCommandStream::WriteOCString(const std::string& value) {
  core::writeCPStringToStream(core::APPCP(), value, *this);
}

std::string TCommandStream::REadOCString() {
  return core::ReadCPStringFromStream(core::APPCP(), *this);
}

void TCommandStream::Clear() { ClearKeeping(fStartMessageSize); }

void TCommandStream::ClearKeeping(int32_t keepBytes) {
  const auto size = static_cast<int32_t>(buffer_.size());
  if (size != fStartMessageSize && (size < fStartMessageSize || size > keepBytes)) {
    buffer_.Reset(static_cast<size_t>(fStartMessageSize));
    SyncAccount();
  }
  FSize = 0;
  FPosition = 0;
  std::memset(buffer_.data(), 0, CommandHeaderSize);
  FillInLength();
}

void TCommandStream::SetLengthFromPcmnd() {
  const int32_t size = std::max(Length() - CommandHeaderSize, 0);
  EnsureAllocation(size + CommandHeaderSize);
  GrowSizeTo(size);
}

void TCommandStream::SetAllocatedSize(int32_t n) {
  n = std::max(n, CommandHeaderSize);  // the header always has a home
  buffer_.Resize(static_cast<size_t>(n));
  SyncAccount();
  FSize = std::min(FSize, n - CommandHeaderSize);
  FPosition = std::min(FPosition, FSize);
}

void TCommandStream::SwapContentswith(TCommandStream& other) {
  buffer_.swap(other.buffer_);
  std::swap(FSize, other.FSize);
  std::swap(FPosition, other.FPosition);
  SyncAccount();
  other.SyncAccount();
}

void TCommandStream::CopyFromCmdStream(const TCommandStream& other) {
  EnsureAllocation(other.MessageSize());
  std::memcpy(buffer_.data(), other.buffer_.data(), static_cast<size_t>(other.MessageSize()));
  FSize = other.FSize;
  FPosition = 0;
}

uint8_t* TCommandStream::DirectGetMem(int32_t size) {
  const int32_t at = FPosition;
  EnsureAllocation(static_cast<int64_t>(at) + size + CommandHeaderSize);
  FPosition = at + std::max(size, 0);
  GrowSizeTo(std::max(FSize, FPosition));
  FillInLength();
  return buffer_.data() + CommandHeaderSize + at;
}

uint8_t* TCommandStream::WriteRoom(int64_t count) {
  count = std::max<int64_t>(count, 0);
  EnsureAllocation(FPosition + count + CommandHeaderSize);
  uint8_t* at = buffer_.data() + CommandHeaderSize + FPosition;
  FPosition += static_cast<int32_t>(count);
  FSize = FPosition;
  FillInLength();
  return at;
}

void TCommandStream::Reserve(int64_t more) {
  const int64_t want = FPosition + std::max<int64_t>(more, 0) + CommandHeaderSize;
  if (want <= maxMessageSize_) EnsureAllocation(want);
}

void TCommandStream::HandOverMessage(TMessageBuffer& block) {
  // The stream's next block is had before anything changes, so that a
  // failed allocation leaves the stream and `block` as they were.
  TMessageBuffer next;
  if (block.size() < static_cast<size_t>(CommandHeaderSize))
    next = TMessageBuffer(static_cast<size_t>(fStartMessageSize));
  else
    next.swap(block);
  buffer_.swap(next);
  block.swap(next);  // the message's block; a too small one offered goes with next
  SyncAccount();
  FSize = 0;
  FPosition = 0;
  std::memset(buffer_.data(), 0, CommandHeaderSize);
  FillInLength();
}

bool TCommandStream::AdoptMessage(TMessageBuffer& block, size_t size) {
  int32_t raw = 0;
  if (size >= 4 && block.size() >= size) std::memcpy(&raw, block.data(), 4);
  const int64_t declared = std::abs(static_cast<int64_t>(raw));
  if (declared < CommandHeaderSize || declared > maxMessageSize_ ||
      declared > static_cast<int64_t>(size))
    return false;
  buffer_.swap(block);
  SyncAccount();
  SetLength(static_cast<int32_t>(declared));
  FSize = static_cast<int32_t>(declared) - CommandHeaderSize;
  FPosition = 0;
  LogRead();
  RaiseUnlessAuthenticationDemand();
  return true;
}

// ---------------------------------------------------------------- compression

bool TCommandStream::Compress(bool always) {
  SetCompressionMechanism(0);
  if (!CompressionAllowed()) return false;
  return CompressBody(always);
}

bool TCommandStream::CompressBody(bool always) {
  SetCompressionMechanism(0);
  if (FSize < fCompressionThreshold) return false;
  const TCompressor* compressor = GetCompressorFromID(fDefaultCompressor);
  if (compressor == nullptr) return false;
  // A block longer than the body is of no use unless asked for: the
  // compressor may give up as soon as it knows.
  const size_t limit = always ? std::numeric_limits<size_t>::max() : static_cast<size_t>(FSize);
  const bool replaced = compressor->CompressTo(
      Body(), static_cast<size_t>(FSize), fDefaultCompressorParam, core::StructureVersionOf(*this),
      limit, [this](const uint8_t* block, size_t size) {
        FPosition = 0;
        Write(block, static_cast<int64_t>(size));
      });
  if (!replaced) return false;
  SetCompressionMechanism(compressor->CompressionNumber());
  return true;
}

bool TCommandStream::Decompress() {
  const TCompressor* compressor = GetCompressorFromID(CompressionMechanism());
  if (compressor == nullptr) return false;
  // The body inflates behind room for the header into a buffer that ends
  // at its exact size.
  TMessageBuffer inflated;
  compressor->DeCompressTo(Body(), static_cast<size_t>(FSize), core::StructureVersionOf(*this),
                           static_cast<size_t>(maxMessageSize_ - CommandHeaderSize),
                           CommandHeaderSize, inflated);
  std::memcpy(inflated.data(), buffer_.data(), CommandHeaderSize);
  buffer_.swap(inflated);
  FSize = static_cast<int32_t>(buffer_.size() - CommandHeaderSize);
  FPosition = 0;
  SyncAccount();
  FillInLength();
  SetCompressionMechanism(0);
  return true;
}

// ---------------------------------------------------------------- framing

void TCommandStream::CheckedLength(int32_t raw, bool* negated, int32_t& length) const {
  const bool neg = raw < 0;
  if (negated != nullptr) *negated = neg;
  const int64_t len = neg ? -static_cast<int64_t>(raw) : raw;
  if (len < CommandHeaderSize || len > maxMessageSize_)
    throw EMessageFormatError("Message length " + std::to_string(len) + " is outside 24.." +
                              std::to_string(maxMessageSize_));
  length = static_cast<int32_t>(len);
}

void TCommandStream::ClearForRead() {
  FSize = 0;
  FPosition = 0;
  std::memset(buffer_.data(), 0, CommandHeaderSize);
  FillInLength();
}

void TCommandStream::ReadMessage(const std::function<void(void*, size_t)>& readExact, bool* negated,
                                 bool fitAllocation, bool lengthVouched) {
  uint8_t header[CommandHeaderSize];
  readExact(header, CommandHeaderSize);
  int32_t raw;
  std::memcpy(&raw, header, 4);
  int32_t length = 0;
  CheckedLength(raw, negated, length);
  // A peer may declare a length and send nothing more: until the bytes come,
  // no more than kUnvouchedAllocation is set aside for them.
  const int32_t first = lengthVouched ? length : std::min(length, kUnvouchedAllocation);
  if (fitAllocation) {
    // The size Clear() and the growth for this message would leave is kept
    // when the last message had the same need; otherwise the buffer starts
    // at what may be set aside now.
    const int32_t fit = std::max(fStartMessageSize, length);
    const int32_t want = std::max(fStartMessageSize, first);
    const auto size = static_cast<int32_t>(buffer_.size());
    if (size != fit && size != want) buffer_.Reset(static_cast<size_t>(want));
  } else if (static_cast<int32_t>(buffer_.size()) < first) {
    buffer_.Resize(static_cast<size_t>(first));
  }
  SyncAccount();
  std::memcpy(buffer_.data(), header, CommandHeaderSize);
  SetLength(length);
  FSize = 0;
  FPosition = 0;
  size_t got = CommandHeaderSize;
  while (got < static_cast<size_t>(length)) {
    if (buffer_.size() <= got) {
      buffer_.Resize(std::min(static_cast<size_t>(length), buffer_.size() * 2));
      SyncAccount();
    }
    const size_t piece = std::min(static_cast<size_t>(length), buffer_.size()) - got;
    readExact(buffer_.data() + got, piece);
    got += piece;
  }
  FSize = length - CommandHeaderSize;
}

void TCommandStream::LogRead() {
  if (!core::LogStream().Logging) return;
  core::Log(" Read " + std::to_string(Length()) + " " + std::to_string(CompressionMechanism()));
  core::Log("");
  core::TotalIn += Length();
}

void TCommandStream::WriteToSocket(platform::Socket& socket, bool sendNegativeLength, bool more) {
  FillInLength();
  const int32_t length = Length();
  if (core::LogStream().Logging)
    core::Log(std::to_string(commID_) + " Attempting to Write - " + std::to_string(length) +
              " Bytes of data");
  ++commID_;
  if (sendNegativeLength) SetLength(-length);
  const uint8_t* p = buffer_.data();
  size_t left = static_cast<size_t>(length);
  try {
    while (left > 0) {
      const size_t piece = std::min(left, static_cast<size_t>(maxBytesToSend_));
      socket.SendAll(p, piece, BoundedExchangeWait(socketTimeoutMs_), more);
      p += piece;
      left -= piece;
    }
  } catch (...) {
    SetLength(length);
    throw;
  }
  if (core::LogStream().Logging) {
    core::Log("Write " + std::to_string(Length()) + " " + std::to_string(CompressionMechanism()));
    core::TotalOut += length;
  }
  SetLength(length);
}

void TCommandStream::ReadMessageFromSocket(platform::Socket& socket, bool* negated,
                                           int firstByteTimeoutMs, int headerTimeoutMs,
                                           int messageTimeoutMs) {
  ClearForRead();
  bool header = firstByteTimeoutMs >= 0;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  ReadMessage(
      [&](void* p, size_t n) {
        // Each wait within the thread's deadline, when it has one.
        const int wait = BoundedExchangeWait(socketTimeoutMs_);
        if (header) {
          std::chrono::steady_clock::time_point began;
          socket.ReceiveAllWithin(p, n, BoundedExchangeWait(firstByteTimeoutMs),
                                  BoundedExchangeWait(headerTimeoutMs), &began);
          if (messageTimeoutMs >= 0) deadline = began + std::chrono::milliseconds(messageTimeoutMs);
        } else if (deadline) {
          socket.ReceiveAllBy(p, n, *deadline, wait);
        } else {
          socket.ReceiveAll(p, n, wait);
        }
        header = false;
      },
      negated, true);
  LogRead();
}

bool TCommandStream::ReadFromSocket(platform::Socket& socket, bool* negated) {
  ReadMessageFromSocket(socket, negated);
  RaiseUnlessAuthenticationDemand();
  return true;
}

void TCommandStream::WriteWithWritefn(const WriteFn& writefn) {
  FillInLength();
  const uint8_t* p = buffer_.data();
  int64_t left = Length();
  while (left > 0) {
    const int64_t n = writefn(p, left);
    if (n <= 0) throw ECommunicationError("Connection closed while sending");
    p += n;
    left -= n;
  }
}

bool TCommandStream::ReadWithReadfn(const ReadFn& readfn, const NoDataFn& noData,
                                    bool lengthVouched) {
  ClearForRead();
  ReadMessage(
      [&](void* p, size_t n) {
        auto* q = static_cast<uint8_t*>(p);
        while (n > 0) {
          const int64_t got = readfn(q, static_cast<int64_t>(n));
          if (got < 0) throw ECommunicationError("Connection closed while receiving");
          if (got == 0) {
            if (!noData) throw ECommunicationError("No data received");
            noData();
            continue;
          }
          q += got;
          n -= static_cast<size_t>(got);
        }
      },
      nullptr, true, lengthVouched);
  LogRead();
  RaiseUnlessAuthenticationDemand();
  return true;
}

bool TCommandStream::TakeAuthenticationDemand() {
  if (CommandType() == ctException &&
      SameText(ServerExceptionClass(), "EAuthenticationNeededException"))
    SetCommandType(ctNeedAuthenicationException);
  return CommandType() == ctNeedAuthenicationException;
}

void TCommandStream::RaiseUnlessAuthenticationDemand() {
  if (!TakeAuthenticationDemand() && CommandType() == ctException) RaiseServerException();
}

bool TCommandStream::ReadFromStream(core::TStream& stream) {
  ReadMessage([&](void* p, size_t n) { stream.ReadBuffer(p, static_cast<int64_t>(n)); }, nullptr,
              false);
  return true;
}

void TCommandStream::ReadFromBuffer(const uint8_t* data, size_t size) {
  // The whole message is at hand: its length is believed once it matches.
  int32_t raw = 0;
  if (size >= 4) std::memcpy(&raw, data, 4);
  const bool vouched = std::abs(static_cast<int64_t>(raw)) == static_cast<int64_t>(size);
  size_t at = 0;
  ReadMessage(
      [&](void* p, size_t n) {
        if (n > size - at) throw EMessageFormatError("Message is shorter than its length");
        std::memcpy(p, data + at, n);
        at += n;
      },
      nullptr, false, vouched);
  if (at != size) throw EMessageFormatError("Message is longer than its length");
}

void TCommandStream::WriteToSocketStream(core::TStream& stream) {
  FillInLength();
  const int64_t start = stream.Position();
  try {
    stream.WriteBuffer(buffer_.data(), Length());
  } catch (const Exception&) {
    stream.SetPosition(start);
    stream.WriteBuffer(buffer_.data(), Length());
  }
}

bool TCommandStream::GetSubCommandStream(TCommandStream& target) {
  target.SetUnicode(fCommandStreamUnicode);
  target.SetCodePage(fCodePage);
  target.SetStructureVersion(core::StructureVersionOf(*this));
  const int32_t raw = NextBatchMemberLength(*this);
  if (raw == 0) return false;
  target.Clear();
  target.EnsureAllocation(raw);
  std::memcpy(target.buffer_.data(), Body() + FPosition, static_cast<size_t>(raw));
  target.FSize = raw - CommandHeaderSize;
  target.FPosition = 0;
  FPosition += raw;
  return true;
}

void TCommandStream::AddSubCommandStream(TCommandStream& source) {
  source.FillInLength();
  FPosition = FSize;
  Write(source.Message(), source.MessageSize());
}

void TCommandStream::WriteServerException(const std::string& className,
                                          const std::string& message,
                                          const std::string& additional) {
  SetCommandType(ctException);
  SetCompressionMechanism(0);
  SetSize(0);
  MoveToParameterStreamStart();
  WriteString(className);
  WriteString(message);
  WriteString(additional);
}

std::string TCommandStream::ServerExceptionClass() {
  const int32_t at = FPosition;
  FPosition = 0;
  // Put back however the read ends.
  struct TRestore {
    int32_t& position;
    int32_t at;
    ~TRestore() { position = at; }
  } restore{FPosition, at};
  return ReadString();
}

void TCommandStream::RaiseServerException() {
  FPosition = 0;
  std::string className, message, additional;
  try {
    className = ReadString();
    message = ReadString();
    additional = ReadString();
  } catch (const core::EStreamError&) {
    // A truncated exception body still reports what it carried.
  }
  FPosition = 0;
  throw EServerException(className, message, additional);
}

// ---------------------------------------------------------------- TReadAllCommandStream

int64_t TReadAllCommandStream::Read(void* buffer, int64_t count) {
  const int64_t n = std::clamp<int64_t>(count, 0, Size() - position_);
  if (n > 0) std::memcpy(buffer, stream_.Message() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TReadAllCommandStream::Seek(int64_t offset, core::TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == core::TSeekOrigin::soCurrent) base = position_;
  if (origin == core::TSeekOrigin::soEnd) base = Size();
  position_ = std::clamp<int64_t>(base + offset, 0, Size());
  return position_;
}

}  // namespace kov::protocol
