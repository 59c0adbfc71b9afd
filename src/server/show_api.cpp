/*
 * Answers the show server's HTTP requests: page files from a fixed table, and JSON calls under
 * /api/ through a route table filled in the constructor. Handle hands a request to Answer, which
 * asks the policy first, then finds the route, checks method, size and field names, and runs the
 * handler. Handlers read their fields, drive the player through control_ and mostly reply with the
 * fresh state from Status. Failures inside them travel as exceptions, TApiError for the API's own
 * refusals and Error for the player's, which Answer turns into replies in two languages.
 * JudgeUpgrade puts WebSocket upgrades under the same policy.
 */
#include "server/show_api.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <limits>

#include "audio/frame_clock.h"
#include "core/error_wording.h"
#include "core/errors.h"
#include "output/test_pattern.h"
#include "server/box_director.h"
#include "server/page_texts.h"
#include "server/show_control.h"
#include "server/show_library.h"

namespace np {

namespace {

// A request the API refuses: the status, and what the client is told (in English, the API's
// language, and in Chinese for the page; details in Chinese where they differ).
struct TApiError {
    int status;
    Msg id;
    std::vector<std::string> details = {};
    // Left empty when the details read the same in both languages; Answer then uses `details` for
    // the Chinese text too.
    std::vector<std::string> chinese_details = {};
};

std::string Field(const QString& name) {
    return "'" + name.toStdString() + "'";
}

// Reads a required field as a 32-bit integer. JSON has one number type, so 3 and 3.0 pass, while
// 3.5, "3" and null are refused as not whole. The range is tested before the cast, since
// converting a double that does not fit is undefined behaviour.
std::int32_t WholeNumber(const QJsonObject& body, const QString& name) {
    const QJsonValue value = body.value(name);
    if (value.isUndefined()) throw TApiError{400, Msg::ApiFieldMissing, {Field(name)}};
    const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!value.isDouble() || std::trunc(number) != number ||
        number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max())
        throw TApiError{400, Msg::ApiFieldNotWhole, {Field(name)}};
    return std::int32_t(number);
}

// Takes JSON true or false and nothing looser: 1, "true" and null are refused rather than
// converted.
bool Boolean(const QJsonObject& body, const QString& name) {
    const QJsonValue value = body.value(name);
    if (value.isUndefined()) throw TApiError{400, Msg::ApiFieldMissing, {Field(name)}};
    if (!value.isBool()) throw TApiError{400, Msg::ApiFieldNotBoolean, {Field(name)}};
    return value.toBool();
}

QJsonObject ParseBody(const QByteArray& body) {
    // A blank body counts as an empty object, so commands without fields can be posted with no
    // body. Handlers that need a field then report it as missing.
    if (body.trimmed().isEmpty()) return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw TApiError{400,
                        Msg::ApiBodyNotJson,
                        {error.errorString().toStdString(), std::to_string(error.offset)}};
    if (!doc.isObject()) throw TApiError{400, Msg::ApiBodyNotObject};
    return doc.object();
}

// Values not known yet, such as the master or the offset, go out as null, so the keys are the same
// in each reply. Counters become double, which holds whole numbers exactly up to 2^53.
QJsonObject SyncJson(const TSyncState& s) {
    const auto text = [](const std::optional<Error>& e) {
        return e ? QJsonValue(QString::fromStdString(e->Text(Language::Chinese))) : QJsonValue();
    };
    return QJsonObject{
        {"role", s.role == TSyncRole::Master ? "master" : "remote"},
        {"master", s.master.empty() ? QJsonValue() : QString::fromStdString(s.master)},
        {"offsetFrames", s.offset_frames ? QJsonValue(*s.offset_frames) : QJsonValue()},
        {"packets", double(s.packets)},
        {"badPackets", double(s.bad_packets)},
        {"ignoredPackets", double(s.ignored_packets)},
        {"lastBadPacket", text(s.last_bad)},
        {"sendErrors", double(s.send_errors)},
        {"lastSendError", text(s.last_send_failure)},
        {"lost", s.lost},
    };
}

// Builds the player's part of the status reply. Most absent values are null under a fixed key, but
// "listen" and "sync" are left out altogether when the player has no such state, so a client must
// test for those keys.
QJsonObject StateJson(const TPlaybackState& s) {
    QJsonArray outputs;
    for (const TOutputState& o : s.outputs)
        outputs.append(QJsonObject{
            {"name", QString::fromStdString(o.name)},
            {"framesSent", double(o.frames_sent)},
            {"framesSkipped", double(o.frames_skipped)},
            {"lateFrames", double(o.late_frames)},
            {"sendErrors", double(o.send_errors)},
            {"lastError",
             o.last_error.empty() ? QJsonValue() : QString::fromStdString(o.last_error)},
            {"lookupError",
             o.lookup_error.empty() ? QJsonValue() : QString::fromStdString(o.lookup_error)},
        });
    // An empty show name is the sign that nothing is open; "kind" is then null instead of "grid",
    // which the scene flag alone would give.
    const bool open = !s.show.empty();
    QJsonObject state{
        {"show", open ? QJsonValue(QString::fromStdString(s.show)) : QJsonValue()},
        {"kind", open ? QJsonValue(s.scene ? "scene" : "grid") : QJsonValue()},
        {"frame", s.frame},
        {"frameCount", s.frame_count},
        {"playing", s.playing},
        {"loop", s.loop},
        {"interval", s.interval_ms},
        {"multiplier", s.multiplier},
        {"outputsEnabled", s.outputs_enabled},
        {"lateTicks", double(s.late_ticks)},
        {"outputs", outputs},
        {"audio", s.audio.empty() ? QJsonValue() : QString::fromStdString(s.audio)},
        {"audioPosition", s.audio_position ? QJsonValue(*s.audio_position) : QJsonValue()},
        {"audioMuted", s.audio_muted},
        {"audioOffset", s.audio_offset_ms},
        {"audioError",
         s.audio_problem.empty() ? QJsonValue() : QString::fromStdString(s.audio_problem)},
    };
    state.insert("test",
                 s.test
                     ? QJsonValue(QJsonObject{
                           {"pattern", QString::fromStdString(s.test->pattern)},
                           {"level", s.test->level},
                           {"interval", s.test->interval_ms},
                           {"output", s.test->output ? QJsonValue(*s.test->output) : QJsonValue()},
                       })
                     : QJsonValue());
    if (s.listen)
        state.insert("listen", QJsonObject{
                                   {"packets", double(s.listen->packets)},
                                   {"frames", double(s.listen->frames)},
                                   {"sources", double(s.listen->sources)},
                                   {"universes", double(s.listen->universes)},
                                   {"badPackets", double(s.listen->bad_packets)},
                                   {"receiving", s.listen->receiving},
                               });
    if (s.sync) state.insert("sync", SyncJson(*s.sync));
    return state;
}

// The page and the API are never shown inside another site's page (clickjacking).
void FramedByNoOne(TApiReply& reply) {
    // Two headers for one rule: browsers that know frame-ancestors follow it, and older ones read
    // X-Frame-Options.
    reply.headers.push_back({"Content-Security-Policy", "frame-ancestors 'none'"});
    reply.headers.push_back({"X-Frame-Options", "DENY"});
}

}  // namespace

// The name is looked up as given, hence in lower case. A missing header and an empty one both give
// an empty array, so callers cannot tell them apart.
QByteArray TApiRequest::Header(const QByteArray& lower_name) const {
    const auto it = headers.find(lower_name);
    return it == headers.end() ? QByteArray() : it->second;
}

TShowApi::TShowApi(TShowControl& control, TShowLibrary& library, TRequestPolicy policy,
                   TBoxDirector* box)
    : control_(control), library_(library), policy_(std::move(policy)), box_(box) {
    // Makes a route handler from a TShowControl method without arguments. The call goes through
    // WithShow, so it is refused when no show is open. The handlers keep `this`, so they must not
    // be called after this object is gone.
    const auto command = [this](void (TShowControl::*action)()) {
        return
            [this, action](const QJsonObject&) { return WithShow([&] { (control_.*action)(); }); };
    };
    // Each entry gives the method, the body fields allowed and the handler. Answer enforces the
    // first two, so a handler that starts to read a new field must also have it listed here, or
    // requests using it are refused with 400.
    routes_ = {
        {"/api/status", {"GET", {}, [this](const QJsonObject&) { return Status(); }}},
        {"/api/shows", {"GET", {}, [this](const QJsonObject&) { return Shows(); }}},
        {"/api/open", {"POST", {"name"}, [this](const QJsonObject& b) { return Open(b); }}},
        {"/api/play", {"POST", {}, command(&TShowControl::Play)}},
        {"/api/stop", {"POST", {}, command(&TShowControl::Stop)}},
        {"/api/first", {"POST", {}, command(&TShowControl::First)}},
        {"/api/last", {"POST", {}, command(&TShowControl::Last)}},
        {"/api/seek", {"POST", {"frame"}, [this](const QJsonObject& b) { return Seek(b); }}},
        {"/api/loop",
         {"POST",
          {"on"},
          [this](const QJsonObject& b) {
              // Not wrapped in WithShow: looping can be set before a show is opened.
              const bool on = Boolean(b, "on");
              control_.SetLoop(on);
              return Status();
          }}},
        {"/api/speed",
         {"POST", {"interval", "multiplier"}, [this](const QJsonObject& b) { return Speed(b); }}},
        {"/api/outputs",
         {"POST", {"enabled"}, [this](const QJsonObject& b) { return Outputs(b); }}},
        {"/api/audio",
         {"POST", {"muted", "offset"}, [this](const QJsonObject& b) { return Audio(b); }}},
        {"/api/test",
         {"POST",
          {"pattern", "level", "interval", "output"},
          [this](const QJsonObject& b) { return Test(b); }}},
    };
    // Called after the assignment above, which replaces whatever routes_ held.
    AddBoxRoutes();
}

// The framing headers are added here, around Answer, so that its refusals and errors carry them as
// well as its pages.
TApiReply TShowApi::Handle(const TApiRequest& request) {
    TApiReply reply = Answer(request);
    FramedByNoOne(reply);
    return reply;
}

// Returns nullopt when the upgrade may go on. The request is judged as guarded whatever its path,
// and the path is compared only afterwards, so a client without the token gets 401 and not a hint
// of which socket paths exist.
std::optional<TApiReply> TShowApi::JudgeUpgrade(const TApiRequest& request) const {
    std::optional<TApiReply> refusal = policy_.Refusal(request, true);
    if (!refusal && request.path != kPreviewPath)
        refusal = TApiReply::Refuse(404, Msg::ApiNoSuchSocket);
    if (refusal) FramedByNoOne(*refusal);
    return refusal;
}

TApiReply TShowApi::Answer(const TApiRequest& request) {
    // The page itself is not guarded: it has to load before the browser has the cookie, and its
    // address is where the token first arrives. It still has to pass the Host check.
    const bool api = request.path.startsWith("/api/");
    // Judged before the path is looked at, so a stranger learns nothing of the endpoints.
    if (std::optional<TApiReply> refusal = policy_.Refusal(request, api)) return *refusal;
    if (!api) {
        if (request.method != "GET" && request.method != "HEAD")
            return TApiReply::Refuse(405, Msg::ApiPageGetOnly);
        TApiReply page = PageFile(request.path);
        // PageFile has no error value; an empty body stands for an unknown path or a file that did
        // not open.
        if (page.body.isEmpty()) return TApiReply::Refuse(404, Msg::ApiNoSuchPage);
        // The cookie is set only when the query carried the right token. That reply then changes
        // from no-cache to no-store, so that no cache keeps a copy with the token in its headers.
        if (const QByteArray cookie = policy_.TokenCookie(request); !cookie.isEmpty()) {
            page.headers.push_back({"Set-Cookie", cookie});
            for (auto& [name, value] : page.headers)
                if (name == "Cache-Control") value = "no-store";
        }
        return page;
    }
    try {
        // A plain HTTP request for the preview path is told to upgrade. This comes before the
        // route lookup, which would otherwise decide the answer.
        if (request.path == kPreviewPath) {
            TApiReply reply = TApiReply::Refuse(400, Msg::ApiPreviewIsWebSocket);
            reply.headers.push_back({"Upgrade", "websocket"});
            return reply;
        }
        QByteArray named;
        const Route* found = RouteOf(request.method, request.path, named);
        if (!found) throw TApiError{404, Msg::ApiNoSuchEndpoint, {request.path.toStdString()}};
        const Route& route = *found;
        // The path is known but the method is not the one it takes: 405 with Allow naming the
        // right one, as HTTP requires, instead of 404.
        if (request.method != route.method) {
            TApiReply reply = TApiReply::Refuse(
                405, Msg::ApiWrongMethod, {request.path.toStdString(), route.method.toStdString()});
            reply.headers.push_back({"Allow", route.method});
            return reply;
        }
        if (request.body.size() > kMaxRequestBody) throw TApiError{413, Msg::ApiBodyTooLarge};
        // File routes take the body as raw bytes, so they leave before the JSON parsing and the
        // field check. The method and size checks above still hold for them.
        if (route.file_handler) return route.file_handler(named, request.body);
        const QJsonObject body = ParseBody(request.body);
        // An unknown field is refused rather than ignored, so a misspelling shows: {"fram": 3}
        // sent to /api/seek is answered with 'fram' as unknown, not with 'frame' as missing.
        for (auto field = body.begin(); field != body.end(); ++field)
            if (std::find(route.fields.begin(), route.fields.end(), field.key()) ==
                route.fields.end())
                throw TApiError{400, Msg::ApiUnknownField, {Field(field.key())}};
        return route.handler(body);
    } catch (const TApiError& e) {
        return TApiReply::Fail(e.status, Format(e.id, Language::English, e.details),
                               Format(e.id, Language::Chinese,
                                      e.chinese_details.empty() ? e.details : e.chinese_details));
    } catch (const Error& e) {
        // The player refused: the request was understood but cannot be done now.
        return TApiReply::Fail(409, e.Text(Language::English), ChineseErrorText(e));
    }
}

// Also the reply to successful commands, so a client sees the state after its change without
// asking again. The box's part is added only when there is a box.
TApiReply TShowApi::Status() {
    QJsonObject state = StateJson(control_.State());
    if (box_) AddBoxState(state, box_->Status());
    return TApiReply::Json(state);
}

TApiReply TShowApi::Shows() {
    QJsonArray shows;
    for (const TShowEntry& e : library_.List()) {
        QJsonObject show{{"name", QString::fromStdString(e.name)},
                         {"kind", e.scene      ? "scene"
                                  : e.sequence ? "fseq"
                                               : "grid"},
                         {"fileSize", double(e.file_size)}};
        // A show that could not be read stays in the list with its error in place of the sizes, so
        // the client can say why it will not open.
        if (e.error.empty()) {
            show.insert("frames", e.frames);
            show.insert("rows", e.rows);
            show.insert("cols", e.cols);
        } else {
            show.insert("error", QString::fromStdString(e.error));
        }
        shows.append(show);
    }
    return TApiReply::Json(QJsonObject{{"shows", shows}});
}

TApiReply TShowApi::Open(const QJsonObject& body) {
    const QJsonValue name = body.value("name");
    if (name.isUndefined()) throw TApiError{400, Msg::ApiFieldMissing, {Field("name")}};
    if (!name.isString()) throw TApiError{400, Msg::ApiFieldNotText, {Field("name")}};
    const std::string text = name.toString().toStdString();
    // The client sends a name, and only a path that the library resolves from it is opened; other
    // names give 404.
    const std::optional<std::string> path = library_.Resolve(text);
    if (!path) throw TApiError{404, Msg::ApiNoSuchShow, {text}};
    try {
        // The show is the box's choice by hand from now, and its end the box's to follow.
        if (box_)
            control_.Open(*path, text, [&] { box_->ShowOpenedByHand(text); });
        else
            control_.Open(*path, text);
    } catch (const Error& e) {
        // Caught here and not left to Answer, which would also reply 409 but without the show's
        // name. The reason differs by language, so both lists of details are filled.
        throw TApiError{409,
                        Msg::ApiCannotOpenShow,
                        {text, e.Text(Language::English)},
                        {text, ChineseErrorText(e)}};
    }
    return Status();
}

// Runs a command that makes sense only with a show open, else refuses with 409. Exceptions from
// the command pass through to Answer, and Status is read after it so that the reply shows its
// effect.
TApiReply TShowApi::WithShow(const std::function<void()>& command) {
    if (control_.State().show.empty()) throw TApiError{409, Msg::ApiNoShowOpen};
    command();
    return Status();
}

TApiReply TShowApi::Seek(const QJsonObject& body) {
    const std::int32_t frame = WholeNumber(body, "frame");
    // The range is checked inside WithShow, so with no show open the answer is 409 and not a frame
    // outside 1 to 0. Frames count from 1: with 100 frames, 1 and 100 pass, 0 and 101 do not.
    return WithShow([&] {
        const std::int32_t count = control_.State().frame_count;
        if (frame < 1 || frame > count)
            throw TApiError{
                400, Msg::ApiFrameOutside, {std::to_string(frame), std::to_string(count)}};
        control_.Seek(frame);
    });
}

TApiReply TShowApi::Speed(const QJsonObject& body) {
    // Either field may be left out, but not both: an empty request would change nothing and still
    // look like a success.
    if (body.isEmpty()) throw TApiError{400, Msg::ApiGiveSpeed};
    // Both are read before either is applied, so a bad one changes nothing.
    std::optional<std::int32_t> interval, multiplier;
    if (body.contains("interval")) interval = WholeNumber(body, "interval");
    if (body.contains("multiplier")) multiplier = WholeNumber(body, "multiplier");
    if (interval) control_.SetInterval(*interval);
    if (multiplier) control_.SetMultiplier(*multiplier);
    return Status();
}

TApiReply TShowApi::Outputs(const QJsonObject& body) {
    const bool enabled = Boolean(body, "enabled");
    // Only switching on needs outputs to exist; switching off is accepted without any. The box is
    // told after the player has taken the change, so a refusal by the player is not recorded
    // there.
    if (enabled && !control_.HasOutputs()) throw TApiError{409, Msg::ApiNoOutputs};
    control_.SetOutputsEnabled(enabled);
    if (box_) box_->SetOutputsOn(enabled);  // kept across a restart
    return Status();
}

TApiReply TShowApi::Audio(const QJsonObject& body) {
    if (body.isEmpty()) throw TApiError{400, Msg::ApiGiveAudio};
    // Both are read before either is applied, so a bad one changes nothing.
    std::optional<bool> muted;
    std::optional<std::int32_t> offset;
    if (body.contains("muted")) muted = Boolean(body, "muted");
    if (body.contains("offset")) {
        offset = WholeNumber(body, "offset");
        // Both limits are themselves allowed. The check stands before SetAudioMuted, so an offset
        // out of range leaves the muting as it was.
        if (*offset < kMinAudioOffsetMs || *offset > kMaxAudioOffsetMs)
            throw TApiError{400, Msg::ApiOffsetOutside, {std::to_string(*offset)}};
    }
    if (muted) control_.SetAudioMuted(*muted);
    if (offset) control_.SetAudioOffset(*offset);
    return Status();
}

// Starts a test pattern, or stops it for the kind Off. Fields left out keep the defaults of
// TTestPatternSettings, and the range checks run on the resulting values.
TApiReply TShowApi::Test(const QJsonObject& body) {
    const QJsonValue name = body.value("pattern");
    if (name.isUndefined()) throw TApiError{400, Msg::ApiFieldMissing, {Field("pattern")}};
    if (!name.isString()) throw TApiError{400, Msg::ApiFieldNotText, {Field("pattern")}};
    const std::optional<TTestPatternKind> kind = ParseTestPattern(name.toString().toStdString());
    if (!kind) throw TApiError{400, Msg::ApiNoSuchPattern};
    TTestPatternSettings settings{.kind = *kind};
    if (body.contains("level")) settings.level = WholeNumber(body, "level");
    if (body.contains("interval")) settings.interval_ms = WholeNumber(body, "interval");
    std::optional<std::int32_t> output;
    // A null output means the same as none given: `output` stays empty, and StartTest is called
    // without a chosen output.
    if (body.contains("output") && !body.value("output").isNull())
        output = WholeNumber(body, "output");
    if (settings.level < 0 || settings.level > 100)
        throw TApiError{400, Msg::ApiLevelOutside, {std::to_string(settings.level)}};
    if (settings.interval_ms < kMinTestIntervalMs || settings.interval_ms > kMaxTestIntervalMs)
        throw TApiError{400, Msg::ApiTestIntervalOutside, {std::to_string(settings.interval_ms)}};
    // Stopping comes before the HasOutputs check, so it works with no outputs, but after the range
    // checks: Off with a level of 200 is still refused with 400.
    if (*kind == TTestPatternKind::Off) {
        control_.StopTest();
        return Status();
    }
    if (!control_.HasOutputs()) throw TApiError{409, Msg::ApiNoOutputs};
    control_.StartTest(settings, output);
    return Status();
}

// Paths are matched whole against a fixed table of files built into the program, so the request's
// path never becomes a file name. Unknown paths return the reply with an empty body, which Answer
// turns into 404.
TApiReply PageFile(const QByteArray& path) {
    static const std::map<QByteArray, std::pair<const char*, QByteArray>> kFiles = {
        {"/", {":/web/index.html", "text/html; charset=utf-8"}},
        {"/index.html", {":/web/index.html", "text/html; charset=utf-8"}},
        {"/app.css", {":/web/app.css", "text/css; charset=utf-8"}},
        {"/app.js", {":/web/app.js", "text/javascript; charset=utf-8"}},
        {"/box.js", {":/web/box.js", "text/javascript; charset=utf-8"}},
    };
    TApiReply reply;
    const auto it = kFiles.find(path);
    if (it == kFiles.end()) return reply;
    QFile file(it->second.first);
    if (!file.open(QIODevice::ReadOnly)) return reply;
    reply.body = file.readAll();
    // Scripts and pages have their texts filled in by different functions; the style sheet goes
    // out as it is. "/" is named separately because it serves index.html without ending in .html.
    if (path.endsWith(".js"))
        reply.body = FillScriptTexts(reply.body);
    else if (path == "/" || path.endsWith(".html"))
        reply.body = FillPageTexts(reply.body);
    reply.content_type = it->second.second;
    // no-cache lets the browser keep a copy but makes it ask again before using it. Answer looks
    // for this header by name to replace its value.
    reply.headers.push_back({"Cache-Control", "no-cache"});
    // Makes the browser keep to the content type given above instead of guessing one from the
    // bytes.
    reply.headers.push_back({"X-Content-Type-Options", "nosniff"});
    // The address may carry the token: it is never passed on to another site.
    reply.headers.push_back({"Referrer-Policy", "no-referrer"});
    return reply;
}

}  // namespace np
