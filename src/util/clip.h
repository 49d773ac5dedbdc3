// Outside text quoted in a message: an error that names what it was given
// shows at most the first kClipChars characters of it, so that a huge
// argument never comes back whole inside its own rejection.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::util {

inline constexpr std::size_t kClipChars = 200;

// The text's first max_chars characters (UTF-8 sequences, never cut inside
// one), followed by "…" when something was left out.
std::string clip_text(std::string_view text, std::size_t max_chars = kClipChars);

}  // namespace quorvel::util
