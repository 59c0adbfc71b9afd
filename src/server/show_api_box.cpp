// The show box's part of the API: playlists, the schedule and what plays next.
#include <QJsonArray>
#include <QJsonDocument>

#include "box/playlist.h"
#include "box/schedule.h"
#include "core/error_wording.h"
#include "core/errors.h"
#include "server/box_director.h"
#include "server/show_api.h"
#include "server/show_control.h"

namespace np {

namespace {

// Empty text becomes JSON null, so a client tells "none" by null and never has to compare with an
// empty string.
QJsonValue Text(const std::string& text) {
    return text.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(text));
}

// A box file's JSON as the box writes it, as an object of the answer.
QJsonObject ObjectOf(const std::string& json) {
    // Text that does not parse gives an empty object, not an error.
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// A view without a copy: `body` must outlive the span, so pass it on only within the call that
// holds the request.
std::span<const std::uint8_t> BytesOf(const QByteArray& body) {
    return {reinterpret_cast<const std::uint8_t*>(body.constData()), std::size_t(body.size())};
}

TApiReply NoBox() {
    return TApiReply::Refuse(409, Msg::ApiNoBox);
}

}  // namespace

// All five keys are written on every call: an absent entry becomes null rather than a missing key.
// Numbers pass through double, the number type of JSON.
void TShowApi::AddBoxState(QJsonObject& state, const TBoxStatus& box) {
    state.insert("playlist", Text(box.playlist));
    state.insert("entry", box.entry ? QJsonValue(double(*box.entry)) : QJsonValue());
    state.insert("next", Text(box.next));
    state.insert("scheduled", box.scheduled);
    state.insert("boxReason", QString::fromStdString(box.reason.Text(Language::Chinese)));
}

// Tries the most specific key first. PUT /api/schedule finds "PUT /api/schedule" before the plain
// "/api/schedule", which a GET falls through to. A plain key matches whatever the method, so the
// caller still has to compare the route's own method. `name` is set only when a folder's route
// matched.
const TShowApi::Route* TShowApi::RouteOf(const QByteArray& method, const QByteArray& path,
                                         QByteArray& name) const {
    for (const QByteArray& key : {method + ' ' + path, path})
        if (const auto it = routes_.find(key); it != routes_.end()) return &it->second;
    // A file of a folder: the folder's route, the file's name after it.
    const qsizetype slash = path.lastIndexOf('/');
    // No slash gives -1 and a file at the root, such as /index.html, gives 0: neither has a folder
    // to look up. A path ending in a slash has no name to split off.
    if (slash <= 0 || slash + 1 >= path.size()) return nullptr;
    // For PUT /api/playlists/evening the key becomes "PUT /api/playlists/" and `name` becomes
    // "evening".
    for (const QByteArray& key : {method + ' ' + path.left(slash + 1), path.left(slash + 1)})
        if (const auto it = routes_.find(key); it != routes_.end()) {
            name = path.mid(slash + 1);
            return &it->second;
        }
    return nullptr;
}

TBoxDirector& TShowApi::Box() const {
    if (!box_) throw Error(Msg::ApiNoBox);
    return *box_;
}

// Routes are registered with or without a box, and the handlers look at box_ on each request, so
// without one these paths answer 409 rather than being unknown.
void TShowApi::AddBoxRoutes() {
    // Makes a handler from a director's method without arguments; the reply is the status read
    // after the action.
    const auto by_hand = [this](void (TBoxDirector::*action)()) {
        return [this, action](const QJsonObject&) {
            if (!box_) return NoBox();
            (box_->*action)();
            return Status();
        };
    };
    routes_["/api/playlist"] = {
        "POST", {"name"}, [this](const QJsonObject& body) {
            if (!box_) return NoBox();
            const QJsonValue name = body.value("name");
            if (!name.isString())
                return TApiReply::Refuse(
                    400, name.isUndefined() ? Msg::ApiFieldMissing : Msg::ApiFieldNotText,
                    {"'name'"});
            const std::string text = name.toString().toStdString();
            // Checked against the folder first, so that an unknown name gets 404 while a listed
            // playlist that fails to start gets 400 with the reason.
            const std::vector<std::string> names = PlaylistNames(box_->ShowsFolder());
            if (std::find(names.begin(), names.end(), text) == names.end())
                return TApiReply::Refuse(404, Msg::ApiNoSuchPlaylist, {text});
            try {
                box_->StartPlaylist(text);
            } catch (const Error& e) {
                return TApiReply::Fail(400, e.Text(Language::English), ChineseErrorText(e));
            }
            return Status();
        }};
    routes_["/api/next"] = {"POST", {}, by_hand(&TBoxDirector::Next)};
    routes_["/api/previous"] = {"POST", {}, by_hand(&TBoxDirector::Previous)};
    routes_["/api/playlists"] = {"GET", {}, [this](const QJsonObject&) { return Playlists(); }};
    // The trailing slash makes this a folder's route for RouteOf. The JSON handler stays empty
    // because the body is the playlist file's content, for the box's own reader.
    routes_["PUT /api/playlists/"] = {
        "PUT", {}, {}, [this](const QByteArray& name, const QByteArray& body) {
            return SavePlaylist(name, body);
        }};
    routes_["/api/schedule"] = {"GET", {}, [this](const QJsonObject&) { return Schedule(); }};
    // Saving is a PUT of the same path (RouteOf looks for the method's own route first).
    routes_["PUT /api/schedule"] = {
        "PUT", {}, {}, [this](const QByteArray&, const QByteArray& body) {
            return SaveSchedule(body);
        }};
    // Replaces only the handler, keeping the method and fields of the stop route, so that route
    // must be registered before this runs.
    if (box_) {
        // Stopping by hand holds the box still too, until the window under way ends.
        routes_["/api/stop"].handler = [this](const QJsonObject&) {
            // Outside WithShow, so the box is held even when no show is open to stop.
            box_->StopAll();
            return WithShow([&] { control_.Stop(); });
        };
    }
}

TApiReply TShowApi::Playlists() {
    if (!box_) return NoBox();
    QJsonArray list;
    for (const TPlaylistListing& p : box_->Playlists()) {
        QJsonObject entry{{"name", QString::fromStdString(p.name)}};
        // A playlist that could not be read stays in the list with its error, so the client can
        // show what is wrong with it.
        if (p.playlist) {
            const QJsonObject content = ObjectOf(PlaylistJson(*p.playlist));
            for (auto it = content.begin(); it != content.end(); ++it)
                entry.insert(it.key(), it.value());
        } else {
            entry.insert("error", QString::fromStdString(p.error));
        }
        list.append(entry);
    }
    return TApiReply::Json(QJsonObject{{"playlists", list}});
}

TApiReply TShowApi::SavePlaylist(const QByteArray& name, const QByteArray& body) {
    if (!box_) return NoBox();
    try {
        // Only BoxFileError becomes a 400 here; any other exception passes on to the caller.
        box_->SavePlaylist(name.toStdString(), BytesOf(body));
    } catch (const BoxFileError& e) {
        return TApiReply::Fail(400, e.Text(Language::English), ChineseErrorText(e));
    }
    return Playlists();
}

TApiReply TShowApi::Schedule() {
    if (!box_) return NoBox();
    QJsonArray planned;
    for (const TPlannedWindow& w : box_->Planned()) {
        QJsonObject window{{"start", QString::fromStdString(w.start_text)},
                           {"end", QString::fromStdString(w.end_text)},
                           {"entry", double(w.entry)},
                           {"endMode", w.end_mode == TEndMode::Stop ? "stop" : "finish"}};
        // A window carries either "playlist" or "show", never both, and the key tells the client
        // which kind it is.
        if (!w.playlist.empty())
            window.insert("playlist", QString::fromStdString(w.playlist));
        else
            window.insert("show", QString::fromStdString(w.show));
        planned.append(window);
    }
    return TApiReply::Json(QJsonObject{{"planned", planned},
                                       {"schedule", ObjectOf(ScheduleJson(box_->Schedule()))},
                                       {"problem", Text(box_->ScheduleProblem())}});
}

TApiReply TShowApi::SaveSchedule(const QByteArray& body) {
    if (!box_) return NoBox();
    try {
        box_->SaveSchedule(BytesOf(body));
    } catch (const BoxFileError& e) {
        return TApiReply::Fail(400, e.Text(Language::English), ChineseErrorText(e));
    }
    // Answers with the schedule as the box now holds it, planned windows included, so the client
    // needs no second request.
    return Schedule();
}

}  // namespace np
