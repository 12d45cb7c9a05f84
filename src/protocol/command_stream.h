#pragma once

// The protocol message: a 24-byte header of six little-endian int32 fields
// followed by the parameter body, in one contiguous buffer so that a message
// goes out in one piece. Parameters are written into the body with the
// ordinary stream functions; strings use the stream's own mode.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "protocol/message_buffer.h"
#include "protocol/wire_settings.h"

namespace kov::platform {
class Socket;
}

namespace kov::protocol {

enum TCommandType : int32_t {
  ctCreationCommand = 0,
  ctObjectCommand = 1,
  ctReturnedResult = 2,
  ctNotification = 3,
  ctException = 4,
  ctDestructor = 5,
  ctBatch = 6,
  ctHandshake = 7,
  ctNewHandshake = 8,
  ctStartBreakup = 9,
  ctContinuationBreakup = 10,
  ctEndBreakup = 11,
  ctAuthenticate = 12,
  ctNeedAuthenicationException = 13,
  ctAuthWrappedMessage = 14,
};

inline constexpr int32_t CommandHeaderSize = 24;
inline constexpr int32_t DefaultCommandStreamSize = 16000;
// What a read sets aside for a message before its bytes have arrived.
inline constexpr int32_t kUnvouchedAllocation = 64 * 1024;

// The header fields, decoded.
// Not thread-safe: one thread at a time. A value.
struct TCommandMessage {
  int32_t Length = CommandHeaderSize;
  int32_t CommandType = 0;
  int32_t ObjectAddress = 0;
  int32_t CommandID = 0;
  int32_t ReturnID = 0;
  int32_t CompressionMechanism = 0;
};

// Whether bodies may be compressed on this thread; off until a logon turns it
// on for the thread that logs on.
bool CompressionAllowed();
void SetCompressionAllowed(bool allowed);

// Bytes held by the buffers of the streams that report to it, and the most
// it has held at once. Thread-safe.
struct MessageMemoryAccount {
  std::atomic<int64_t> held{0};
  std::atomic<int64_t> peak{0};
  void Add(int64_t delta);
};

// Live command streams per identifier, for leak diagnostics.
int32_t LiveCommandStreams(const std::string& identifier);

// One message being written or read, with its header, compression and
// buffer accounting.
// Not thread-safe: one thread at a time. The live-stream counts and the
// memory account it reports to are shared between threads and locked or
// atomic.
class TCommandStream : public core::TStream, public core::IStringStreamerStream {
 public:
  // Moves bytes; answers how many (0: none available now).
  using ReadFn = std::function<int64_t(void* buffer, int64_t count)>;
  using WriteFn = std::function<int64_t(const void* buffer, int64_t count)>;
  // Called when a read moved nothing; it waits, or raises to end the read.
  using NoDataFn = std::function<void()>;

  explicit TCommandStream(int32_t startSize = DefaultCommandStreamSize,
                          const WireSettings& settings = ClientWireSettings());
  TCommandStream(std::string identifier, int32_t startSize,
                 const WireSettings& settings = ClientWireSettings());
  ~TCommandStream() override;
  TCommandStream(const TCommandStream&) = delete;
  TCommandStream& operator=(const TCommandStream&) = delete;

  // Body operations (the header is not part of the stream's positions).
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, core::TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }
  void SetSize(int64_t size) override;

  // Strings in the stream's mode: Unicode (int32 count of UTF-16 units, then
  // the units) or code page (int32 byte count, then the text in fCodePage).
  core::IStringStreamerStream* StringStreamer() override { return this; }
  void WriteString(const std::string& value) override;
  std::string ReadString() override;
  // Class names: int32 byte count and the text in the ANSI code page.
  void WriteOCString(const std::string& value);
  std::string REadOCString();

  // Header.
  TCommandMessage Header() const;
  void SetHeader(const TCommandMessage& header);
  int32_t Length() const { return Field(0); }
  int32_t CommandType() const { return Field(4); }
  int32_t ObjectAddress() const { return Field(8); }
  int32_t CommandID() const { return Field(12); }
  int32_t ReturnID() const { return Field(16); }
  int32_t CompressionMechanism() const { return Field(20); }
  void SetLength(int32_t v) { SetField(0, v); }
  void SetCommandType(int32_t v) { SetField(4, v); }
  void SetObjectAddress(int32_t v) { SetField(8, v); }
  void SetCommandID(int32_t v) { SetField(12, v); }
  void SetReturnID(int32_t v) { SetField(16, v); }
  void SetCompressionMechanism(int32_t v) { SetField(20, v); }

  // The whole message (header, then body) and its size.
  const uint8_t* Message() const { return buffer_.data(); }
  uint8_t* Message() { return buffer_.data(); }
  int32_t MessageSize() const { return FSize + CommandHeaderSize; }
  const uint8_t* Body() const { return buffer_.data() + CommandHeaderSize; }

  void Clear();
  // Empties the stream as Clear() does, but an allocation of up to
  // keepBytes stays for the next message (one past it is given back): a
  // connection's reply buffer is not freed and grown again for each reply.
  void ClearKeeping(int32_t keepBytes);
  void FillInLength() { SetLength(FSize + CommandHeaderSize); }
  void SetLengthFromPcmnd();
  void MoveToParameterStreamStart() { FPosition = 0; }
  void SetAllocatedSize(int32_t n);
  int32_t AllocatedSize() const { return static_cast<int32_t>(buffer_.size()); }
  void SwapContentswith(TCommandStream& other);
  // Copies another stream's whole message.
  void CopyFromCmdStream(const TCommandStream& other);
  // Reserves size bytes at the position (growing as Write does), moves past
  // them and answers their address; valid until the next write.
  uint8_t* DirectGetMem(int32_t size);
  // The room for count bytes written at the position, as Write would make
  // it (the same growth, the same error past the largest message) and
  // ending the body after them, left unset for the caller to fill at once:
  // a reply's rows are written where they go instead of copied there.
  // Valid until the next write.
  uint8_t* WriteRoom(int64_t count);
  // Grows the allocation once, up the same doubling steps as Write, so that
  // `more` bytes fit after the position; nothing when they would not fit in
  // the largest message (the write that outgrows it fails as before).
  void Reserve(int64_t more) override;
  // Hands the whole message's block over to `block` (the message its first
  // MessageSize() bytes) and takes `block`'s old one, emptied as Clear()
  // leaves a stream (no block, or one too small for a header: a fresh one
  // of the start size).
  void HandOverMessage(TMessageBuffer& block);
  // Takes a whole message that arrived in `block` (its first `size` bytes)
  // as ReadWithReadfn takes it from a reader, without copying it: the same
  // checks, the kind-4 reply raised alike. The stream's old block goes back
  // in `block`. Answers false, with nothing taken, when the message's
  // length is not one the bytes at hand hold.
  bool AdoptMessage(TMessageBuffer& block, size_t size);

  // Compression of the body. Compress does nothing while CompressionAllowed
  // is off on the thread; CompressBody is the same without that check (the
  // server decides per client). Answers whether the body was replaced.
  bool Compress(bool always);
  bool CompressBody(bool always);
  // Inflates a body whose mechanism names a registered compressor; a body
  // of an unknown mechanism stays as it arrived.
  bool Decompress();

  // Framing on a socket. Writing sends the whole message, negated Length when
  // asked; reading takes one whole message (a negated Length is accepted and
  // reported through `negated`). A kind-4 reply raises EServerException,
  // except "EAuthenticationNeededException", which becomes kind 13.
  // With more, the message may wait in the socket for the next one.
  void WriteToSocket(platform::Socket& socket, bool sendNegativeLength, bool more = false);
  bool ReadFromSocket(platform::Socket& socket, bool* negated = nullptr);
  // One whole message as it came, whatever its kind (the server's read).
  // With firstByteTimeoutMs set, the message's first bytes may take that
  // long, and its whole header must follow them within headerTimeoutMs;
  // with messageTimeoutMs set too, the whole message must have come within
  // that after its first bytes, so that a peer trickling a body holds the
  // connection no longer.
  void ReadMessageFromSocket(platform::Socket& socket, bool* negated, int firstByteTimeoutMs = -1,
                             int headerTimeoutMs = -1, int messageTimeoutMs = -1);
  // The same through functions; a kind-4 message read this way raises, but
  // for the demand for authentication. With lengthVouched (the whole message
  // is at hand, as a reply in process is) the buffer is set aside at the
  // message's length at once instead of growing as its bytes come.
  void WriteWithWritefn(const WriteFn& writefn);
  bool ReadWithReadfn(const ReadFn& readfn, const NoDataFn& noData = {},
                      bool lengthVouched = false);
  // Reads one message from any stream (kind 4 is not raised) and writes the
  // whole message to any stream (retrying once from the start).
  bool ReadFromStream(core::TStream& stream);
  // Takes one whole message from a memory block of exactly its length.
  void ReadFromBuffer(const uint8_t* data, size_t size);
  void WriteToSocketStream(core::TStream& stream);

  // Batches: reads the next whole message of this body into target (in this
  // stream's string mode); false at the end. Appends a whole message.
  bool GetSubCommandStream(TCommandStream& target);
  void AddSubCommandStream(TCommandStream& source);

  // Makes this message a kind-4 reply, uncompressed, of the three strings
  // RaiseServerException reads: the class name, message and additional
  // text of the server's error.
  void WriteServerException(const std::string& className, const std::string& message,
                            const std::string& additional);
  // The class name a kind-4 message begins with, read without moving the
  // stream's position.
  std::string ServerExceptionClass();
  // Raises EServerException from a kind-4 message's three strings.
  [[noreturn]] void RaiseServerException();
  // Turns the server's kind-4 demand for an authenticated link (class
  // "EAuthenticationNeededException") into kind 13; answers whether the
  // message is kind 13.
  bool TakeAuthenticationDemand();
  // A kind-4 message is raised, except that demand, which becomes kind 13.
  void RaiseUnlessAuthenticationDemand();

  bool Unicode() const { return fCommandStreamUnicode; }
  void SetUnicode(bool unicode) { fCommandStreamUnicode = unicode; }
  uint32_t CodePage() const { return fCodePage; }
  void SetCodePage(uint32_t codePage) { fCodePage = codePage; }
  int32_t CompressionThreshold() const { return fCompressionThreshold; }
  void SetCompressionThreshold(int32_t threshold) { fCompressionThreshold = threshold; }
  int32_t MaxMessageSize() const { return maxMessageSize_; }
  void SetMaxMessageSize(int32_t size) { maxMessageSize_ = size; }
  int32_t SocketTimeout() const { return socketTimeoutMs_; }
  void SetSocketTimeout(int32_t ms) { socketTimeoutMs_ = ms; }
  int32_t CommID() const { return commID_; }
  // The account this stream's buffer is counted in (none: not counted).
  void SetMemoryAccount(const std::shared_ptr<MessageMemoryAccount>& account);

 private:
  int32_t Field(int offset) const;
  void SetField(int offset, int32_t value);
  // Grows by doubling until `bytes` fit.
  void EnsureAllocation(int64_t bytes);
  // Sets the body's size; bytes it gains read as zero.
  void GrowSizeTo(int32_t size);
  // Empties the stream as Clear() does, leaving the allocation to the read.
  void ClearForRead();
  // Reads the header and body through readExact; checks the length. With
  // fitAllocation the buffer ends at the larger of the start size and the
  // message, as after Clear(); without, it only grows.
  // A length not vouched for by bytes at hand is believed only as far as
  // bytes arrive: the buffer grows with them.
  void ReadMessage(const std::function<void(void*, size_t)>& readExact, bool* negated,
                   bool fitAllocation, bool lengthVouched = false);
  // Brings the account up to the buffer's present capacity.
  void SyncAccount();
  void CheckedLength(int32_t raw, bool* negated, int32_t& length) const;
  void LogRead();

  TMessageBuffer buffer_;
  int32_t fHalfCurrentAllocation = 0;
  int32_t FSize = 0;
  int32_t FPosition = 0;
  int32_t fCompressionThreshold;
  int32_t fDefaultCompressor;
  int32_t fDefaultCompressorParam;
  int32_t fStartMessageSize;
  int32_t maxMessageSize_;
  int32_t maxBytesToSend_;
  int32_t socketTimeoutMs_;
  bool fCommandStreamUnicode = true;
  int32_t commID_ = 0;
  uint32_t fCodePage = 0;
  // The live count of the streams of this one's identifier.
  std::atomic<int32_t>* liveCount_;
  std::shared_ptr<MessageMemoryAccount> account_;
  int64_t accounted_ = 0;
};

// A read-only view of a command stream's whole message, header included;
// it owns nothing and must not outlive the stream.
// Not thread-safe: one thread at a time, the stream's.
class TReadAllCommandStream : public core::TStream {
 public:
  explicit TReadAllCommandStream(const TCommandStream& stream) : stream_(stream) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, core::TSeekOrigin origin) override;
  int64_t Size() override { return stream_.MessageSize(); }

 private:
  const TCommandStream& stream_;
  int64_t position_ = 0;
};

}  // namespace kov::protocol
