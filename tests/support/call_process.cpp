#include "support/call_process.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

#include "support/testing.h"

namespace quorvel::testing {

namespace {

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
    const auto script_path = data_home / ("script-" + std::to_string(::getpid()) + ".txt");
    write_file(script_path, script);
    std::string cmd = "env XDG_DATA_HOME=" + shell_quote(data_home.string());
    for (const auto& [k, v] : env) cmd += " " + shell_quote(k + "=" + v);
    cmd += " " + shell_quote(QUORVEL_BINARY_DIR "/bin/quorvel-call") + " < " +
           shell_quote(script_path.string());
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) throw std::runtime_error("cannot start quorvel-call");
    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = std::fgetc(p)) != EOF;) {
        if (c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    const int status = ::pclose(p);
    std::filesystem::remove(script_path);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("quorvel-call failed with status " + std::to_string(status));
    }
    return lines;
}

std::pair<std::string, std::string> reply_of(const std::vector<std::string>& lines, std::size_t n) {
    const std::string prefix = std::to_string(n) + " ";
    for (const auto& l : lines) {
        if (l.rfind(prefix, 0) != 0) continue;
        const auto rest = l.substr(prefix.size());
        const auto space = rest.find(' ');
        return {rest.substr(0, space), space == std::string::npos ? "" : rest.substr(space + 1)};
    }
    return {};
}

}  // namespace quorvel::testing
