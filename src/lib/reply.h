// The five reply forms of a command: success with a value or with null, and
// rejection with a text, the empty text or null.
#pragma once

#include <string>

#include "error/app_error.h"
#include "storage/record.h"
#include "util/json.h"

namespace quorvel {

struct Reply {
    bool ok = true;
    Json value;

    static Reply success(Json v) { return {true, std::move(v)}; }
    static Reply unit() { return {true, Json(nullptr)}; }
    static Reply reject(std::string text) { return {false, Json(std::move(text))}; }
    static Reply reject_null() { return {false, Json(nullptr)}; }
    static Reply from_error(const AppError& e) { return reject(e.display()); }
};

// The value written as JSON; a value that cannot be written rejects with
// the writer's text.
template <class T>
Reply reply_value(const T& value) {
    auto j = to_json(value);
    if (!j) return Reply::reject(j.error());
    return Reply::success(std::move(*j));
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
