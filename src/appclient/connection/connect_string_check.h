#pragma once

// The form of a connect string checked without connecting, by the readers
// the connection itself uses: the communicator must be one this program
// knows, and a TCP-family address must name a host and ports from 1 to
// 65535.

#include <string>
#include <vector>

namespace kov::appclient {

// What is wrong with the connect string, one text each; none when its form
// is sound. Start-up only (the first call may load the communicator
// libraries the settings enable).
std::vector<std::string> ConnectStringProblems(const std::string& connectString);

}  // namespace kov::appclient
