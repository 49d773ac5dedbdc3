// http::download: one streamed GET through the archive client (no gzip, the
// body byte for byte), for transfers written to disk as they arrive. Whether
// the status is a success, and what to do without a declared length, is the
// caller's decision: on_head sees both before the first chunk. The
// time-out bounds the connecting and any stretch of that many seconds in
// which nothing arrives (TimeoutScope::connect_and_idle): a download that
// keeps arriving runs as long as it takes, and only the handlers end it.
#pragma once

#include <cstdint>
#include <expected>

#include "http/http_client.h"
#include "http/http_request.h"

namespace quorvel::http {

// Fails with the request's own failure (Timeout, SendFailed) when no answer
// head arrived, or Message with the builder's text when no client could be
// made. After the head, the outcome says how far the body got.
std::expected<StreamOutcome, HttpError> download(const HttpRequest& request,
                                                 std::uint64_t timeout_seconds,
                                                 const StreamHeadHandler& on_head,
                                                 const StreamChunkHandler& on_chunk);

}  // namespace quorvel::http
