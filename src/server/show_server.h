#pragma once

#include <QHostAddress>
#include <cstdint>
#include <string>

#include "server/http_listener.h"
#include "server/show_api.h"

namespace np {

class TBoxDirector;
class TShowControl;
class TShowLibrary;

// True for 127.0.0.0/8 and ::1: the only addresses served without a token.
bool IsLoopback(const QHostAddress& address);

// The HTTP server of `neonplay-cli serve`: the API and the page, the live preview on
// /api/preview, on threads of its own.
class TShowServer {
  public:
    TShowServer(TShowControl& control, TShowLibrary& library, TRequestPolicy policy,
                TBoxDirector* box = nullptr);

    // Starts listening; port 0 takes a free one. Returns the port, raises Error on failure.
    std::uint16_t Listen(const QHostAddress& address, std::uint16_t port);

  private:
    TShowApi api_;
    THttpListener listener_;  // after api_: its threads use it until they end
};

}  // namespace np
