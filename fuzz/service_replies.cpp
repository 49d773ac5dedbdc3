// Feeds the readers of the catalogue service's replies. The first byte picks
// the call and the answer's status (its value modulo 3: the catalogue, the
// latest version, an authorization page; its top bit: a 404 instead of a
// 200); the rest is the body, prepared as the HTTP client prepares a body
// that arrived whole (repaired to UTF-8, parsed keeping repeated keys, null
// when it does not parse) and read by http::read_result into the call's
// record or the service's error record. Catalogue entries are then turned
// into the rows the catalogue refresh stores and bound as their parameters.
//
// Checks: nothing throws; a 2xx answer is the record or the reader's
// message, never the service's error record, and any other status the
// reverse; a reader's failure is a message with text that passes
// check_message (fuzz_check.h); a record read, written as JSON and read
// again is the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "fields/json_write.h"
#include "fuzz_check.h"
#include "http/fetch_object.h"
#include "remote/api_convert.h"
#include "remote/api_records.h"
#include "storage/row_mapping.h"
#include "util/json.h"

namespace {

using namespace quorvel;

template <class T>
void check_round_trip(const T& value) {
    auto written = to_json(value);
    FUZZ_CHECK(written.has_value());
    auto again = read_json<T>(*written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == value);
}

void store_entries(const std::vector<ApiExtension>& entries) {
    for (const auto& api : entries) {
        (void)to_named_params(remote::extension_record_from_api(api));
        for (const auto& [name, f] : api.functions) {
            (void)to_named_params(
                remote::extension_function_record_from_api(api.extension_id, name, f));
        }
        for (const auto& [name, p] : api.setup_config) {
            (void)to_named_params(
                remote::extension_param_record_from_api(api.extension_id, name, p));
        }
    }
}

template <class T>
void read_reply(const HttpResponse& response) {
    auto fetched = http::read_result<T, ApiError>(response);
    if (fetched) {
        FUZZ_CHECK(response.is_success());
        check_round_trip(*fetched);
        if constexpr (std::is_same_v<T, std::vector<ApiExtension>>) store_entries(*fetched);
        return;
    }
    const auto& failure = fetched.error();
    if (const auto* api = std::get_if<ApiError>(&failure)) {
        FUZZ_CHECK(!response.is_success());
        check_round_trip(*api);
        return;
    }
    const auto& http = std::get<HttpError>(failure);
    FUZZ_CHECK(http.kind() == HttpError::Kind::Message);
    FUZZ_CHECK(!http.display().empty());
    fuzz::check_message(http.display());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

    HttpResponse response;
    response.status_code = (selector & 0x80) != 0 ? 404 : 200;
    if (auto parsed = util::parse_json_all_members(util::repair_utf8(body))) {
        response.json = std::move(*parsed);
    }
    switch ((selector & 0x7f) % 3) {
        case 0:
            read_reply<std::vector<ApiExtension>>(response);
            break;
        case 1:
            read_reply<ApiLatest>(response);
            break;
        default:
            read_reply<ApiAuthorize>(response);
            break;
    }
    return 0;
}
