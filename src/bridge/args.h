// Reading a command's keyed arguments from its JSON object. Each failure is
// the full rejection text: "invalid args `KEY` for command `NAME`: " and
// either "command NAME missing required key KEY" or the decoder's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "util/json.h"

namespace quorvel {

class Args {
  public:
    Args(std::string_view command, const Json& object) : command_(command), object_(object) {}

    TextResult<std::string> text(std::string_view key) const;
    TextResult<std::uint64_t> unsigned_int(std::string_view key) const;
    TextResult<bool> boolean(std::string_view key) const;
    TextResult<std::vector<std::string>> texts(std::string_view key) const;
    // Absent or null is nothing.
    TextResult<std::optional<std::vector<std::string>>> texts_or_nothing(
        std::string_view key) const;

    template <class T>
    TextResult<T> decode(std::string_view key, TextResult<T> (*decoder)(const Json&)) const {
        const Json* v = find(key);
        if (v == nullptr) return fail_text(missing(key));
        auto r = decoder(*v);
        if (!r) return fail_text(invalid(key, r.error()));
        return r;
    }

  private:
    const Json* find(std::string_view key) const;
    std::string missing(std::string_view key) const;
    std::string invalid(std::string_view key, const std::string& reason) const;

    std::string_view command_;
    const Json& object_;
};

}  // namespace quorvel
