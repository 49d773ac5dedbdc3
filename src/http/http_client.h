// HttpClient: one libcurl handle with the program's fixed settings, living
// for one batch (connections are reused only within it). Every request:
//   - carries the user agent "Quorvel Desktop v0.2.4" and curl's "Accept: */*";
//   - is bounded by the client's time-out in one of two ways (TimeoutScope):
//     as a whole, connecting to the last body byte, or in its connecting and
//     in every stretch of that many seconds in which nothing arrives;
//   - follows no redirect: a 3xx is handed back like any other answer;
//   - speaks HTTP/1.1 over http or https only, with no cookie store and the
//     proxies of the environment: HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and
//     NO_PROXY, each in lower or upper case (lower case first);
//   - verifies the server's certificate and name. The trust store is the
//     system's, or the single file named by QUORVEL_CA_FILE when that is set
//     (tests point it at their own authority); verification is never off.
// The service client asks for gzip and decodes it; the download client sends
// no Accept-Encoding and hands the body over byte for byte.
//
// A body read whole (send) is bounded: past kMaxAnswerBytes of decoded body
// the transfer is cut off and the request fails with kAnswerTooLargeText, so
// a small gzip answer that inflates without end costs no more memory than
// the bound. A streamed body (stream) is its handler's to bound.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "http/http_error.h"
#include "http/http_request.h"
#include "http/http_response.h"

namespace quorvel {

inline constexpr std::string_view kUserAgent = "Quorvel Desktop v0.2.4";

inline constexpr std::uint64_t kMaxAnswerBytes = std::uint64_t{64} << 20;
inline constexpr std::string_view kAnswerTooLargeText =
    "The service's answer is larger than 64 MiB and was cut off";

enum class TimeoutScope {
    // Connecting to the last body byte: an answer of the service is small,
    // and one that takes longer than the time-out is not coming.
    whole_request,
    // The connecting, and any stretch without a byte arriving (libcurl's
    // low-speed limit at one byte a second, whose speed is averaged over a
    // few seconds, so a stall is noticed up to about five seconds late). A
    // large archive on a slow line may take minutes while it keeps arriving;
    // what ends such a transfer is its handler's size bound.
    connect_and_idle,
};

struct HttpClientSettings {
    std::uint64_t timeout_seconds = 30;
    bool accept_gzip = true;
    TimeoutScope timeout_scope = TimeoutScope::whole_request;
};

// The head of a streamed answer: its status and the declared length
// (absent when the answer has no Content-Length or is sent chunked).
struct StreamHead {
    std::uint16_t status_code = 0;
    std::optional<std::uint64_t> content_length;
};

// How a streamed answer ended once its head had arrived.
struct StreamOutcome {
    StreamHead head;
    std::uint64_t received = 0;  // body bytes handed to the chunk handler
    bool complete = false;       // the body arrived to its end
    bool stopped = false;        // a handler asked to stop
    bool too_large = false;      // a whole body passed kMaxAnswerBytes
    bool timed_out = false;      // the time-out ended the body
};

// Answer false to stop the transfer.
using StreamHeadHandler = std::function<bool(const StreamHead&)>;
using StreamChunkHandler = std::function<bool(std::string_view)>;

class HttpClient {
  public:
    // The client, or a text when libcurl cannot make a handle.
    static TextResult<HttpClient> create(HttpClientSettings settings);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    const HttpClientSettings& settings() const { return settings_; }

    // Sends the request and reads the whole body (see HttpResponse). Fails
    // when no complete answer head arrived (a time-out is Timeout with the
    // configured seconds, anything else SendFailed) and, with the Message
    // kAnswerTooLargeText, when the decoded body passes kMaxAnswerBytes.
    HttpResult send(const HttpRequest& request);

    // Sends the request and hands the body over as it arrives: on_head once
    // the head is in (before any chunk, also for an empty body), then
    // on_chunk per piece. Fails like send(); a body that breaks off, runs
    // into the time-out or is stopped by a handler still answers the outcome,
    // with `complete` false. Either handler may be empty.
    std::expected<StreamOutcome, HttpError> stream(const HttpRequest& request,
                                                   const StreamHeadHandler& on_head,
                                                   const StreamChunkHandler& on_chunk);

  private:
    struct Handle;
    HttpClient(HttpClientSettings settings, std::unique_ptr<Handle> handle);
    std::expected<StreamOutcome, HttpError> perform(const HttpRequest& request,
                                                    const StreamHeadHandler* on_head,
                                                    const StreamChunkHandler* on_chunk,
                                                    std::string* body);

    HttpClientSettings settings_;
    std::unique_ptr<Handle> handle_;
};

}  // namespace quorvel
