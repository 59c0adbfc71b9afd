// The addresses `serve` prints for a phone to open, and the QR code of the first.
#include <gtest/gtest.h>

#include "server/serve_urls.h"
#include "server/terminal_qr.h"

namespace np {
namespace {

QList<QHostAddress> Addresses(std::initializer_list<const char*> texts) {
    QList<QHostAddress> out;
    for (const char* t : texts) out.append(QHostAddress(QString::fromLatin1(t)));
    return out;
}

TEST(ServeUrls, EveryReachableAddressOfTheBindIsListed) {
    const QList<QHostAddress> lan =
        Addresses({"127.0.0.1", "::1", "192.168.1.20", "fe80::1%2", "169.254.3.4", "10.0.0.7",
                   "2001:db8::20", "192.168.1.20", "fd00::5"});
    struct Case {
        const char* what;
        const char* bind;
        QList<QHostAddress> machine;
        std::vector<std::string> urls;
    };
    const std::vector<Case> cases = {
        {"IPv4 everywhere: the IPv4 addresses, no loopback, no link-local, no repeats",
         "0.0.0.0",
         lan,
         {"http://192.168.1.20:8080/", "http://10.0.0.7:8080/"}},
        {"IPv6 everywhere takes IPv4 too: IPv4 first",
         "::",
         lan,
         {"http://192.168.1.20:8080/", "http://10.0.0.7:8080/", "http://[2001:db8::20]:8080/",
          "http://[fd00::5]:8080/"}},
        {"only loopback on the machine: loopback is what there is",
         "0.0.0.0",
         Addresses({"127.0.0.1", "::1", "fe80::1%1"}),
         {"http://127.0.0.1:8080/"}},
        {"IPv6 everywhere on a loopback-only machine",
         "::",
         Addresses({"127.0.0.1", "::1"}),
         {"http://127.0.0.1:8080/", "http://[::1]:8080/"}},
        {"no addresses at all", "0.0.0.0", {}, {"http://127.0.0.1:8080/"}},
        {"a link-local-only machine still gets a URL that works here",
         "0.0.0.0",
         Addresses({"169.254.3.4"}),
         {"http://127.0.0.1:8080/"}},
        {"a given address is the one printed, whatever the machine has",
         "10.0.0.7",
         lan,
         {"http://10.0.0.7:8080/"}},
        {"a given IPv6 address is bracketed", "2001:db8::20", lan, {"http://[2001:db8::20]:8080/"}},
        {"loopback bind", "127.0.0.1", lan, {"http://127.0.0.1:8080/"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> urls;
        for (const QHostAddress& a :
             ReachableAddresses(QHostAddress(QString::fromLatin1(c.bind)), c.machine))
            urls.push_back(ServeUrl(a, 8080, ""));
        EXPECT_EQ(urls, c.urls) << c.what;
    }
}

TEST(ServeUrls, TheTokenRidesInTheQueryPercentEncoded) {
    const QHostAddress host(QStringLiteral("192.168.1.20"));
    EXPECT_EQ(ServeUrl(host, 80, "0a1b2c"), "http://192.168.1.20:80/?token=0a1b2c");
    // Characters a token may have but a query may not carry as they are.
    EXPECT_EQ(ServeUrl(host, 80, "a&b=c#d+e%f"),
              "http://192.168.1.20:80/?token=a%26b%3Dc%23d%2Be%25f");
}

TEST(ServeUrls, TheQrCodeIsASquareOfHalfBlocksOnALightGround) {
    const std::string qr = TerminalQrCode("http://192.168.1.20:8080/?token=0123456789abcdef");
    ASSERT_FALSE(qr.empty());
    std::vector<std::string> lines;
    for (std::size_t from = 0, end; (end = qr.find('\n', from)) != std::string::npos;
         from = end + 1)
        lines.push_back(qr.substr(from, end - from));
    ASSERT_GT(lines.size(), 10u);
    const QString first = QString::fromStdString(lines.front());
    // Every line is painted dark-on-light and ends the colours, so the terminal is left as it was.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("\x1b[30;107m", 0), 0u);
        EXPECT_TRUE(line.ends_with("\x1b[0m"));
        EXPECT_EQ(QString::fromStdString(line).size(), first.size());
    }
    // Two rows of modules a line: as many lines as half the side, rounded up.
    const qsizetype side = first.size() - qsizetype(std::string("\x1b[30;107m\x1b[0m").size());
    EXPECT_EQ(qsizetype(lines.size()), (side + 1) / 2);
    EXPECT_EQ(TerminalQrCode(std::string(8000, 'x')), "");
}

}  // namespace
}  // namespace np
