/*
 * Carries the object store's loads, saves and deletes to the server as single calls.
 * TDistObjStreamer turns objects into property values and hands them to its TDOSPasser, which
 * writes a request into the communicator's stream, issues it and reads the reply. The
 * communicator's lock is held over that whole exchange, since the stream is shared by whatever
 * else uses the communicator. Saves and deletes also count a table change once the server has
 * answered.
 */
#include "appclient/data/dist_obj_streamer.h"

#include <mutex>

#include "appclient/communicator.h"
#include "appclient/data/data_connection.h"
#include "appclient/data/reply_reading.h"
#include "core/objects/pva_form.h"
#include "protocol/command_stream.h"
#include "protocol/commands/dos_passer_codec.h"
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
  InitFunctionCall(stream, protocol::TLoadObjectRequest::kCommand);
  protocol::TLoadObjectRequest{ObjID}.Write(stream);
  protocol::TLoadObjectReply reply;
  reply.Read(*RequireReply(comm.IssueCommand(stream)));
  // A member of a local is not moved implicitly, so without the move the whole array would be
  // copied.
  return std::move(reply.values);
}

int32_t TDOSPasser::SavePVA(const std::string& ClassName, int32_t ObjID, bool ForceNewInstance,
                            const core::APropertyValueArray& pva) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::TSaveObjectRequest::kCommand);
  protocol::TSaveObjectRequest{ClassName, ObjID, ForceNewInstance, pva}.Write(stream);
  protocol::TSaveObjectReply reply;
  reply.Read(*RequireReply(comm.IssueCommand(stream)));
  const int32_t id = reply.objectID;
  // The object store's table is the server's to choose.
  NoteTableChangeTaken(nullptr, {});
  return id;
}

void TDOSPasser::DeleteObj(int32_t ObjID) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::TDeleteObjectRequest::kCommand);
  protocol::TDeleteObjectRequest{ObjID}.Write(stream);
  // No reply data is needed, but the reply still goes through RequireReply before the change is
  // counted.
  RequireReply(comm.IssueCommand(stream));
  NoteTableChangeTaken(nullptr, {});
}

database::AAPropertyValueArray TDOSPasser::LoadPVAArray(const std::vector<int32_t>& ObjIDs) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::TLoadObjectsRequest::kCommand);
  protocol::TLoadObjectsRequest{ObjIDs}.Write(stream);
  protocol::TLoadObjectsReply reply;
  reply.Read(*RequireReply(comm.IssueCommand(stream)));
  database::AAPropertyValueArray result;
  result.reserve(reply.objects.size());
  // The result follows the reply, not ObjIDs: if three IDs are asked for and two objects come
  // back, it holds two pairs. Match them by the ID in each pair, not by position.
  for (protocol::TLoadObjectsReply::TObject& object : reply.objects)
    result.push_back({std::move(object.values), object.objectID});
  return result;
}

TDistObjStreamer::TDistObjStreamer(database::TQ3Database& DB,
                                   std::shared_ptr<TCommunicator> communicator)
    : TDBObjStreamer(DB), FDOSPasser(std::move(communicator)) {}

int32_t TDistObjStreamer::SaveObject(core::TStreamableObject& AObj, bool ForceNewInstance) {
  // A SavedID of 0 marks an object not yet stored, so it forces a new instance even when the
  // caller passes false; with SavedID 7 and false, the values go out under 7.
  const int32_t id =
      FDOSPasser.SavePVA(AObj.ClassName(), AObj.SavedID(), ForceNewInstance || AObj.SavedID() == 0,
                         core::GetObjectPropertyValueArray(AObj));
  // Set only after the save returns: if it throws, the object keeps its earlier ID.
  AObj.SetSavedID(id);
  return id;
}

void TDistObjStreamer::DeleteObject(int32_t ObjID) { FDOSPasser.DeleteObj(ObjID); }

void TDistObjStreamer::SavePVA(int32_t ObjID, const core::APropertyValueArray& pva) {
  // Asks for no new instance and drops the ID the server answers, so the caller goes on using
  // ObjID.
  FDOSPasser.SavePVA(std::string(), ObjID, false, pva);
}

core::APropertyValueArray TDistObjStreamer::LoadPVA(int32_t ObjID) {
  return FDOSPasser.LoadPVA(ObjID);
}

database::AAPropertyValueArray TDistObjStreamer::LoadPVAArray(const std::vector<int32_t>& ObjIDs) {
  return FDOSPasser.LoadPVAArray(ObjIDs);
}

}  // namespace kov::appclient
