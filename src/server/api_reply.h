#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <string>
#include <utility>
#include <vector>

namespace np {

// One answer of the show server: a status, a body and its type, and any extra headers.
struct TApiReply {
    int status = 200;
    QByteArray body;
    QByteArray content_type = "application/json";
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    static TApiReply Json(const QJsonObject& object, int status = 200);
    // {"error": text}
    static TApiReply Fail(int status, const std::string& text);
};

const char* ReasonPhrase(int status);

}  // namespace np
