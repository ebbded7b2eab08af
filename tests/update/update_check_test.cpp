// Tests: the update check.

#include "update/update_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "version/version.h"

namespace lorvex {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Every request of these tests goes to 127.0.0.1. Anything else would be sent
// to a proxy on a closed local port and fail at once, so a fault that asks a
// built-in address never leaves the machine.
class LocalOnly : public ::testing::Environment {
 public:
  void SetUp() override {
    // libcurl reads http_proxy in lower case alone, while the other names count in both spellings.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      setenv(name, "http://127.0.0.1:9", 1);
    }
    // Without this exemption the requests to LocalServer would go to the closed proxy port too.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
  }
};
// The initialiser registers the environment before main runs, so SetUp comes ahead of the first
// test. GoogleTest owns the object and deletes it.
const auto* const kLocalOnly = ::testing::AddGlobalTestEnvironment(new LocalOnly);

// A single-threaded HTTP server on 127.0.0.1 with canned replies per path. It
// stops with the object, and at the latest after a fixed lifetime.
class LocalServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string headers;  // extra header lines, "$BASE" stands for http://127.0.0.1:PORT
    bool stall = false;   // read the request and never answer
  };

  explicit LocalServer(std::map<std::string, Reply> routes) : routes_(std::move(routes)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    // getsockname below reads back which one it was.
    addr.sin_port = 0;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0) {
      throw std::runtime_error("test server cannot listen");
    }
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last because serve() uses fd_, port_ and routes_, which are not changed
    // again until it has been joined.
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends the polling within about 50 ms, join waits for that, and then
  // the socket is closed. Closing it earlier could leave the thread polling a descriptor number
  // already reused elsewhere.
  ~LocalServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base() + path; }
  // Returns a copy taken under the lock, since the server thread may still be appending.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  static constexpr auto kLifetime = std::chrono::seconds(30);

  // Polls in slices of 50 ms so that stop_ and the deadline are noticed while nothing arrives.
  // True can also mean that the peer hung up, so callers must handle a recv result of 0.
  bool wait_readable(int fd, Clock::time_point deadline) const {
    while (!stop_ && Clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }

  void serve() {
    const Clock::time_point end = Clock::now() + kLifetime;
    while (wait_readable(fd_, end)) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      // One client gets at most 10 seconds, and never more than what is left of the server's
      // lifetime, so a silent connection cannot block the thread for good.
      handle(client, std::min(end, Clock::now() + std::chrono::seconds(10)));
      close(client);
    }
  }

  void handle(int client, Clock::time_point deadline) {
    std::string request;
    char buf[4096];
    // A request may arrive in several pieces; the blank line marks the end of its headers. A body
    // is not waited for, which is enough for GET.
    while (request.find("\r\n\r\n") == std::string::npos && wait_readable(client, deadline)) {
      ssize_t n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The request is recorded before the answer goes out, so a client that has its answer can
      // count on finding the request in requests().
      requests_.push_back(request);
    }
    std::size_t sp = request.find(' ');
    // Takes the text between the first two spaces. In "GET /m0 HTTP/1.1" they are at 3 and 7, so
    // substr(4, 3) gives "/m0".
    std::string path = sp == std::string::npos ? "" : request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
    auto it = routes_.find(path);
    Reply reply = it == routes_.end() ? Reply{404, "not here", "", false} : it->second;
    if (reply.stall) {
      // Hold the connection until the client gives up.
      while (wait_readable(client, deadline)) {
        if (recv(client, buf, sizeof buf, 0) <= 0) return;
      }
      return;
    }
    std::string headers = reply.headers;
    // The routes are written before the port is known, so $BASE is filled in here. The loop ends
    // because base() does not itself contain "$BASE".
    for (std::size_t at; (at = headers.find("$BASE")) != std::string::npos;) headers.replace(at, 5, base());
    // Extra headers must bring their own line ends, as the blank line that closes the header block
    // follows them directly.
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Length: " +
                      std::to_string(reply.body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" + reply.body;
    // MSG_NOSIGNAL keeps a client that has already hung up from ending the test process with
    // SIGPIPE.
    send(client, out.data(), out.size(), MSG_NOSIGNAL);
  }

  std::map<std::string, Reply> routes_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// ordered_json keeps insertion order, so comparing this list checks the order of the keys as well
// as their presence.
std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(SemverTuple, LeadingNumericParts) {
  struct Case {
    std::string v;
    std::vector<uint64_t> want;
  };
  // Reading stops at the first part that is not a number, and {0} stands for nothing read: "rc"
  // hides the 1 after it, and "V1.2" gives {0}. A plus sign separates like a dot, outer blanks are
  // dropped, and a part beyond 64 bits is capped at UINT64_MAX instead of wrapping.
  const std::vector<Case> cases = {
      {"2.0.3-rc.1", {2, 0, 3}}, {"1.0", {1, 0}},       {"1..2", {1}},       {"V1.2", {0}},
      {"", {0}},                 {" 1.2+7 \n", {1, 2, 7}}, {"1.x.3", {1}},   {"-1", {0}},
      {"99999999999999999999999.1", {UINT64_MAX, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(semver_tuple(c.v), c.want) << c.v;
  // A manifest may hold the version as a JSON number, which is read like its text: 1.5 becomes {1,
  // 5}. Null counts as no version.
  EXPECT_EQ(semver_tuple(Json(2)), (std::vector<uint64_t>{2}));
  EXPECT_EQ(semver_tuple(Json(1.5)), (std::vector<uint64_t>{1, 5}));
  EXPECT_EQ(semver_tuple(Json()), (std::vector<uint64_t>{0}));
}

TEST(SemverGt, ComparesPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // Parts compare as numbers, so 10 beats 9. When one version is the beginning of the other the
  // longer is newer, which puts 1.0.0 above 1.0. A suffix such as -beta does not count, and "V2.0"
  // reads as {0}.
  const Case cases[] = {
      {"1.0.10", "1.0.9", true}, {"1.0.0", "1.0", true},  {"1.0", "1.0.0", false},
      {"1.0.7-beta", "1.0.7", false}, {"1.1", "1.0.7", true}, {"V2.0", "1.0.7", false},
      {"1.0.7", "1.0.7", false},
  };
  for (const Case& c : cases) EXPECT_EQ(semver_gt(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(CandidateUrls, ExplicitAddressReplacesBuiltInOnes) {
  // An assertion that stops the test, because the elements are indexed below.
  ASSERT_EQ(kUpdateCheckUrls.size(), 2u);
  for (const std::string& u : kUpdateCheckUrls) {
    EXPECT_EQ(u.rfind("https://", 0), 0u) << u;
    // 29 is the length of the expected ending, so this compares the tail of the address.
    EXPECT_EQ(u.substr(u.size() - 29), "/lorvex-converter/latest.json") << u;
  }
  EXPECT_NE(kUpdateCheckUrls[0], kUpdateCheckUrls[1]);
  EXPECT_EQ(kUpdateCheckUrl, kUpdateCheckUrls[0]);
  EXPECT_EQ(candidate_update_urls("http://127.0.0.1:1/x"), std::vector<std::string>{"http://127.0.0.1:1/x"});
  EXPECT_EQ(candidate_update_urls(), kUpdateCheckUrls);
  // An empty address counts as none given.
  EXPECT_EQ(candidate_update_urls(""), kUpdateCheckUrls);
}

TEST(CheckUpdate, ReadsTheManifest) {
  struct Case {
    std::string body;
    bool ok;
    std::string latest, url, notes;
    bool has_update;
  };
  // A version of 0 and an empty url count as absent, so latest and download step in, as changelog
  // does for missing notes. Text is trimmed and an invalid UTF-8 byte becomes U+FFFD. A url or
  // notes of the wrong type fails the whole check, while unknown keys are ignored. An object
  // without a version is a success with no update.
  const std::vector<Case> cases = {
      {R"({"version":"1.0.7"})", true, "1.0.7", "", "", false},
      {R"({"latest":"1.1"})", true, "1.1", "", "", true},
      {R"({"version":2})", true, "2", "", "", true},
      {R"({"version":"V2.0"})", true, "V2.0", "", "", false},
      {R"({})", true, "", "", "", false},
      {R"({"version":0,"latest":" 1.2.0 ","url":"","download":" https://x.test/d ","changelog":" fixes "})", true,
       "1.2.0", "https://x.test/d", "fixes", true},
      {R"({"version":"9","url":"HTTP://x.test/d","notes":"n","other":[1]})", true, "9", "HTTP://x.test/d", "n", true},
      // Download addresses that are not web addresses are dropped.
      {R"({"version":"9","url":"file:///etc/passwd"})", true, "9", "", "", true},
      {R"j({"version":"9","url":"javascript:alert(1)"})j", true, "9", "", "", true},
      {"{\"notes\":\"a\xff\"}", true, "", "", "a\xEF\xBF\xBD", false},
      {R"([1,2])", false, "", "", "", false},
      {R"({"version":"9","url":5})", false, "", "", "", false},
      {R"({"notes":["a"]})", false, "", "", "", false},
      {"not json", false, "", "", "", false},
  };
  std::map<std::string, LocalServer::Reply> routes;
  // Each case gets a path of its own, /m0, /m1 and so on, so one server can serve the whole table.
  for (std::size_t i = 0; i < cases.size(); ++i) routes["/m" + std::to_string(i)] = {200, cases[i].body, "", false};
  LocalServer server(routes);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::string url = server.url("/m" + std::to_string(i));
    UpdateStatus s = check_update(url, 5);
    SCOPED_TRACE(c.body);
    EXPECT_EQ(s.ok, c.ok) << s.error;
    EXPECT_EQ(s.current, "1.0.7");
    EXPECT_EQ(s.hasUpdate, c.has_update);
    if (c.ok) {
      EXPECT_EQ(s.latest, c.latest);
      EXPECT_EQ(s.url, c.url);
      EXPECT_EQ(s.notes, c.notes);
      EXPECT_EQ(s.source, url);
    } else {
      EXPECT_FALSE(s.error.empty());
    }
  }
  std::vector<std::string> seen = server.requests();
  // One request per case shows that a manifest that cannot be used is not asked for again.
  ASSERT_EQ(seen.size(), cases.size());
  // The line breaks on both sides make this match the complete header line, not a part of a longer
  // value.
  EXPECT_NE(seen[0].find("\r\nUser-Agent: lorvex-converter/1.0.7\r\n"), std::string::npos) << seen[0];
}

TEST(CheckUpdate, FallsBackAfterAnErrorStatus) {
  // The error answer carries a manifest of its own, which must not count.
  LocalServer server({{"/gone", {404, R"({"version":"9"})", "", false}},
                      {"/ok", {200, R"({"version":"1.0.8","notes":"x"})", "", false}}});
  UpdateStatus s = check_update_urls({server.url("/gone"), server.url("/ok")}, 5);
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.source, server.url("/ok"));
  EXPECT_TRUE(s.hasUpdate);
  // Both addresses were asked, so the success did not come from skipping the first.
  EXPECT_EQ(server.requests().size(), 2u);
  Json j = to_json(s);
  EXPECT_EQ(keys(j), (std::vector<std::string>{"ok", "current", "latest", "hasUpdate", "url", "notes", "source"}));
  EXPECT_EQ(j["latest"], "1.0.8");
}

TEST(CheckUpdate, ExplicitAddressIsTheOnlyOneAsked) {
  LocalServer server({{"/gone", {404, R"({"version":"9"})", "", false}}});
  UpdateStatus s = check_update(server.url("/gone"), 5);
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.error.find("404"), std::string::npos) << s.error;
  EXPECT_EQ(server.requests().size(), 1u);
  Json j = to_json(s);
  // The failure form has error in place of latest, url, notes and source.
  EXPECT_EQ(keys(j), (std::vector<std::string>{"ok", "current", "hasUpdate", "error"}));
  EXPECT_EQ(j["hasUpdate"], false);
}

TEST(CheckUpdate, FollowsRedirectsToWebAddressesOnly) {
  LocalServer server({
      {"/moved", {302, "", "Location: $BASE/ok\r\n", false}},
      {"/ok", {200, R"({"version":"1.0.7"})", "", false}},
      {"/to-file", {302, "", "Location: file:///etc/hostname\r\n", false}},
  });
  UpdateStatus s = check_update(server.url("/moved"), 5);
  ASSERT_TRUE(s.ok) << s.error;
  // The source is the address that was asked, not the one the redirect led to.
  EXPECT_EQ(s.source, server.url("/moved"));
  EXPECT_EQ(s.latest, "1.0.7");
  EXPECT_FALSE(check_update(server.url("/to-file"), 5).ok);
}

TEST(CheckUpdate, TimeOutAndRefusalEndInTheFailureForm) {
  std::string refused;
  {
    // The server is destroyed at the end of this block, which leaves a port with no listener that
    // refuses connections at once.
    LocalServer closed({});
    refused = closed.url("/x");
  }
  LocalServer server({{"/stall", {200, "", "", true}}});
  auto start = Clock::now();
  // The time-out of 1 second applies to the stalled address; the refused one then fails without
  // waiting.
  UpdateStatus s = check_update_urls({server.url("/stall"), refused}, 1);
  auto waited = Clock::now() - start;
  EXPECT_FALSE(s.ok);
  EXPECT_FALSE(s.error.empty());
  // The description is that of the last address, the refused one.
  UpdateStatus stalled = check_update(server.url("/stall"), 1);
  EXPECT_FALSE(stalled.ok);
  EXPECT_NE(stalled.error, s.error);
  // A stalled answer is given up after the time-out, not after libcurl's
  // defaults of minutes.
  EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST(CheckUpdate, NoCandidateGivesAnEmptyDescription) {
  UpdateStatus s = check_update_urls({}, 1);
  EXPECT_FALSE(s.ok);
  // With no address tried there is no failure to describe, so the text is empty although ok is
  // false.
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.current, kVersion);
}

}  // namespace
}  // namespace lorvex
