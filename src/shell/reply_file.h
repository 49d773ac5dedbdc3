// A reply's text as a sealed memory file, to be handed to the web process
// (reply_extension.cpp reads it): the file holds exactly the text and can no
// longer be written, grown or shrunk, so the reader's size holds.
#pragma once

#include <optional>
#include <string_view>

namespace quorvel::shell {

// A new file descriptor (close-on-exec, the caller's to close), or nothing
// when the system refused the file, its writing or its seals.
std::optional<int> sealed_file_of(std::string_view text);

}  // namespace quorvel::shell
