#pragma once

// A server connection played by the test: a transaction flag, the batch of
// messages the transaction collected, the end handlers, and the reserves.

#include <memory>
#include <vector>

#include "appclient/data/data_connection.h"
#include "appclient/data/id_reserve.h"
#include "protocol/command_stream.h"

namespace kov::appclient::test {

using namespace protocol;

class FakeConnection : public IDataConnection {
 public:
  explicit FakeConnection(std::shared_ptr<TCommunicator> communicator)
      : reserves(std::move(communicator)) {}

  bool InTransaction() const override { return inTransaction; }
  void AddToTransactionBatch(TCommandStream& message) override {
    message.FillInLength();
    batch.push_back(message.Header());
    batchBodies.emplace_back(message.Body(), message.Body() + message.Size());
  }
  void RegisterInterestInTransaction(TTransactionEndHandler handler) override {
    handlers.push_back(std::move(handler));
  }
  TConnectionIDReserves& IDReserves() override { return reserves; }

  // Ends the transaction as the connection does: every handler once.
  void End(bool committed) {
    inTransaction = false;
    auto run = std::move(handlers);
    handlers.clear();
    for (auto& h : run) h(committed);
  }

  bool inTransaction = false;
  std::vector<TCommandMessage> batch;
  std::vector<std::vector<uint8_t>> batchBodies;
  std::vector<TTransactionEndHandler> handlers;
  TConnectionIDReserves reserves;
};

}  // namespace kov::appclient::test
