/*
 * Streams a single request through a client obtained from a batch that holds no requests and only
 * supplies the time-out.
 */
#include "http/download_stream.h"

#include "http/http_batch.h"

namespace quorvel::http {

std::expected<StreamOutcome, HttpError> download(const HttpRequest& request,
                                                 std::uint64_t timeout_seconds,
                                                 const StreamHeadHandler& on_head,
                                                 const StreamChunkHandler& on_chunk) {
    HttpBatch batch;
    batch.timeout = timeout_seconds;
    auto client = batch.download_client();
    // Failing here means neither handler has been called.
    if (!client) return std::unexpected(HttpError::message(client.error()));
    return client->stream(request, on_head, on_chunk);
}

}  // namespace quorvel::http
