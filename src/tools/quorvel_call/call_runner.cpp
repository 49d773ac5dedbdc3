/*
 * Turns numbered input lines into dispatched commands and writes each outcome under the number of
 * its line. The set pending_, guarded by m_, links the two sides: handle() adds a number before
 * dispatching, the reply callback removes it, and the wait methods sleep on cv_ until it is gone.
 */
#include "tools/quorvel_call/call_runner.h"

namespace quorvel {

namespace {

std::string trim(const std::string& s) {
    // Dropping "\r" lets input with CRLF line ends work.
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

void CallRunner::handle(std::size_t number, const std::string& raw) {
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#') return;
    if (line == "wait") {
        wait_all();
        return;
    }
    bool wait = true;
    if (line[0] == '&') {
        wait = false;
        // "&name" and "& name" come out the same; a lone "&" leaves an empty name, refused below.
        line = trim(line.substr(1));
    }
    const auto space = line.find_first_of(" \t");
    const std::string name = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : trim(line.substr(space));
    Json args = Json::object();
    if (!rest.empty()) {
        auto parsed = util::parse_json(rest);
        if (!parsed) {
            // The text itself is not repeated: it may hold a password.
            write_(std::to_string(number) + " bad arguments are not JSON", {});
            return;
        }
        args = std::move(*parsed);
    }
    if (name.empty()) {
        write_(std::to_string(number) + " bad no command name", {});
        return;
    }
    {
        // Must precede dispatch: a reply arriving first would erase nothing, and the number added
        // later would block wait_all() for good.
        std::lock_guard<std::mutex> lk(m_);
        pending_.insert(number);
    }
    const bool taken = dispatcher_.dispatch(name, args, [this, number](Reply reply) {
        const std::string head = std::to_string(number) + (reply.ok ? " ok " : " err ");
        // A reply written as text (a large result) goes out as it is.
        if (reply.text) {
            write_(head, *reply.text);
        } else {
            write_(head, util::dump_compact(reply.value));
        }
        // Erased only after the write, so a woken waiter finds the reply already written.
        std::lock_guard<std::mutex> lk(m_);
        pending_.erase(number);
        cv_.notify_all();
    });
    if (!taken) {
        write_(std::to_string(number) + " err ",
               util::dump_compact(Json(command_not_found_text(name))));
        std::lock_guard<std::mutex> lk(m_);
        pending_.erase(number);
    }
    if (wait) wait_for(number);
}

void CallRunner::wait_for(std::size_t number) {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return pending_.count(number) == 0; });
}

void CallRunner::wait_all() {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return pending_.empty(); });
}

void CallRunner::run(std::istream& in) {
    std::string line;
    // Blank and comment lines are counted too, so numbers match the input's lines.
    for (std::size_t number = 1; std::getline(in, line); ++number) handle(number, line);
    wait_all();
}

}  // namespace quorvel
