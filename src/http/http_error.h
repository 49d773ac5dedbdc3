// HttpError: why one request to the service got no usable answer. Its
// display text is what the page finally shows, so the four texts are fixed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quorvel {

class HttpError {
  public:
    enum class Kind { SendFailed, Message, RateLimited, Timeout };

    static HttpError send_failed() { return HttpError(Kind::SendFailed); }
    static HttpError message(std::string text) { return HttpError(Kind::Message, std::move(text)); }
    static HttpError rate_limited() { return HttpError(Kind::RateLimited); }
    // Carries the configured seconds, not the time that passed.
    static HttpError timeout(std::uint64_t seconds) {
        return HttpError(Kind::Timeout, {}, seconds);
    }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    std::uint64_t seconds() const { return seconds_; }

    // "Failed to send request", the message itself, "Rate limiting error",
    // or "Timeout after <seconds> seconds".
    std::string display() const;

    bool operator==(const HttpError&) const = default;

  private:
    explicit HttpError(Kind kind, std::string text = {}, std::uint64_t seconds = 0)
        : kind_(kind), text_(std::move(text)), seconds_(seconds) {}

    Kind kind_;
    std::string text_;
    std::uint64_t seconds_;
};

}  // namespace quorvel
