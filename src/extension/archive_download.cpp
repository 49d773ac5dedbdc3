/*
 * Takes a streamed archive in three steps: take_head checks the announcement and opens the
 * temporary file, take_chunk appends to it, and finish commits it. The optional file_ carries the
 * state between them, and without it chunks are refused and finish fails.
 */
#include "extension/archive_download.h"

#include "util/size_text.h"

namespace quorvel {

bool ArchiveDownload::take_head(const StreamHead& head) {
    if (head.status_code < 200 || head.status_code > 299) {
        refused_ = "the service answered status " + std::to_string(head.status_code);
        return false;
    }
    if (!head.content_length) {
        refused_ = "the answer announced no length";
        return false;
    }
    if (*head.content_length > max_bytes_) {
        refused_ = "the answer announced " + std::to_string(*head.content_length) +
                   " bytes, more than the " + util::size_text(max_bytes_) + " an archive may hold";
        return false;
    }
    total_ = *head.content_length;
    file_.emplace(env_, destination_);
    if (const auto& created = file_->error(); created) {
        refused_ = "the archive file could not be created: " + *created;
        return false;
    }
    return true;
}

// The room left is found by subtraction, as written_ never exceeds max_bytes_ and a sum could
// overflow. With a bound of 100 and 90 written, a chunk of 10 is taken and one of 11 refused.
bool ArchiveDownload::take_chunk(std::string_view chunk) {
    if (!file_) return false;
    // A service that sends more than it announced is stopped here too.
    if (chunk.size() > max_bytes_ - written_) {
        refused_ = "the archive passed the " + util::size_text(max_bytes_) +
                   " an archive may hold and was cut off";
        file_.reset();
        return false;
    }
    if (auto written = file_->write(chunk); !written) {
        refused_ = "the archive could not be written: " + written.error();
        return false;
    }
    written_ += chunk.size();
    return true;
}

TextResult<void> ArchiveDownload::finish(const StreamOutcome& outcome) {
    // Only the whole body, as long as announced, is an archive (and a head
    // always came with its file).
    if (!file_ || !outcome.complete || outcome.received != total_) {
        file_.reset();
        return fail_text("the transfer broke off after " + std::to_string(outcome.received) +
                         " of " + std::to_string(total_) + " bytes");
    }
    // A commit can fail after its rename, when only the folder's sync failed; the reset then
    // leaves the new archive at the destination, though an error is answered.
    if (auto committed = file_->commit(); !committed) {
        file_.reset();
        return fail_text("the archive could not be written: " + committed.error());
    }
    return {};
}

}  // namespace quorvel
