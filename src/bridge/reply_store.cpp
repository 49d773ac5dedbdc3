/*
 * Holds reply texts in a map behind one mutex until the owner collects them. put and take each
 * sweep expired entries under the lock they already hold, before touching the map, so a late take
 * finds nothing even if drop_expired was never called.
 */
#include "bridge/reply_store.h"

#include "util/encrypt/random.h"

namespace quorvel {

TextResult<std::string> ReplyStore::put(std::uint64_t owner,
                                        std::shared_ptr<const std::string> text,
                                        Clock::time_point now) {
    // The key is drawn before locking; a failed draw returns its error and stores nothing.
    auto key = util::encrypt::random_hex(16);
    if (!key) return key;
    std::lock_guard<std::mutex> lk(mutex_);
    drop_expired_locked(now);
    kept_[*key] = Kept{owner, now, std::move(text)};
    return key;
}

std::shared_ptr<const std::string> ReplyStore::take(std::uint64_t owner, std::string_view key,
                                                    Clock::time_point now) {
    std::lock_guard<std::mutex> lk(mutex_);
    drop_expired_locked(now);
    auto it = kept_.find(key);
    if (it == kept_.end() || it->second.owner != owner) return nullptr;
    auto text = std::move(it->second.text);
    kept_.erase(it);
    return text;
}

void ReplyStore::drop_owner(std::uint64_t owner) {
    std::lock_guard<std::mutex> lk(mutex_);
    std::erase_if(kept_, [owner](const auto& entry) { return entry.second.owner == owner; });
}

void ReplyStore::drop_expired(Clock::time_point now) {
    std::lock_guard<std::mutex> lk(mutex_);
    drop_expired_locked(now);
}

// The caller must already hold mutex_, which cannot be locked twice by one thread. The limit
// itself counts as expired: an entry kept at 0 s survives a sweep at 59 s and goes at 60 s.
void ReplyStore::drop_expired_locked(Clock::time_point now) {
    std::erase_if(kept_,
                  [now](const auto& entry) { return now - entry.second.since >= kKeepTime; });
}

std::size_t ReplyStore::size() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return kept_.size();
}

}  // namespace quorvel
