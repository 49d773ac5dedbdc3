/*
 * Sends the whole batch through a single client kept alive for the loop, so later requests can
 * reuse its open connections. Both builders hand their settings to HttpClient::create and pass its
 * failure on.
 */
#include "http/http_batch.h"

namespace quorvel {

TextResult<HttpClient> HttpBatch::build_client() const {
    return HttpClient::create({.timeout_seconds = timeout, .accept_gzip = true});
}

TextResult<HttpClient> HttpBatch::download_client() const {
    return HttpClient::create({.timeout_seconds = timeout,
                               .accept_gzip = false,
                               .timeout_scope = TimeoutScope::connect_and_idle});
}

std::vector<HttpResult> HttpBatch::fetch() const {
    std::vector<HttpResult> results;
    results.reserve(requests.size());
    auto client = build_client();
    for (const auto& request : requests) {
        // Testing inside the loop keeps one result per request even when the build failed.
        if (!client) {
            results.emplace_back(std::unexpected(HttpError::message(client.error())));
        } else {
            results.push_back(client->send(request));
        }
    }
    return results;
}

}  // namespace quorvel
