/*
 * Lets a test resolve names against a DNS server of its own without touching the machine's
 * resolver settings. InDnsNamespace runs the calling test again in a child process with private
 * network and mounts, and there the test starts a TestDnsServer on the loopback's port 53. The
 * server answers from a thread; a mutex guards its name table, and atomics carry the flags and the
 * count.
 */
#include "support/test_dns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace np::test {
namespace {

constexpr const char* kInsideVariable = "NEONPLAY_TEST_DNS_NAMESPACE";

bool HasProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The query's name as dotted text, and where its question ends; empty on a malformed one.
std::string QueryName(const std::uint8_t* p, std::size_t size, std::size_t& end) {
    std::string name;
    // Questions start after the 12-byte header. For "pi.local" the labels move this from 12 to 15
    // to 21, where the zero byte sits, and end becomes 26.
    std::size_t at = 12;
    while (at < size && p[at] != 0) {
        const std::size_t length = p[at];
        // Labels hold at most 63 bytes, so compression pointers, whose first byte is 192 or more,
        // are refused here too.
        if (length > 63 || at + 1 + length > size) return {};
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(p + at + 1), length);
        at += 1 + length;
    }
    end = at + 1 + 4;  // the root label, type and class
    return end <= size ? name : std::string();
}

// GTEST_SKIP contains a return without a value, which does not fit a function returning bool; this
// records the skip and leaves the return to the caller.
void Skip(const char* reason) {
    GTEST_MESSAGE_(reason, testing::TestPartResult::kSkip);
}

}  // namespace

bool InDnsNamespace() {
    // Set for the child further down, so the second run stops here and goes on with the test
    // instead of starting another child.
    if (std::getenv(kInsideVariable)) return true;
    if (::geteuid() != 0) {
        Skip("a network namespace needs root");
        return false;
    }
    if (!HasProgram("unshare") || !HasProgram("ip") || !HasProgram("mount")) {
        Skip("a network namespace needs unshare, mount and ip");
        return false;
    }
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // The pid in the name keeps test processes running side by side from sharing the file.
    const std::filesystem::path resolv =
        std::filesystem::temp_directory_path() / ("neonplay-resolv-" + std::to_string(::getpid()));
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // child mounts it.
    std::ofstream(resolv) << "nameserver 127.0.0.1\n";
    // Resolved here because in the child this link would name the shell.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Private mounts (unshare's default) keep the bind mount to the child.
    const std::string script = "mount --bind '" + resolv.string() +
                               "' /etc/resolv.conf && ip link set lo up && exec \"$0\" \"$1\"";
    // The arguments after the script become $0 and $1, which spares quoting them. exec puts the
    // test in the shell's place, so its exit status comes back through unshare.
    std::vector<std::string> args = {"unshare", "--net", "--mount", "sh",
                                     "-c",      script,  self,      filter};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {std::string(kInsideVariable) + "=1"};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(env_text[0].data());
    env.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "unshare", nullptr, nullptr, argv.data(), env.data());
    int status = 0;
    if (spawned == 0) ::waitpid(pid, &status, 0);
    // Removed only after the child has ended, as it is mounted there for the whole run.
    std::filesystem::remove(resolv);
    EXPECT_EQ(spawned, 0) << "unshare did not start";
    // If nothing was spawned, status is still 0, so only the check above reports it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test failed in its namespace (its output is above)";
    // False even on success: the body has already run in the child and must not run again here.
    return false;
}

TestDnsServer::TestDnsServer(std::map<std::string, std::string> ipv4_of)
    : ipv4_of_(std::move(ipv4_of)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        ADD_FAILURE() << "no name server on 127.0.0.1:53";
    thread_ = std::thread([this] { Serve(); });
}

TestDnsServer::~TestDnsServer() {
    // The flag is seen after at most one 50 ms poll, and the socket is closed only when the thread
    // can no longer use it.
    quit_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void TestDnsServer::Set(const std::string& name, const std::string& ipv4) {
    std::lock_guard lock(mutex_);
    ipv4_of_[name] = ipv4;
}

void TestDnsServer::Serve() {
    std::uint8_t query[512];
    while (!quit_) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        std::size_t end = 0;
        // Queries are still taken off the socket while silent, so they are dropped and not left
        // waiting.
        if (n < 12 || silent_) continue;
        const std::string name = QueryName(query, std::size_t(n), end);
        std::string ipv4;
        {
            // The address is copied out so that the lock is not held while the reply is built and
            // sent.
            std::lock_guard lock(mutex_);
            const auto known = ipv4_of_.find(name);
            if (name.empty() || known == ipv4_of_.end()) continue;
            ipv4 = known->second;
        }
        // The type sits in the first two of the four bytes before end. An empty address leaves 0,
        // which matches no answer below.
        const int type = ipv4.empty() ? 0 : query[end - 4] << 8 | query[end - 3];
        // Copying the query keeps its id, which the resolver matches replies by, and its question;
        // whatever followed the question is cut off.
        std::vector<std::uint8_t> reply(query, query + end);
        reply[2] = 0x81;                        // a response, recursion desired
        reply[3] = ipv4.empty() ? 0x83 : 0x80;  // recursion available; no such name, or no error
        reply[4] = 0, reply[5] = 1;             // one question
        reply[6] = 0, reply[7] = type == 1 ? 1 : 0;       // an answer for A only
        reply[8] = reply[9] = reply[10] = reply[11] = 0;  // no authority, no additional
        if (type == 1) {
            in_addr address{};
            ::inet_pton(AF_INET, ipv4.c_str(), &address);
            const auto* a = reinterpret_cast<const std::uint8_t*>(&address);
            // The name is a pointer to offset 12, the question's own, followed by type A, class
            // IN, 60 seconds to live and 4 address bytes. For "pi.local" the reply is 26 + 12 + 4
            // = 42 bytes.
            reply.insert(reply.end(), {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4});
            reply.insert(reply.end(), a, a + 4);
        }
        ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), from_size);
        ++answered_;
    }
}

}  // namespace np::test
