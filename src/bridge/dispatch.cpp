/*
 * Decodes a call's arguments into a body, then runs it on the pool or under the state lock. Bad
 * arguments are answered on the caller's thread before dispatch() returns; otherwise the job runs
 * the body, settles the reply and resolves it, in that order.
 */
#include "bridge/dispatch.h"

#include <exception>

#include "corvane/corvane_app.h"
#include "util/clip.h"

namespace quorvel {

CorvaneApp CommandContext::corvane() const {
    return CorvaneApp(app, env);
}

std::string command_not_found_text(std::string_view name) {
    return "command " + util::clip_text(name) + " not found";
}

namespace {

// Runs a body; whatever it throws (an allocation that fails on a huge
// result, say) becomes the call's rejection instead of ending the process.
Reply run_body(const Body& body, const CommandContext& ctx, AppState* state) {
    try {
        return body(ctx, state);
    } catch (const std::exception& e) {
        return Reply::reject(std::string("Internal error: ") + e.what());
    } catch (...) {
        return Reply::reject("Internal error");
    }
}

}  // namespace

bool Dispatcher::dispatch(std::string_view name, const Json& args, Resolver resolve) {
    auto it = table_.find(name);
    if (it == table_.end()) return false;
    const Command& command = it->second;

    // This Args ends with the statement and `args` belongs to the caller, so a body must own
    // whatever it decoded.
    auto body = command.prepare(Args(it->first, args));
    if (!body) {
        resolve(Reply::reject(body.error()));
        return true;
    }
    if (!command.takes_lock) {
        pool_.post([ctx = ctx_, body = std::move(*body), resolve = std::move(resolve)] {
            Reply reply = run_body(body, ctx, nullptr);
            reply.settle();
            resolve(std::move(reply));
        });
        return true;
    }
    auto managed = ctx_.managed;
    // The copied context shares ownership of the managed state, which keeps the state and its lock
    // alive while the request waits.
    managed->lock.lock([ctx = ctx_, body = std::move(*body),
                        resolve = std::move(resolve)](AsyncMutex::Guard guard) {
        Reply reply = run_body(body, ctx, &ctx.managed->state);
        // Released first, so that settling and resolving do not hold up the next lock-taker;
        // neither may touch the state.
        guard.release();
        reply.settle();
        resolve(std::move(reply));
    });
    return true;
}

}  // namespace quorvel
