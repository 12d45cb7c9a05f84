// How a TLS link opens, as a client that does not follow the usual rhythm
// would open it (Python's ssl module over a raw socket): a ClientHello that
// arrives in pieces is still taken for one, and bytes a client sends behind
// the plain header before the server answered end the connection instead of
// entering the handshake.

#include <string>

#include "hostile/hostile_session.h"
#include "support/run_command.h"
#include "support/test_pki.h"

namespace kov::appserver::hostile {
namespace {

// argv: port, CA file, mode ("split": the ClientHello in two writes 300 ms
// apart, no header; "garbage": the header message and junk in one write).
// Prints the TLS version once the handshake is done, or what happened.
constexpr const char* kClient = R"PY(
import socket, ssl, struct, sys, time
port, ca, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
s = socket.create_connection(("127.0.0.1", port), timeout=10)
if mode == "garbage":
    text = b"SSLConnection"
    body = struct.pack("<i", len(text)) + text
    header = struct.pack("<6i", 24 + len(body), 0, 0, 0, 0, 0) + body
    s.sendall(header + b"\x16\x03\x01junk that is no handshake")
ctx = ssl.create_default_context(cafile=ca)
inc, out = ssl.MemoryBIO(), ssl.MemoryBIO()
tls = ctx.wrap_bio(inc, out, server_hostname="localhost")
first = True
try:
    if mode == "garbage":
        got = s.recv(4096)
        print("answered %d bytes" % len(got))
        more = s.recv(4096)
        print("then closed" if not more else "then sent %d bytes" % len(more))
        sys.exit(0)
    while True:
        try:
            tls.do_handshake()
            break
        except ssl.SSLWantReadError:
            data = out.read()
            if first:
                s.sendall(data[:3]); time.sleep(0.3); s.sendall(data[3:]); first = False
            elif data:
                s.sendall(data)
            got = s.recv(65536)
            if not got:
                print("closed during the handshake"); sys.exit(0)
            inc.write(got)
    s.sendall(out.read())
    print(tls.version())
except Exception as e:
    print("failed: %s" % e)
)PY";

class HostileTlsOpening : public HostileServer {
 protected:
  std::string RunClient(const std::string& mode) {
    const std::string script = (folder / "client.py");
    test_support::TempFolder::Write(script, kClient);
    return test_support::RunCommand("python3 " + script + " " +
                                    std::to_string(server.tcp->Port()) + " " +
                                    test_support::TestPki::Get().CaFile() + " " + mode + " 2>&1");
  }
};

TEST_P(HostileTlsOpening, AClientHelloInPiecesIsStillTakenForOne) {
  StartServer();
  const std::string printed = RunClient("split");
  EXPECT_TRUE(printed == "TLSv1.3\n" || printed == "TLSv1.2\n") << printed;
}

TEST_P(HostileTlsOpening, BytesBehindThePlainHeaderEndTheConnection) {
  StartServer();
  const std::string printed = RunClient("garbage");
  // The server may answer the header before it sees the junk; it then
  // closes instead of handshaking with it.
  EXPECT_NE(printed.find("then closed"), std::string::npos) << printed;
  // The server still serves other clients.
  std::unique_ptr<RawClient> user = LogOn(kLowRightsUser, kLowRightsPassword);
}

INSTANTIATE_TEST_SUITE_P(Transports, HostileTlsOpening, ::testing::Values(Transport::Tls),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::hostile
