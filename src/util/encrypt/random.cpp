#include "util/encrypt/random.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/random.h>

#include "util/ids.h"

namespace quorvel::util::encrypt {

TextResult<void> fill_random(std::span<std::uint8_t> out) {
    // getrandom blocks only until the kernel's pool is first seeded; a signal
    // may cut a request short, so keep asking for the rest.
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail_text(std::string("random source failed: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(got);
    }
    return {};
}

TextResult<std::string> random_hex(std::size_t bytes) {
    std::vector<std::uint8_t> raw(bytes);
    if (auto filled = fill_random(raw); !filled) return std::unexpected(std::move(filled.error()));
    return hex_text(raw);
}

}  // namespace quorvel::util::encrypt
