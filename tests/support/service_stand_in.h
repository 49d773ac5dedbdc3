// The local stand-in of the maker's service (tools/service/service.py) as a
// child process of a test: started on a free loopback port, stopped with the
// object. Python starts slowly, so a test suite usually starts one in
// SetUpTestSuite and calls reset() between tests.
//
// What the stand-in saw is read from its request log, and canned answers are
// written to its answers file; neither goes over HTTP, so both work whatever
// the client under test does. Fault modes are path prefixes (see
// tools/service/README.md): url("_fault/gzip/desktop/latest").
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "support/testing.h"
#include "util/json.h"

namespace quorvel::testing {

// A test certificate authority and a server certificate signed by it for
// 127.0.0.1 and localhost, made with the openssl command line.
struct TestCertificates {
    std::filesystem::path ca_file;
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
};
TestCertificates make_test_certificates(const std::filesystem::path& dir);

struct ServiceOptions {
    std::filesystem::path extensions_dir;  // empty: an empty catalogue
    std::optional<TestCertificates> tls;   // serve HTTPS with these
    std::vector<std::string> extra_args;   // e.g. {"--latest-version", "0.3.0"}
};

// One request as the stand-in recorded it.
struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // without "/", the fault prefix and the query
    std::string query;   // the raw query text
    std::vector<std::string> faults;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;                                          // the exact bytes

    // The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

class ServiceStandIn {
  public:
    // Throws std::runtime_error when the stand-in does not start.
    explicit ServiceStandIn(ServiceOptions options = {});
    ~ServiceStandIn();
    ServiceStandIn(const ServiceStandIn&) = delete;
    ServiceStandIn& operator=(const ServiceStandIn&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>/" (https with certificates).
    std::string base_url() const;
    std::string url(std::string_view path) const { return base_url() + std::string(path); }

    // Every request since the last reset, in arrival order.
    std::vector<RecordedRequest> requests() const;

    // Answers `path` (no leading "/") with this status and raw body, in place
    // of the stand-in's own answer, until reset().
    void answer(const std::string& path, int status, const std::string& body,
                const std::vector<std::pair<std::string, std::string>>& headers = {});

    // Forgets the recorded requests and the canned answers.
    void reset();

  private:
    void write_answers() const;

    TempDir work_;
    std::filesystem::path log_file_;
    std::filesystem::path answers_file_;
    bool tls_ = false;
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    std::uint16_t port_ = 0;
    std::map<std::string, Json> answers_;
};

// Sets an environment variable for one scope (unset when value is nullopt)
// and restores the earlier value afterwards.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// Keeps proxies from the environment away from loopback addresses, as every
// test that talks to the stand-in must.
void bypass_proxy_for_loopback();

// A loopback port on which nothing listens (taken and released at once).
std::uint16_t unused_loopback_port();

}  // namespace quorvel::testing
