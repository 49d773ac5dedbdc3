// The five reply forms of a command: success with a value or with null, and
// rejection with a text, the empty text or null.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "error/app_error.h"
#include "fields/json_write.h"
#include "util/json.h"

namespace quorvel {

struct Reply {
    bool ok = true;
    Json value;
    // A success already written as JSON text (large results skip the
    // document); when set, it is the reply and value is unused.
    std::optional<std::string> text;
    // A success written as JSON text only once the state lock is released
    // (a large result must not hold back the other lock-takers); its
    // failure rejects with the writer's text.
    std::function<TextResult<std::string>()> later;

    static Reply success(Json v) { return {true, std::move(v), std::nullopt, {}}; }
    static Reply success_text(std::string json) { return {true, Json(), std::move(json), {}}; }
    static Reply success_later(std::function<TextResult<std::string>()> write) {
        return {true, Json(), std::nullopt, std::move(write)};
    }
    static Reply unit() { return {true, Json(nullptr), std::nullopt, {}}; }
    static Reply reject(std::string t) { return {false, Json(std::move(t)), std::nullopt, {}}; }
    static Reply reject_null() { return {false, Json(nullptr), std::nullopt, {}}; }

    // Runs a deferred writer, leaving a reply with its text or its failure.
    void settle() {
        if (!later) return;
        TextResult<std::string> written;
        try {
            written = later();
        } catch (const std::exception& e) {
            written = fail_text(std::string("Internal error: ") + e.what());
        }
        later = {};
        if (written) {
            text = std::move(*written);
        } else {
            *this = reject(written.error());
        }
    }
    static Reply from_error(const AppError& e) { return reject(e.display()); }

    // The reply's compact JSON text.
    std::string json_text() const { return text ? *text : util::dump_compact(value); }
};

// The value written as JSON; a value that cannot be written rejects with
// the writer's text.
template <class T>
Reply reply_value(const T& value) {
    auto j = to_json(value);
    if (!j) return Reply::reject(j.error());
    return Reply::success(std::move(*j));
}

// The value written straight to JSON text, without a document: the text
// reply_value's document is written as, for the replies read most often
// (the record lists).
template <class T>
Reply reply_text(const T& value) {
    auto text = to_json_text(value);
    if (!text) return Reply::reject(text.error());
    return Reply::success_text(std::move(*text));
}

template <class T>
Reply reply_result_text(const AppResult<T>& result) {
    if (!result) return Reply::from_error(result.error());
    return reply_text(*result);
}

template <class T>
Reply reply_result(const AppResult<T>& result) {
    if (!result) return Reply::from_error(result.error());
    if constexpr (std::is_void_v<T>) {
        return Reply::unit();
    } else {
        return reply_value(*result);
    }
}

}  // namespace quorvel
