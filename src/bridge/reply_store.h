// ReplyStore: the large replies waiting for the page that asked for them.
// A reply too large to hand to a page inside a script is kept here under a
// key that cannot be guessed, for the one web view (owner) whose call it
// answers; that owner takes it once, nobody else ever sees it, and a reply
// not taken within the keep time is dropped so that memory comes back even
// when the page never asks (a reload, a closed window).
//
// Safe to use from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace quorvel {

class ReplyStore {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kKeepTime{60};

    // Keeps the text for owner and answers its key (32 hex characters of the
    // system's random source); replies past their keep time go first.
    TextResult<std::string> put(std::uint64_t owner, std::shared_ptr<const std::string> text,
                                Clock::time_point now = Clock::now());

    // The owner's reply under key, removed as it is handed out; nothing when
    // the key is unknown, already taken, past its keep time or another
    // owner's (which keeps it for its owner).
    std::shared_ptr<const std::string> take(std::uint64_t owner, std::string_view key,
                                            Clock::time_point now = Clock::now());

    // Drops the owner's replies (its page went away or loads anew).
    void drop_owner(std::uint64_t owner);
    // Drops every reply kept longer than the keep time.
    void drop_expired(Clock::time_point now = Clock::now());

    std::size_t size() const;

  private:
    struct Kept {
        std::uint64_t owner = 0;
        Clock::time_point since;
        std::shared_ptr<const std::string> text;
    };
    void drop_expired_locked(Clock::time_point now);

    mutable std::mutex mutex_;
    std::map<std::string, Kept, std::less<>> kept_;
};

// The text a call fails with when its reply cannot be fetched.
inline constexpr std::string_view kReplyGoneText =
    "The reply is no longer available: it was already read or kept too long";

}  // namespace quorvel
