#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/messages.h"

namespace np {

// One answer of the show server: a status, a body and its type, and any extra headers.
struct TApiReply {
    int status = 200;
    QByteArray body;
    QByteArray content_type = "application/json";
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    static TApiReply Json(const QJsonObject& object, int status = 200);
    // {"error": English, "message": Chinese}: the API's language for programs, and the sentence
    // the page shows.
    static TApiReply Fail(int status, const std::string& english, const std::string& chinese);
    // The same of a catalogue message.
    static TApiReply Refuse(int status, Msg id,
                            std::initializer_list<std::string_view> details = {});
};

const char* ReasonPhrase(int status);

}  // namespace np
