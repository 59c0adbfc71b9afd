#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "server/api_reply.h"
#include "server/server_limits.h"

namespace np {

class TShowControl;
class TShowLibrary;

struct TApiRequest {
    QByteArray method;                         // "GET", "POST", …
    QByteArray path;                           // decoded path without the query
    std::map<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;

    QByteArray Header(const QByteArray& lower_name) const;
};

inline constexpr const char* kTokenCookie = "neonplay_token";
inline constexpr const char* kPreviewPath = "/api/preview";

// The token rule shared by requests and preview sockets: with a token set, a client shows it
// as "Authorization: Bearer …" or in the page's cookie.
bool CarriesToken(const TApiRequest& request, const std::string& token);
// A browser request made by a page of another site (its Origin is not this server).
bool FromOtherSite(const TApiRequest& request);

// The REST API and the page: one request in, one reply out. Requests are handled on several
// threads at once: the player and the library lock for themselves, the rest is read-only.
class TShowApi {
  public:
    TShowApi(TShowControl& control, TShowLibrary& library, std::string token);

    TApiReply Handle(const TApiRequest& request);
    // The handshake of a WebSocket (its method, path and headers): nothing when the socket may
    // open, else the refusal to send instead. Cheap: called on the sockets' thread.
    std::optional<TApiReply> JudgeUpgrade(const TApiRequest& handshake) const;

  private:
    using Handler = std::function<TApiReply(const QJsonObject& body)>;
    struct Route {
        QByteArray method;
        // The fields the body may have; the handler checks which are required.
        std::vector<QString> fields;
        Handler handler;
    };

    TApiReply Status();
    TApiReply Shows();
    TApiReply Open(const QJsonObject& body);
    TApiReply Seek(const QJsonObject& body);
    TApiReply Speed(const QJsonObject& body);
    TApiReply Outputs(const QJsonObject& body);
    // Runs a command that needs an open show and answers with the new status.
    TApiReply WithShow(const std::function<void()>& command);

    TShowControl& control_;
    TShowLibrary& library_;
    std::string token_;
    std::map<QByteArray, Route> routes_;
};

// Static files of the page, from the program's resources; an empty reply body when unknown.
TApiReply PageFile(const QByteArray& path);

}  // namespace np
