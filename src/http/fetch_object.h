// http::fetch_object_err: one service call as a one-request batch with the
// 30-second time-out, read into a record. The outcome is one of three:
//   - the answer record T, from a 2xx answer;
//   - the service's error record E, from an answer of any other status
//     (3xx included, since redirects are not followed);
//   - an HttpError: the request's own failure unchanged, or Message with the
//     JSON reader's text when the body does not read as T (2xx) or E (other).
// A body that is not JSON reads as null, so a non-JSON error page reports the
// reader's complaint about null, not the status.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>
#include <variant>

#include "fields/json_read.h"
#include "http/http_batch.h"

namespace quorvel::http {

inline constexpr std::uint64_t kServiceTimeout = 30;

template <class E>
using FetchFailure = std::variant<E, HttpError>;

template <class T, class E>
using Fetched = std::expected<T, FetchFailure<E>>;

// Reads one arrived result; kept apart from the transfer so that it can be
// used on any result, whatever ran the request.
template <class T, class E>
Fetched<T, E> read_result(HttpResult result) {
    if (!result) return std::unexpected(FetchFailure<E>(std::move(result.error())));
    if (result->is_success()) {
        auto answer = read_json<T>(result->json);
        if (!answer) return std::unexpected(FetchFailure<E>(HttpError::message(answer.error())));
        return std::move(*answer);
    }
    auto error = read_json<E>(result->json);
    if (!error) return std::unexpected(FetchFailure<E>(HttpError::message(error.error())));
    return std::unexpected(FetchFailure<E>(std::move(*error)));
}

template <class T, class E>
Fetched<T, E> fetch_object_err(HttpRequest request, std::uint64_t timeout = kServiceTimeout) {
    HttpBatch batch;
    batch.timeout = timeout;
    batch.requests.push_back(std::move(request));
    auto results = batch.fetch();
    if (results.empty()) return std::unexpected(FetchFailure<E>(HttpError::send_failed()));
    return read_result<T, E>(std::move(results.front()));
}

}  // namespace quorvel::http
