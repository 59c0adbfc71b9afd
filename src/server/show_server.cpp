/*
 * Joins the API to the network listener: requests go to Handle and WebSocket upgrades to
 * JudgeUpgrade, through callbacks that capture this server.
 */
#include "server/show_server.h"

// Resources of a static library are registered by hand.
static void InitWebResources() {
    // The macro declares a function of the global namespace, so it cannot be used inside np.
    Q_INIT_RESOURCE(web);
}

namespace np {

bool IsLoopback(const QHostAddress& address) {
    return address.isLoopback();
}

TShowServer::TShowServer(TShowControl& control, TShowLibrary& library, TRequestPolicy policy,
                         TBoxDirector* box)
    : api_(control, library, std::move(policy), box),
      listener_({[this](const TApiRequest& r) { return api_.Handle(r); },
                 [this](const TApiRequest& r) { return api_.JudgeUpgrade(r); }},
                control) {
    InitWebResources();
}

std::uint16_t TShowServer::Listen(const QHostAddress& address, std::uint16_t port) {
    return listener_.Listen(address.toString().toStdString(), port);
}

}  // namespace np
