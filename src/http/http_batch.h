// HttpBatch: requests run one after another through one client, each under
// the batch's time-out in seconds from its own start. One result per
// request, in request order; a failed request never stops the batch and
// nothing is retried.
#pragma once

#include <cstdint>
#include <vector>

#include "error/app_error.h"
#include "http/http_client.h"
#include "http/http_request.h"
#include "http/http_response.h"

namespace quorvel {

struct HttpBatch {
    std::vector<HttpRequest> requests;
    std::uint64_t timeout = 30;

    // The service client: gzip asked for and decoded.
    TextResult<HttpClient> build_client() const;
    // The archive client: like build_client but the body arrives as sent,
    // and the time-out bounds the connecting and any stretch in which
    // nothing arrives, not a transfer that keeps arriving.
    TextResult<HttpClient> download_client() const;

    // Runs the requests through one build_client() client. When no client
    // can be built, every request answers HttpError::Message with the
    // builder's text and nothing is sent.
    std::vector<HttpResult> fetch() const;
};

}  // namespace quorvel
