/*
 * Chooses the display text by kind: text_ matters only for Message and seconds_ only for Timeout.
 */
#include "http/http_error.h"

namespace quorvel {

std::string HttpError::display() const {
    switch (kind_) {
        case Kind::SendFailed:
            return "Failed to send request";
        case Kind::Message:
            return text_;
        case Kind::RateLimited:
            return "Rate limiting error";
        case Kind::Timeout:
            return "Timeout after " + std::to_string(seconds_) + " seconds";
    }
    // Reached by none of the listed kinds.
    return {};
}

}  // namespace quorvel
