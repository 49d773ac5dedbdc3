// HttpResponse: an answer that arrived, whatever its status. The body has
// been read whole, repaired to UTF-8 and parsed; `json` is null when the body
// was empty, was not one JSON value, or broke off before its end. Objects keep
// every member as sent, a repeated key included, so that the record readers
// can refuse it.
#pragma once

#include <cstdint>
#include <expected>

#include "http/http_error.h"
#include "util/json.h"

namespace quorvel {

struct HttpResponse {
    std::uint16_t status_code = 0;
    Json json;

    bool is_success() const { return status_code >= 200 && status_code <= 299; }
};

// The outcome of one request of a batch.
using HttpResult = std::expected<HttpResponse, HttpError>;

}  // namespace quorvel
