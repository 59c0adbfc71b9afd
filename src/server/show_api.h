#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "server/api_reply.h"
#include "server/request_policy.h"
#include "server/server_limits.h"

namespace np {

class TBoxDirector;
struct TBoxStatus;
class TShowControl;
class TShowLibrary;

struct TApiRequest {
    QByteArray method;                         // "GET", "POST", …
    QByteArray path;                           // decoded path without the query
    QByteArray query;                          // after the '?', still encoded
    std::map<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;

    QByteArray Header(const QByteArray& lower_name) const;
};

inline constexpr const char* kTokenCookie = "neonplay_token";
inline constexpr const char* kPreviewPath = "/api/preview";

// The REST API and the page: one request in, one reply out. Requests are handled on several
// threads at once: the player and the library lock for themselves, the rest is read-only.
class TShowApi {
  public:
    // With `box`, the playlists and the schedule of the shows folder, and the show box's part
    // of the status; without, their endpoints say there are none.
    TShowApi(TShowControl& control, TShowLibrary& library, TRequestPolicy policy,
             TBoxDirector* box = nullptr);

    // Every reply, refusals included, forbids being framed by another page.
    TApiReply Handle(const TApiRequest& request);
    // A WebSocket upgrade asked for: nullopt to take it as a preview, else the reply that
    // refuses it, judged as a request of the API is. Cheap: called on the sockets' thread.
    std::optional<TApiReply> JudgeUpgrade(const TApiRequest& request) const;

  private:
    using Handler = std::function<TApiReply(const QJsonObject& body)>;
    // For a body that is a file's content (a playlist, a schedule), read by its own reader;
    // `name` is what the path names after the route's prefix.
    using FileHandler = std::function<TApiReply(const QByteArray& name, const QByteArray& body)>;
    struct Route {
        QByteArray method;
        // The fields the body may have; the handler checks which are required.
        std::vector<QString> fields;
        Handler handler;
        FileHandler file_handler = {};
    };

    TApiReply Answer(const TApiRequest& request);
    TApiReply Status();
    TApiReply Shows();
    TApiReply Open(const QJsonObject& body);
    TApiReply Seek(const QJsonObject& body);
    TApiReply Speed(const QJsonObject& body);
    TApiReply Outputs(const QJsonObject& body);
    TApiReply Audio(const QJsonObject& body);
    TApiReply Test(const QJsonObject& body);
    // Runs a command that needs an open show and answers with the new status.
    TApiReply WithShow(const std::function<void()>& command);

    // The show box's: playlists, the schedule, what plays next.
    void AddBoxRoutes();
    TBoxDirector& Box() const;
    TApiReply Playlists();
    TApiReply SavePlaylist(const QByteArray& name, const QByteArray& body);
    TApiReply Schedule();
    TApiReply SaveSchedule(const QByteArray& body);
    // The status's fields of the box: playlist, entry, next, scheduled, why.
    static void AddBoxState(QJsonObject& state, const TBoxStatus& box);
    // The route of a path: its own, or one whose prefix ends in "/" and names a file after it.
    const Route* RouteOf(const QByteArray& method, const QByteArray& path, QByteArray& name) const;

    TShowControl& control_;
    TShowLibrary& library_;
    TRequestPolicy policy_;
    TBoxDirector* const box_;
    std::map<QByteArray, Route> routes_;
};

// Static files of the page, from the program's resources; an empty reply body when unknown.
TApiReply PageFile(const QByteArray& path);

}  // namespace np
