/*
 * Names a count in the largest of GiB and MiB that divides it exactly, so nothing is rounded.
 */
#include "util/size_text.h"

namespace quorvel::util {

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    // 1.5 GiB fails the remainder test and prints as 1536 MiB; the lower bound keeps 0 as "0
    // bytes".
    if (bytes >= kMiB << 10 && bytes % (kMiB << 10) == 0) {
        return std::to_string(bytes / (kMiB << 10)) + " GiB";
    }
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace quorvel::util
