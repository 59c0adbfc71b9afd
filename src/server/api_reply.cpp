/*
 * Builds the show server's JSON answers and names HTTP status codes. A refusal passes down one
 * path: a catalogue message is formatted in both languages, the two texts become the error object,
 * and that object is serialized into the body beside its status.
 */
#include "server/api_reply.h"

#include <QJsonDocument>

namespace np {

TApiReply TApiReply::Json(const QJsonObject& object, int status) {
    TApiReply reply;
    reply.status = status;
    // Compact form adds no indentation or line breaks to the body; content_type keeps its JSON
    // default.
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

TApiReply TApiReply::Fail(int status, const std::string& english, const std::string& chinese) {
    return Json(QJsonObject{{"error", QString::fromStdString(english)},
                            {"message", QString::fromStdString(chinese)}},
                status);
}

TApiReply TApiReply::Refuse(int status, Msg id, std::initializer_list<std::string_view> details) {
    return Fail(status, Format(id, Language::English, details),
                Format(id, Language::Chinese, details));
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 421:
            return "Misdirected Request";
        case 431:
            return "Request Header Fields Too Large";
        default:
            // A status not listed takes a phrase by its range: 302 gives OK, 422 gives Bad Request
            // and 503 gives Internal Server Error.
            return status < 400 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

}  // namespace np
