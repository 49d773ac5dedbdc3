// A byte count as a person reads it in an error text: "1 GiB", "64 MiB", or
// "1000 bytes" when it is no whole number of either.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::util {

std::string size_text(std::uint64_t bytes);

}  // namespace quorvel::util
