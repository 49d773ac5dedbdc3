/*
 * Finds a command by name, has it parse its arguments on the calling thread, then runs its body
 * either on the pool with a null state or under the state lock. An unknown name returns false and
 * leaves resolve uncalled.
 */
#include "lib/dispatch.h"

namespace quorvel {

std::string command_not_found_text(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

bool Dispatcher::dispatch(std::string_view name, const Json& args, Resolver resolve) {
    auto it = table_.find(name);
    if (it == table_.end()) return false;
    const Command& command = it->second;

    auto body = command.prepare(Args(it->first, args));
    if (!body) {
        resolve(Reply::reject(body.error()));
        return true;
    }
    if (!command.takes_lock) {
        pool_.post([ctx = ctx_, body = std::move(*body), resolve = std::move(resolve)] {
            resolve(body(ctx, nullptr));
        });
        return true;
    }
    auto managed = ctx_.managed;
    managed->lock.lock([ctx = ctx_, body = std::move(*body),
                        resolve = std::move(resolve)](AsyncMutex::Guard guard) {
        Reply reply = body(ctx, &ctx.managed->state);
        // Released before resolve, so delivering the reply does not hold up other commands.
        guard.release();
        resolve(std::move(reply));
    });
    return true;
}

}  // namespace quorvel
