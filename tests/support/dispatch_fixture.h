// A dispatcher over the real command table, a fake shell and a temporary
// data folder, with a synchronous call for tests. The bodies' application
// objects use the given Env (the real one unless a test brings another).
#pragma once

#include <future>
#include <memory>

#include "commands/commands.h"
#include "corvane/corvane_app.h"
#include "startup/startup.h"
#include "support/fake_shell.h"
#include "support/testing.h"

namespace quorvel::testing {

class DispatchFixture {
  public:
    // Without a data folder, the shell answers none (as when the home
    // folder cannot be found).
    explicit DispatchFixture(CommandTable extra = {}, EnvHandle env = Env::default_env(),
                             bool with_data_folder = true)
        : shell(fake_shell(with_data_folder ? std::optional(dir.path()) : std::nullopt)),
          pool(8),
          managed(std::make_shared<ManagedState>(
              AppState{}, [this](std::function<void()> job) { pool.post(std::move(job)); })) {
        auto table = commands::make_command_table();
        for (auto& [name, command] : extra) table[name] = std::move(command);
        dispatcher = std::make_unique<Dispatcher>(CommandContext{shell, managed, std::move(env)},
                                                  std::move(table), pool);
    }
    // Builds the state as start-up does (creating the data folders).
    void start() { managed->state = setup_app_state(shell); }

    // Dispatches and waits; nullopt when the command is unknown.
    std::optional<Reply> call(std::string_view name, const Json& args = Json::object()) {
        auto promise = std::make_shared<std::promise<Reply>>();
        auto future = promise->get_future();
        if (!dispatcher->dispatch(name, args,
                                  [promise](Reply r) { promise->set_value(std::move(r)); })) {
            return std::nullopt;
        }
        return future.get();
    }
    Json ok(std::string_view name, const Json& args = Json::object()) {
        auto r = call(name, args);
        if (!r || !r->ok) {
            throw std::runtime_error(
                std::string(name) + " failed: " + (r ? util::dump_compact(r->value) : "not found"));
        }
        return json_of(*r);
    }
    // The reply's value, whichever form it was written in.
    static Json json_of(const Reply& r) {
        if (!r.text) return r.value;
        return util::parse_json(*r.text).value_or(Json());
    }

    TempDir dir;
    std::shared_ptr<FakeShell> shell;
    WorkerPool pool;
    std::shared_ptr<ManagedState> managed;
    std::unique_ptr<Dispatcher> dispatcher;
};

}  // namespace quorvel::testing
