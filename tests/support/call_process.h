// Running build/bin/quorvel-call as a process with a script on its input.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

// Runs quorvel-call with XDG_DATA_HOME set to data_home and the extra
// environment variables, feeding it the script; answers its output lines.
// The exit status must be 0.
std::vector<std::string> run_call(const std::filesystem::path& data_home, const std::string& script,
                                  const std::vector<std::pair<std::string, std::string>>& env = {});

// The data folder quorvel-call uses under a data home.
inline std::filesystem::path app_folder(const std::filesystem::path& data_home) {
    return data_home / "com.pellimore.quorvel";
}

// The reply JSON of the output line that answers input line n ("n ok ..."
// or "n err ..."), with its status word; empty when there is none.
std::pair<std::string, std::string> reply_of(const std::vector<std::string>& lines, std::size_t n);

}  // namespace quorvel::testing

namespace quorvel::testing {

// quorvel-call as a live process driven line by line: send a command, read
// its reply, decide what to send next (polling a task run, for example).
class CallSession {
  public:
    CallSession(const std::filesystem::path& data_home,
                const std::vector<std::pair<std::string, std::string>>& env = {});
    ~CallSession();
    CallSession(const CallSession&) = delete;
    CallSession& operator=(const CallSession&) = delete;

    // Sends "NAME JSON" and answers {"ok"|"err", reply JSON}; event and
    // window lines read meanwhile are kept in other_lines().
    std::pair<std::string, std::string> call(const std::string& line);
    // Opens a "play" editor without connections and runs the SQL in it with
    // editor_query; the reply as call() answers it (or open_editor's failure).
    std::pair<std::string, std::string> play_query(const std::string& sql);
    const std::vector<std::string>& other_lines() const { return other_; }
    // The process's peak resident memory so far (VmHWM of /proc/PID/status),
    // in bytes; 0 when it cannot be read.
    std::size_t peak_resident_bytes() const;
    // Closes the input and waits for the process; answers its exit status.
    int finish();

  private:
    std::string read_line();

    pid_t pid_ = -1;
    int in_ = -1;   // its standard input
    int out_ = -1;  // its standard output
    std::size_t line_ = 0;
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no newline
    std::vector<std::string> other_;
};

}  // namespace quorvel::testing
