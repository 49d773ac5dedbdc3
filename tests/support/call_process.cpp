/*
 * Runs the quorvel-call binary for tests in two ways. run_call feeds it a whole script through a
 * shell and collects its output to the end, where reply_of then finds an answer by line number.
 * CallSession keeps the process alive behind two pipes: call() sends a line, then reads until the
 * reply with the matching number comes, setting other lines aside. Its line count must therefore
 * stay in step with the child's input. finish() ends the session, and the destructor kills the
 * process first if that has not happened.
 */
#include "support/call_process.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

#include "support/testing.h"

namespace quorvel::testing {

namespace {

// Inside single quotes a POSIX shell expands nothing. A quote in the text closes the string, adds
// an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace

std::vector<std::string> run_call(const std::filesystem::path& data_home, const std::string& script,
                                  const std::vector<std::pair<std::string, std::string>>& env) {
    std::filesystem::create_directories(data_home);
    // The process id keeps test processes that share a data_home apart; calls within one process
    // reuse the name, so they must not overlap there.
    const auto script_path = data_home / ("script-" + std::to_string(::getpid()) + ".txt");
    write_file(script_path, script);
    std::string cmd = "env XDG_DATA_HOME=" + shell_quote(data_home.string());
    // Quoted as one word, so a value may hold spaces. A later assignment wins, so a pair may
    // override XDG_DATA_HOME.
    for (const auto& [k, v] : env) cmd += " " + shell_quote(k + "=" + v);
    cmd += " " + shell_quote(QUORVEL_BINARY_DIR "/bin/quorvel-call") + " < " +
           shell_quote(script_path.string());
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) throw std::runtime_error("cannot start quorvel-call");
    std::vector<std::string> lines;
    std::string line;
    // An int, since a char could not tell EOF from a byte of 0xFF.
    for (int c; (c = std::fgetc(p)) != EOF;) {
        if (c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // Waits for the shell and yields a wait status, not an exit code: exit code 1 appears as 256
    // in the message below. The script is removed before the check, so a failing run leaves none
    // behind.
    const int status = ::pclose(p);
    std::filesystem::remove(script_path);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("quorvel-call failed with status " + std::to_string(status));
    }
    return lines;
}

std::pair<std::string, std::string> reply_of(const std::vector<std::string>& lines, std::size_t n) {
    // The space keeps n = 1 from matching a line that starts with "12 ".
    const std::string prefix = std::to_string(n) + " ";
    for (const auto& l : lines) {
        if (l.rfind(prefix, 0) != 0) continue;
        const auto rest = l.substr(prefix.size());
        // For n = 3, "3 ok {}" leaves "ok {}", which splits into "ok" and "{}". Without a second
        // space the whole rest is the status word and the JSON is empty.
        const auto space = rest.find(' ');
        return {rest.substr(0, space), space == std::string::npos ? "" : rest.substr(space + 1)};
    }
    return {};
}

}  // namespace quorvel::testing

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "util/json.h"

namespace quorvel::testing {

CallSession::CallSession(const std::filesystem::path& data_home,
                         const std::vector<std::pair<std::string, std::string>>& env) {
    std::filesystem::create_directories(data_home);
    // Close-on-exec, so that a session started later does not hold this
    // one's input open: its process sees the end of its input at finish().
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // In the child, the dup2 copies on descriptors 0 and 1 lack close-on-exec and survive exec,
    // while the original pipe ends close. If exec fails, _exit skips the exit handlers and stdio
    // buffers copied from the parent.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::close(to_child[1]);
        ::close(from_child[0]);
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        const char* exe = QUORVEL_BINARY_DIR "/bin/quorvel-call";
        ::execl(exe, exe, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The child's ends are closed here by now; a write end of its output kept in this process
    // would stop read_line() from ever seeing the end.
    in_ = to_child[1];
    out_ = from_child[0];
}

CallSession::~CallSession() {
    // finish() resets pid_, so a session already finished is not killed again.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        finish();
    }
}

std::string CallSession::read_line() {
    for (;;) {
        // Only the bytes read since the last look are searched: a reply of
        // many megabytes arrives in many reads.
        if (auto nl = buffer_.find('\n', scanned_); nl != std::string::npos) {
            // Bytes after the newline stay in buffer_ for the next call; they are unsearched,
            // hence the reset of scanned_.
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            scanned_ = 0;
            return line;
        }
        scanned_ = buffer_.size();
        char chunk[65536];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) throw std::runtime_error("quorvel-call ended early");
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

// The line must hold no newline, or the child would count two inputs where line_ counts one.
std::pair<std::string, std::string> CallSession::call(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("cannot write to quorvel-call");
    }
    const std::string prefix = std::to_string(++line_) + " ";
    for (;;) {
        std::string reply = read_line();
        if (reply.rfind(prefix, 0) != 0) {
            other_.push_back(std::move(reply));
            continue;
        }
        const auto rest = reply.substr(prefix.size());
        const auto space = rest.find(' ');
        return {rest.substr(0, space), space == std::string::npos ? "" : rest.substr(space + 1)};
    }
}

std::pair<std::string, std::string> CallSession::play_query(const std::string& sql) {
    auto editor = call(R"(open_editor {"editor_type":"play","connections":[],"sql_query":""})");
    if (editor.first != "ok") return editor;
    // The editor id goes in as the JSON it arrived as, while the SQL needs quoting and escaping.
    return call("editor_query {\"editor_id\":" + editor.second +
                ",\"sql_query\":" + util::dump_compact(Json(sql)) + "}");
}

std::size_t CallSession::peak_resident_bytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The field is in kB: "VmHWM: 2048 kB" gives 2097152. stoull skips the blanks and stops at
        // the unit.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// The input closes before the wait, because the child may be waiting for its end. The result is
// the raw wait status, 9 after SIGKILL; a second call does nothing and answers 0.
int CallSession::finish() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    return status;
}

}  // namespace quorvel::testing
