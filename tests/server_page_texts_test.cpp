// The page's words come from the message catalogue as the server hands the files out.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <string>

#include "core/messages.h"
#include "server/page_texts.h"
#include "server/show_api.h"

// The page's files live in the server library's resources, registered by hand.
static void InitWebResources() {
    Q_INIT_RESOURCE(web);
}

namespace np {
namespace {

TEST(ShowServerPageTexts, TokensBecomeTheCataloguesChineseEscapedForHtml) {
    const struct {
        const char* what;
        const char* html;
        std::string served;
    } cases[] = {
        {"a text", "<h1>{{ApplicationTitle}}</h1>", "<h1>专用播放器</h1>"},
        {"a text with its detail", "<b>{{PageFrame|0}}</b>", "<b> 0 帧</b>"},
        {"a detail is escaped", "{{PageError|<script>}}", "错误：&lt;script&gt;"},
        {"an unknown name stays", "{{NoSuchText}} {{PageReady}}", "{{NoSuchText}} 就绪"},
        {"an open token stays", "a {{PageReady", "a {{PageReady"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FillPageTexts(c.html).toStdString(), c.served);
    }
}

// Every text the script asks for is in the object it is given, and nothing is left unfilled.
TEST(ShowServerPageTexts, TheServedPageAndScriptHoldEveryTextTheyUse) {
    InitWebResources();
    const TApiReply page = PageFile("/");
    ASSERT_FALSE(page.body.isEmpty());
    EXPECT_FALSE(page.body.contains("{{")) << page.body.toStdString();
    EXPECT_TRUE(page.body.contains(Chinese(Msg::PageNoShow)));

    const TApiReply script = PageFile("/app.js");
    ASSERT_FALSE(script.body.isEmpty());
    const QString source = QString::fromUtf8(script.body);
    const QRegularExpressionMatch object =
        QRegularExpression(R"(const TEXT = (\{[^\n]*\});)").match(source);
    ASSERT_TRUE(object.hasMatch()) << "the texts were not filled in";
    const QJsonObject texts = QJsonDocument::fromJson(object.captured(1).toUtf8()).object();
    int used = 0;
    for (const QRegularExpressionMatch& m :
         QRegularExpression(R"(TEXT\.(\w+))").globalMatch(source)) {
        ++used;
        EXPECT_TRUE(texts.contains(m.captured(1))) << m.captured(1).toStdString();
    }
    EXPECT_GT(used, 5);
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        bool found = false;
        for (const MessageEntry& e : kMessageCatalogue)
            if (it.key() == QLatin1String(e.name)) found = it.value().toString() == e.chinese;
        EXPECT_TRUE(found) << it.key().toStdString();
    }
}

}  // namespace
}  // namespace np
