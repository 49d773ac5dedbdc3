/*
 * Writes text through raw pointers into buffers sized ahead of their content. The writers share
 * one protocol: room(n) gives a pointer with n bytes free, the caller writes there, and advance
 * takes the new end. A pointer from room is stale after the next call, which may move the buffer.
 * finish comes last: until then a grown string still ends in unwritten bytes, and a region's
 * overflow sits in a spare buffer.
 */
#include "dashboard/text_cursors.h"

#include <algorithm>
#include <cstring>

#include "dashboard/block_arena.h"

namespace quorvel::dashboard {

void resize_untouched(std::string& s, std::size_t keep, std::size_t n) {
    // Cutting to keep first means a reallocation copies only those bytes; the added ones stay
    // indeterminate.
    s.resize(std::min(keep, s.size()));
    s.resize_and_overwrite(n, [](char*, std::size_t size) { return size; });
}

TextWriter::TextWriter(std::string& out, std::size_t estimate) : out_(out), used_(out.size()) {
    grow(estimate);
}

void TextWriter::put(std::string_view s) {
    char* p = room(s.size());
    std::memcpy(p, s.data(), s.size());
    advance(p + s.size());
}

void TextWriter::put(char c) {
    char* p = room(1);
    *p = c;
    advance(p + 1);
}

void TextWriter::finish() {
    out_.resize(static_cast<std::size_t>(pos_ - out_.data()));
}

void TextWriter::grow(std::size_t n) {
    if (pos_ != nullptr) used_ = static_cast<std::size_t>(pos_ - out_.data());
    const std::size_t want = std::max(out_.size() * 2, used_ + n + 256);
    resize_untouched(out_, used_, want);
    // The part not written yet is untouched: fault it in large pages.
    advise_huge_pages(out_.data() + used_, out_.size() - used_);
    pos_ = out_.data() + used_;
    end_ = out_.data() + out_.size();
}

char* CountingWriter::room(std::size_t n) {
    if (n > static_cast<std::size_t>(end_ - pos_)) {
        // Bytes about to be overwritten are added to the total first.
        counted_ += static_cast<std::size_t>(pos_ - scratch_.data());
        if (scratch_.size() < n) resize_untouched(scratch_, 0, n);
        pos_ = scratch_.data();
        end_ = pos_ + scratch_.size();
    }
    return pos_;
}

char* SpanWriter::room(std::size_t n) {
    if (n <= static_cast<std::size_t>(end_ - pos_)) return pos_;
    // A request may exceed what is then written, so short room is not yet failure: with 10 bytes
    // left, room(24) followed by 10 written bytes still lets finish copy them back.
    if (spare_at_ == nullptr) {
        spare_at_ = pos_;
        resize_untouched(spare_, 0, std::max<std::size_t>(n, 4096));
        pos_ = spare_.data();
    } else {
        const std::size_t used = static_cast<std::size_t>(pos_ - spare_.data());
        resize_untouched(spare_, used, std::max(spare_.size() * 2, used + n));
        pos_ = spare_.data() + used;
    }
    end_ = spare_.data() + spare_.size();
    return pos_;
}

bool SpanWriter::finish() {
    if (spare_at_ == nullptr) return pos_ == region_end_;
    const auto used = static_cast<std::size_t>(pos_ - spare_.data());
    if (used != static_cast<std::size_t>(region_end_ - spare_at_)) return false;
    std::memcpy(spare_at_, spare_.data(), used);
    return true;
}

}  // namespace quorvel::dashboard
