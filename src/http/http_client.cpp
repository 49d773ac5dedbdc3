/*
 * Drives libcurl for one blocking request at a time. send() and stream() both go through
 * perform(), which resets the handle, sets the options again, runs the transfer and turns the
 * result into an outcome. During the transfer libcurl calls on_header_line for the head and
 * on_body for the data; both write into one Transfer on perform()'s stack. Whether head_done was
 * set decides between an HttpError and a StreamOutcome, so a body that fails later still reports
 * its status.
 */
#include "http/http_client.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

#include <curl/curl.h>

namespace quorvel {

namespace {

void global_init_once() {
    // curl_global_init is not thread-safe; every client goes through here.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Gives 30000 for 30 seconds. The second check runs before the multiplication, which could
// otherwise overflow a long.
long timeout_millis(std::uint64_t seconds) {
    // libcurl reads 0 as "no limit"; a zero-second batch still gets one.
    if (seconds == 0) return 1;
    if (seconds > static_cast<std::uint64_t>(LONG_MAX / 1000)) return LONG_MAX;
    return static_cast<long>(seconds * 1000);
}

long timeout_whole_seconds(std::uint64_t seconds) {
    // The low-speed time counts whole seconds, and 0 would turn it off.
    if (seconds == 0) return 1;
    if (seconds > static_cast<std::uint64_t>(LONG_MAX)) return LONG_MAX;
    return static_cast<long>(seconds);
}

// The handle was reset before, so the scope not chosen sets nothing.
void apply_timeout(CURL* curl, const HttpClientSettings& settings) {
    if (settings.timeout_scope == TimeoutScope::whole_request) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_millis(settings.timeout_seconds));
        return;
    }
    // Two limits work together here: the first covers connecting, the low-speed pair aborts once
    // the rate stays under one byte a second for the whole time-out. No total limit is set, so a
    // steady transfer may run on.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_millis(settings.timeout_seconds));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout_whole_seconds(settings.timeout_seconds));
}

// Only the line is lower-cased, so `name` must be given in lower case. The size check comes first
// because it guarantees that a character exists at the colon's position.
bool header_named(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

// Call it only after header_named() matched: the name and its colon must be there to skip. A
// header without a value gives an empty view.
std::string_view header_value(std::string_view line, std::size_t name_size) {
    std::string_view v = line.substr(name_size + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() &&
           (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t')) {
        v.remove_suffix(1);
    }
    return v;
}

std::optional<std::uint64_t> parse_length(std::string_view v) {
    // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so the loop cannot
    // overflow. Longer or empty text counts as no declared length.
    if (v.empty() || v.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// What one transfer learns, shared with libcurl's callbacks.
struct Transfer {
    CURL* curl = nullptr;
    const StreamHeadHandler* on_head = nullptr;
    const StreamChunkHandler* on_chunk = nullptr;
    std::string* body = nullptr;  // whole-body mode when set

    // Set once the final head is accepted. From then on header lines are ignored, and perform()
    // reports an outcome instead of an error.
    bool head_done = false;
    bool stopped = false;
    bool too_large = false;
    bool chunked = false;
    std::optional<std::uint64_t> length;
    StreamHead head;
    // Counts body bytes after any gzip decoding, and leaves out a piece that was refused.
    std::uint64_t received = 0;
};

// libcurl passes one header line per call, without a terminating zero. Returning n continues; any
// other count makes libcurl abort the transfer.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (t->head_done) return n;  // trailers
    if (line.starts_with("HTTP/")) {
        // A new response (an interim 1xx may come first): forget the last.
        t->length.reset();
        t->chunked = false;
        return n;
    }
    if (header_named(line, "content-length")) {
        t->length = parse_length(header_value(line, 14));
        return n;
    }
    if (header_named(line, "transfer-encoding")) {
        t->chunked = header_value(line, 17).find("chunked") != std::string_view::npos;
        return n;
    }
    // The blank line closes a head; other headers pass by unused.
    if (line != "\r\n" && line != "\n") return n;

    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    // For a 100 the blank line ends only the interim head, so head_done stays false and the next
    // status line starts afresh. The upper bound keeps the cast to 16 bits lossless.
    if (code < 200 || code > 0xFFFF) return n;  // interim answer, or not one of ours
    // Set before the handler runs, so a handler that stops here still gets an outcome with the
    // status filled in.
    t->head_done = true;
    t->head.status_code = static_cast<std::uint16_t>(code);
    // Chunked framing overrides a declared length. With gzip on, this length is that of the
    // compressed body and need not equal `received`.
    if (!t->chunked) t->head.content_length = t->length;
    if (t->on_head != nullptr && *t->on_head) {
        bool go_on = false;
        // An exception must not unwind through libcurl's C frames, so a throwing handler counts as
        // one that answered false.
        try {
            go_on = (*t->on_head)(t->head);
        } catch (...) {
            go_on = false;
        }
        if (!go_on) {
            t->stopped = true;
            return 0;
        }
    }
    return n;
}

// Works in one of two modes: appending to `body` when it is set, otherwise passing each piece to
// the chunk handler. Without either, the bytes are counted and dropped.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body != nullptr) {
        // The bytes counted here are decoded ones: gzip is undone before.
        if (n > kMaxAnswerBytes - t->body->size()) {
            t->too_large = true;
            return 0;
        }
        try {
            t->body->append(data, n);
        } catch (...) {
            // Running out of memory ends the transfer with neither flag set, so the outcome is
            // merely incomplete.
            return 0;
        }
        t->received += n;
        return n;
    }
    if (t->on_chunk != nullptr && *t->on_chunk) {
        bool go_on = false;
        try {
            go_on = (*t->on_chunk)(std::string_view(data, n));
        } catch (...) {
            go_on = false;
        }
        if (!go_on) {
            t->stopped = true;
            return 0;
        }
    }
    t->received += n;
    return n;
}

bool has_http_scheme(std::string_view url) {
    constexpr std::string_view kScheme = "http://";
    if (url.size() < kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
    }
    return true;
}

// libcurl reads every proxy variable in both cases but one: for plain http
// it takes only the lower-case http_proxy, a guard for CGI programs (where
// HTTP_PROXY can come from a request's header) that does not apply here.
// NO_PROXY still decides for a proxy set this way.
void apply_upper_case_http_proxy(CURL* curl, std::string_view url) {
    if (!has_http_scheme(url)) return;
    // A non-empty lower-case variable wins and is left for libcurl to read itself; an empty one
    // counts as unset.
    if (const char* lower = std::getenv("http_proxy"); lower != nullptr && *lower != '\0') return;
    const char* upper = std::getenv("HTTP_PROXY");
    if (upper != nullptr && *upper != '\0') curl_easy_setopt(curl, CURLOPT_PROXY, upper);
}

}  // namespace

struct HttpClient::Handle {
    CURL* curl = nullptr;
    // Read once in create() and kept here, because each reset clears the option and perform() must
    // set it again.
    std::string ca_file;
    ~Handle() {
        if (curl != nullptr) curl_easy_cleanup(curl);
    }
};

HttpClient::HttpClient(HttpClientSettings settings, std::unique_ptr<Handle> handle)
    : settings_(settings), handle_(std::move(handle)) {}
// These are defaulted here, not in the header, because destroying the unique_ptr needs the
// complete Handle type.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

TextResult<HttpClient> HttpClient::create(HttpClientSettings settings) {
    // Must come before curl_easy_init(), which relies on the global set-up.
    global_init_once();
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (handle->curl == nullptr) return fail_text("Failed to initialise the HTTP client");
    if (const char* ca = std::getenv("QUORVEL_CA_FILE"); ca != nullptr && *ca != '\0') {
        handle->ca_file = ca;
    }
    return HttpClient(settings, std::move(handle));
}

namespace {

struct HeaderList {
    curl_slist* list = nullptr;
    bool failed = false;
    void add(const std::string& line) {
        // On failure curl_slist_append leaves the old list untouched. Keeping that pointer lets
        // the destructor free it, while `failed` records that a line is absent.
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) {
            failed = true;
        } else {
            list = next;
        }
    }
    ~HeaderList() { curl_slist_free_all(list); }
};

bool has_header(const HttpRequest& request, std::string_view lower_name) {
    for (const auto& [name, value] : request.headers) {
        std::string n = name;
        for (char& c : n) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (n == lower_name) return true;
    }
    return false;
}

}  // namespace

std::expected<StreamOutcome, HttpError> HttpClient::stream(const HttpRequest& request,
                                                           const StreamHeadHandler& on_head,
                                                           const StreamChunkHandler& on_chunk) {
    return perform(request, &on_head, &on_chunk, nullptr);
}

std::expected<StreamOutcome, HttpError> HttpClient::perform(const HttpRequest& request,
                                                            const StreamHeadHandler* on_head,
                                                            const StreamChunkHandler* on_chunk,
                                                            std::string* body) {
    CURL* curl = handle_->curl;
    // A reset keeps the connection cache, so a batch still reuses connections.
    curl_easy_reset(curl);

    Transfer t;
    t.curl = curl;
    t.on_head = on_head;
    t.on_chunk = on_chunk;
    t.body = body;

    // libcurl copies string options such as this URL, so they need not outlive the call that sets
    // them. The POST body is the exception.
    const std::string url = http::request_url(request);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    apply_upper_case_http_proxy(curl, url);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    apply_timeout(curl, settings_);
    // Keeps libcurl from using signals for time-outs, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Without this, a proxy's "200" to CONNECT would reach on_header_line and be taken for the
    // server's head.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!handle_->ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, handle_->ca_file.c_str());
    if (settings_.accept_gzip) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");

    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        headers.add(value.empty() ? name + ";" : name + ": " + value);
    }

    // Declared outside the branch because CURLOPT_POSTFIELDS stores only the pointer; the text
    // must live until curl_easy_perform returns.
    std::string post_body;
    if (request.method == HttpMethod::Post) {
        post_body = util::dump_compact(request.json);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(post_body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body.c_str());
        // libcurl would label the body as a form and may wait for a
        // "100 Continue"; the service is sent neither.
        if (!has_header(request, "content-type")) headers.add("Content-Type:");
        if (!has_header(request, "expect")) headers.add("Expect:");
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    // Checked before sending, so a request never leaves with part of its headers.
    if (headers.failed) return std::unexpected(HttpError::send_failed());
    if (headers.list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

    if (request.basic_auth) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(curl, CURLOPT_USERNAME, request.basic_auth->user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, request.basic_auth->password.c_str());
    }

    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

    const CURLcode rc = curl_easy_perform(curl);
    // Nothing of this request may outlive it inside the handle.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);

    if (!t.head_done) {
        if (rc == CURLE_OPERATION_TIMEDOUT) {
            return std::unexpected(HttpError::timeout(settings_.timeout_seconds));
        }
        return std::unexpected(HttpError::send_failed());
    }
    StreamOutcome outcome;
    outcome.head = t.head;
    outcome.received = t.received;
    // A handler's stop makes libcurl return a write error, so `complete` is false then too.
    outcome.complete = rc == CURLE_OK;
    outcome.stopped = t.stopped;
    outcome.too_large = t.too_large;
    outcome.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
    return outcome;
}

HttpResult HttpClient::send(const HttpRequest& request) {
    std::string body;
    // Null handlers and a body pointer select the whole-body mode of on_body.
    auto outcome = perform(request, nullptr, nullptr, &body);
    if (!outcome) return std::unexpected(outcome.error());
    // Tested before `complete`, since an oversized body would otherwise look like an ordinary
    // broken-off answer with null JSON.
    if (outcome->too_large)
        return std::unexpected(HttpError::message(std::string(kAnswerTooLargeText)));
    HttpResponse response;
    response.status_code = outcome->head.status_code;
    // A body that broke off is not parsed, even if its first part happens to be valid JSON; the
    // status is still returned.
    if (outcome->complete) {
        if (auto parsed = util::parse_json_all_members(util::repair_utf8(body)))
            response.json = *parsed;
    }
    return response;
}

}  // namespace quorvel
