// How the web front door treats connections that have not shown the token.
#pragma once

#include <chrono>
#include <cstddef>

namespace brevantis::shell {

struct ConnectionLimits {
  // From the connection's start (or the end of its previous request) to the
  // end of the request's head.
  std::chrono::milliseconds headDeadline{10000};
  // Open connections before the oldest one without the token is closed.
  std::size_t maxConnections = 256;
};

}  // namespace brevantis::shell
