#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace np::test {

// Runs the test that calls it again, in a child process with a network and mount namespace of
// its own: its loopback is up and its /etc/resolv.conf names 127.0.0.1, where the test starts a
// TestDnsServer. Returns true in that child, where the test goes on; in the calling process it
// waits for the child, fails the test when the child failed, and returns false. Skips the test
// where namespaces cannot be made (not root, no unshare or ip).
bool InDnsNamespace();

// A name server on 127.0.0.1:53 (inside InDnsNamespace) that answers A queries for the names
// it is given, an empty answer to other queries for them, "no such name" for a name given no
// address, and nothing at all to other names; after GoSilent it answers nothing.
class TestDnsServer {
  public:
    explicit TestDnsServer(std::map<std::string, std::string> ipv4_of);
    // From now on `name` has `ipv4` ("" for no such name).
    void Set(const std::string& name, const std::string& ipv4);
    ~TestDnsServer();
    TestDnsServer(const TestDnsServer&) = delete;
    TestDnsServer& operator=(const TestDnsServer&) = delete;

    void GoSilent() { silent_ = true; }
    // Queries answered so far.
    int Answered() const { return answered_; }

  private:
    void Serve();

    std::mutex mutex_;
    std::map<std::string, std::string> ipv4_of_;
    int fd_ = -1;
    std::atomic<bool> silent_{false}, quit_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace np::test
