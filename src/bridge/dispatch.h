// The command bridge. dispatch() matches a command name exactly against the
// command table, decodes the arguments by key (pure work, on the caller's
// thread), and starts the body on the worker pool. A body that takes the
// state lock has its lock request queued right away, so lock-takers run one
// at a time in the order they were dispatched, and a waiting body holds no
// thread. Every accepted call is answered exactly once through its resolver.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/args.h"
#include "bridge/reply.h"
#include "corvane/app_state.h"
#include "platform/env.h"
#include "platform/shell.h"
#include "runtime/runtime.h"

namespace quorvel {

class CorvaneApp;

struct CommandContext {
    AppHandle app;
    std::shared_ptr<ManagedState> managed;
    // The Env of every body's application object; tests put a faulty one here.
    EnvHandle env = Env::default_env();

    // A fresh application object over the shell and the Env.
    CorvaneApp corvane() const;
};

// A body after its arguments decoded. `state` is the locked state for the
// commands that take the lock, else null.
using Body = std::function<Reply(const CommandContext& ctx, AppState* state)>;

struct Command {
    bool takes_lock = false;
    // Decodes the arguments; answers the body to run or the rejection text.
    std::function<TextResult<Body>(const Args& args)> prepare;
};

using CommandTable = std::map<std::string, Command, std::less<>>;

using Resolver = std::function<void(Reply)>;

class Dispatcher {
  public:
    Dispatcher(CommandContext ctx, CommandTable table, WorkerPool& pool)
        : ctx_(std::move(ctx)), table_(std::move(table)), pool_(pool) {}

    // False when the name is no command (nothing else happens); true when
    // the call was taken and will be answered through resolve.
    bool dispatch(std::string_view name, const Json& args, Resolver resolve);

    const CommandContext& context() const { return ctx_; }

  private:
    CommandContext ctx_;
    CommandTable table_;
    WorkerPool& pool_;
};

// The text the shell rejects an unknown command with.
std::string command_not_found_text(std::string_view name);

}  // namespace quorvel
