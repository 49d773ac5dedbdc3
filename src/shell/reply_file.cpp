/*
 * Copies a text into an anonymous memory file and seals it, giving out the descriptor only when
 * both steps succeeded.
 */
#include "shell/reply_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel::shell {

std::optional<int> sealed_file_of(std::string_view text) {
    const int fd = memfd_create("quorvel-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return std::nullopt;
    std::size_t done = 0;
    // A write may take less than asked: if 4 of 10 bytes go through, the next starts at offset 4.
    // Empty text skips the loop and gives an empty sealed file.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done != text.size() ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        close(fd);
        return std::nullopt;
    }
    return fd;
}

}  // namespace quorvel::shell
