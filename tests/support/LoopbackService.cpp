#include "shell/ServerInformation.h"
#include "tests/support/LoopbackHttpServer.h"

#include <cstdlib>

namespace ambrin {

// Every test program that can build an interface object asks a loopback port that nothing
// listens on for its server information, never the real service; so do the hosts it starts
// (through the environment).
namespace {

const bool kServiceOnLoopback = [] {
    const std::string address = "http://127.0.0.1:" + std::to_string(ambrin::test::LoopbackHttpServer::ClosedPort()) +
                                "/services/serverinfo.txt?r=";
    ::setenv(kServiceAddressVariable, address.c_str(), 1);
    SetServiceAddressBase(address);
    return true;
}();

} // namespace

} // namespace ambrin
