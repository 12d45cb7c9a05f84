#include "appclient/data/dist_obj_streamer.h"

#include <mutex>

#include "appclient/communicator.h"
#include "appclient/data/data_connection.h"
#include "appclient/data/reply_reading.h"
#include "core/objects/pva_form.h"
#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/remote_classes.h"

namespace kov::appclient {

TDOSPasser::TDOSPasser(std::shared_ptr<TCommunicator> communicator)
    : TBaseCSObject(std::move(communicator)) {
  Create(protocol::kDOSPasserClass);
}

core::APropertyValueArray TDOSPasser::LoadPVA(int32_t ObjID) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::cmdLoadPVA);
  core::writeIntToStream(ObjID, stream);
  return core::readPVAFromStream(*RequireReply(comm.IssueCommand(stream)));
}

int32_t TDOSPasser::SavePVA(const std::string& ClassName, int32_t ObjID, bool ForceNewInstance,
                            const core::APropertyValueArray& pva) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::cmdSavePVA);
  core::writeStringToStream(ClassName, stream);
  core::writeIntToStream(ObjID, stream);
  core::writeBoolToStream(ForceNewInstance, stream);
  core::writePVAToStream(pva, stream);
  const int32_t id = core::ReadIntFromStream(*RequireReply(comm.IssueCommand(stream)));
  // The object store's table is the server's to choose.
  NoteTableChangeTaken(nullptr, {});
  return id;
}

void TDOSPasser::DeleteObj(int32_t ObjID) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::cmdDeleteObj);
  core::writeIntToStream(ObjID, stream);
  RequireReply(comm.IssueCommand(stream));
  NoteTableChangeTaken(nullptr, {});
}

database::AAPropertyValueArray TDOSPasser::LoadPVAArray(const std::vector<int32_t>& ObjIDs) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::cmdLoadPVAArray);
  core::writeIntToStream(static_cast<int32_t>(ObjIDs.size()), stream);
  for (int32_t id : ObjIDs) core::writeIntToStream(id, stream);
  protocol::TCommandStream& reply = *RequireReply(comm.IssueCommand(stream));
  // Each entry holds at least its ID and its value count.
  const int32_t count = ReadCount(reply, 8, "object");
  database::AAPropertyValueArray result;
  result.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    database::RIDAPropertyValueArray entry;
    entry.ID = core::ReadIntFromStream(reply);
    entry.PVA = core::readPVAFromStream(reply);
    result.push_back(std::move(entry));
  }
  return result;
}

TDistObjStreamer::TDistObjStreamer(database::TQ3Database& DB,
                                   std::shared_ptr<TCommunicator> communicator)
    : TDBObjStreamer(DB), FDOSPasser(std::move(communicator)) {}

int32_t TDistObjStreamer::SaveObject(core::TStreamableObject& AObj, bool ForceNewInstance) {
  const int32_t id =
      FDOSPasser.SavePVA(AObj.ClassName(), AObj.SavedID(), ForceNewInstance || AObj.SavedID() == 0,
                         core::GetObjectPropertyValueArray(AObj));
  AObj.SetSavedID(id);
  return id;
}

void TDistObjStreamer::DeleteObject(int32_t ObjID) { FDOSPasser.DeleteObj(ObjID); }

void TDistObjStreamer::SavePVA(int32_t ObjID, const core::APropertyValueArray& pva) {
  FDOSPasser.SavePVA(std::string(), ObjID, false, pva);
}

core::APropertyValueArray TDistObjStreamer::LoadPVA(int32_t ObjID) {
  return FDOSPasser.LoadPVA(ObjID);
}

database::AAPropertyValueArray TDistObjStreamer::LoadPVAArray(const std::vector<int32_t>& ObjIDs) {
  return FDOSPasser.LoadPVAArray(ObjIDs);
}

}  // namespace kov::appclient
