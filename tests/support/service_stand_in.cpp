/*
 * Runs a Python HTTP service as a child process of a test and exchanges data with it through pipes
 * and two files. The constructor creates an empty request log and an answers file, spawns the
 * script with their paths, and blocks until the child prints its port. After that, answer() and
 * reset() rewrite the answers file from the answers_ map, and requests() parses whatever the log
 * holds at that moment. The destructor stops and reaps the child before the temporary folder is
 * removed. The free functions around it make certificates, adjust environment variables and pick
 * ports.
 */
#include "support/service_stand_in.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel::testing {

namespace {

const std::filesystem::path kScript =
    std::filesystem::path(QUORVEL_SOURCE_DIR) / "tools" / "service" / "service.py";

// QUORVEL_PYTHON when set; else Debian's own interpreter, which starts in a
// fraction of the time a version-manager shim found first on PATH takes;
// else whatever python3 PATH finds.
std::string python_command() {
    // An empty QUORVEL_PYTHON counts as unset.
    if (const char* env = std::getenv("QUORVEL_PYTHON"); env != nullptr && *env != '\0') return env;
    if (access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
    return "python3";
}

// The result points into the strings of args, so args must outlive it and must not be changed or
// resized until the spawn call has returned. The closing null pointer is how the spawn call finds
// the end of the list.
std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs a program to its end, output discarded; throws when it fails.
void run_quietly(std::vector<std::string> args) {
    // File actions run in the child only, so the test's own stdout and stderr are untouched.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto argv = argv_of(args);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    // A signal can interrupt the wait. Without the retry, status would still be 0, which reads as
    // a clean exit, and the caller would go on while the program was running.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The message names args[1], so callers must pass at least one argument after the program
    // name.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " failed: " + args[1]);
    }
}

std::string base64_decode(const std::string& text) {
    if (text.empty()) return {};
    std::string out(text.size() / 4 * 3 + 3, '\0');
    // EVP_DecodeBlock writes three bytes for every four characters and counts padding as zero
    // bytes, so one byte is taken off for each trailing "=". For "TQ==" it returns 3, the two "="
    // bring the size to 1, and the result is "M".
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) throw std::runtime_error("bad base64 in the request log");
    std::size_t size = static_cast<std::size_t>(n);
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) --size;
    out.resize(size);
    return out;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter because tolower is undefined for negative values, which a plain char
        // can hold.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Makes a self-signed authority, then a server key with a signing request, then the server
// certificate. The order is fixed, because the last step reads the authority's files, the request
// and the extension file. The folder must exist already, since nothing here creates it.
TestCertificates make_test_certificates(const std::filesystem::path& dir) {
    TestCertificates c{dir / "test-ca.pem", dir / "server.pem", dir / "server.key"};
    const auto ca_key = (dir / "test-ca.key").string();
    const auto csr = (dir / "server.csr").string();
    const auto ext = (dir / "server.ext").string();
    write_file(ext,
               "basicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // Elliptic-curve keys: made in an instant, unlike RSA.
    run_quietly({"openssl",
                 "req",
                 "-x509",
                 "-newkey",
                 "ec",
                 "-pkeyopt",
                 "ec_paramgen_curve:prime256v1",
                 "-nodes",
                 "-keyout",
                 ca_key,
                 "-out",
                 c.ca_file.string(),
                 "-days",
                 "2",
                 "-subj",
                 "/CN=Quorvel Test Authority",
                 "-addext",
                 "basicConstraints=critical,CA:TRUE",
                 "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"});
    // With -nodes the key is written unencrypted, so openssl does not stop to ask for a
    // passphrase.
    run_quietly({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", c.key_file.string(), "-out", csr, "-subj", "/CN=127.0.0.1"});
    // Signing a request this way takes the certificate's extensions from -extfile; those in a
    // request are not copied by default.
    run_quietly({"openssl", "x509", "-req", "-in", csr, "-CA", c.ca_file.string(), "-CAkey", ca_key,
                 "-CAcreateserial", "-out", c.cert_file.string(), "-days", "2", "-extfile", ext});
    return c;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (same_name(n, name)) return v;
    }
    return std::nullopt;
}

// Both paths are built from work_, which works because the class declares work_ before them and
// members are initialised in declaration order.
ServiceStandIn::ServiceStandIn(ServiceOptions options)
    : log_file_(work_.path() / "requests.jsonl"), answers_file_(work_.path() / "answers.json") {
    // Both files are in place before the child starts, so it is never handed a path that does not
    // exist yet.
    write_file(log_file_, "");
    write_answers();
    tls_ = options.tls.has_value();

    std::vector<std::string> args = {python_command(),   kScript.string(), "--request-log",
                                     log_file_.string(), "--answers",      answers_file_.string(),
                                     "--watch-stdin"};
    if (!options.extensions_dir.empty()) {
        args.insert(args.end(), {"--extensions", options.extensions_dir.string()});
    }
    if (options.tls) {
        args.insert(args.end(), {"--tls-cert", options.tls->cert_file.string(), "--tls-key",
                                 options.tls->key_file.string()});
    }
    args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());

    int in_pipe[2];
    int out_pipe[2];
    // O_CLOEXEC closes the original descriptors when a program is started, while the copies made
    // by dup2 below stay open as the child's 0 and 1. Without it the child would inherit the write
    // end of its own stdin and could never see end of file there.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    auto argv = argv_of(args);
    const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. If it kept out_pipe[1], a child that died early would not
    // produce end of file, and the loop below would sit out its whole deadline.
    close(in_pipe[0]);
    close(out_pipe[1]);
    // Nothing is written to this end. Holding it open keeps the child's stdin open, and the child
    // sees end of file when the destructor closes it or when the test process dies.
    stdin_fd_ = in_pipe[1];
    if (rc != 0) {
        pid_ = -1;
        close(out_pipe[0]);
        throw std::runtime_error("cannot start python3 for the service stand-in");
    }

    // The first line is "PORT <n>".
    std::string line;
    // One deadline covers all the reads, so output that arrives in pieces does not extend the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{out_pipe[0], POLLIN, 0};
        // The test for left <= 0 has to come first, because poll takes a negative timeout as "wait
        // for ever".
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[256];
        // One read may return only part of the line, hence the loop. Zero means that the child has
        // closed its stdout, usually by exiting.
        const ssize_t n = read(out_pipe[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    close(out_pipe[0]);
    // The destructor does not run for an object whose constructor throws, so the child is stopped
    // and reaped here.
    if (!line.starts_with("PORT ") || line.find('\n') == std::string::npos) {
        close(stdin_fd_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the service stand-in did not report its port: " + line);
    }
    // Skips the five characters of "PORT "; stoi then stops at the newline, so "PORT 40123\n"
    // gives 40123.
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

// Waiting for the child matters twice: it leaves no zombie, and the child is gone before work_,
// destroyed after this body, deletes the files it uses.
ServiceStandIn::~ServiceStandIn() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string ServiceStandIn::base_url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

// Reads the whole log afresh on each call, one JSON object to a line, so the result is a snapshot
// that later requests do not change.
std::vector<RecordedRequest> ServiceStandIn::requests() const {
    std::vector<RecordedRequest> out;
    std::istringstream lines(read_file(log_file_));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        auto j = util::parse_json(line);
        if (!j) throw std::runtime_error("unreadable request log line: " + line);
        RecordedRequest r;
        r.method = (*j)["method"].get<std::string>();
        r.target = (*j)["target"].get<std::string>();
        r.path = (*j)["path"].get<std::string>();
        r.query = (*j)["query"].get<std::string>();
        for (const auto& f : (*j)["faults"]) r.faults.push_back(f.get<std::string>());
        // Headers are logged as [name, value] pairs, which keeps their order and any repeated
        // names; a JSON object would lose both.
        for (const auto& h : (*j)["headers"]) {
            r.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
        }
        // The body is base64 in the log because a JSON string cannot carry arbitrary bytes.
        r.body = base64_decode((*j)["body_base64"].get<std::string>());
        out.push_back(std::move(r));
    }
    return out;
}

// A second call for the same path replaces the first answer. Headers go into a JSON object, so of
// two with the same name the later value is kept. The file is already in place when this returns.
void ServiceStandIn::answer(const std::string& path, int status, const std::string& body,
                            const std::vector<std::pair<std::string, std::string>>& headers) {
    Json a = Json::object();
    a["status"] = status;
    a["body"] = body;
    a["headers"] = Json::object();
    for (const auto& [n, v] : headers) a["headers"][n] = v;
    answers_[path] = std::move(a);
    write_answers();
}

void ServiceStandIn::reset() {
    // The map has to be emptied first, since write_answers() builds the file from it.
    answers_.clear();
    write_answers();
    write_file(log_file_, "");
}

void ServiceStandIn::write_answers() const {
    Json all = Json::object();
    for (const auto& [path, a] : answers_) all[path] = a;
    // Replaced whole, so the stand-in never reads half a file.
    const auto tmp = answers_file_.string() + ".tmp";
    write_file(tmp, all.dump());
    // The temporary file lies in the same folder, hence on the same file system, where rename
    // swaps the name in a single step.
    std::filesystem::rename(tmp, answers_file_);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The old value is copied at once, because setenv may invalidate the pointer from getenv. An
    // empty old_ means the variable was unset, which is kept apart from a variable set to an empty
    // text.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

// Scopes on the same name must end in reverse order, or an outer value comes back too late. The
// environment belongs to the whole process, so no other thread should be reading it meanwhile.
ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

void bypass_proxy_for_loopback() {
    for (const char* name : {"NO_PROXY", "no_proxy"}) {
        std::string list = "127.0.0.1,localhost";
        if (const char* old = std::getenv(name); old != nullptr && *old != '\0') {
            list = std::string(old) + "," + list;
        }
        setenv(name, list.c_str(), 1);
    }
}

std::uint16_t unused_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then reads back which one it was, in
    // network byte order.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("cannot find a free port");
    }
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace quorvel::testing
