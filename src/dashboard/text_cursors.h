// The three places the rows writer (dashboard/rows_json.h) writes a result's
// JSON text into, behind one cursor interface:
//   char* room(n)        a cursor with room for at least n bytes;
//   char* limit()        the end of the room made so far;
//   void advance(char*)  what was written ends here.
// Values are small and many, so the writer keeps the cursor in locals and
// asks for room only when what it has runs out.
//
// Room is reserved, never cleared: a text reserves six times its length for
// escapes it seldom has, and clearing that would touch memory that nothing
// ever writes (a 100 MB text would cost 600 MB on every thread writing it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::dashboard {

// Makes s n bytes long, keeping its first `keep` bytes (at most its size)
// and leaving the rest as the allocator gave it. The string is cut to what
// it keeps first, so a move to a larger buffer copies only those bytes.
void resize_untouched(std::string& s, std::size_t keep, std::size_t n);

// Appends to a string, made `estimate` bytes larger at once and grown as
// needed. The string's bytes beyond what was written are never read;
// finish() cuts it to what was written.
class TextWriter {
  public:
    TextWriter(std::string& out, std::size_t estimate);
    char* room(std::size_t n) {
        if (n > static_cast<std::size_t>(end_ - pos_)) grow(n);
        return pos_;
    }
    char* limit() const { return end_; }
    void advance(char* p) { pos_ = p; }
    void put(std::string_view s);
    void put(char c);
    void finish();

  private:
    void grow(std::size_t n);

    std::string& out_;
    std::size_t used_;
    char* pos_ = nullptr;
    char* end_ = nullptr;
};

// Keeps nothing: counts the bytes written through it into a small scratch
// buffer, to learn a part's exact length.
class CountingWriter {
  public:
    char* room(std::size_t n);
    char* limit() const { return end_; }
    void advance(char* p) { pos_ = p; }
    std::size_t total() const {
        return counted_ + static_cast<std::size_t>(pos_ - scratch_.data());
    }

  private:
    std::string scratch_ = std::string(std::size_t{1} << 16, '\0');
    std::size_t counted_ = 0;
    char* pos_ = scratch_.data();
    char* end_ = pos_;
};

// Writes into a region of exactly the length to be written. Values go
// straight into it; from where a value's room at its longest would reach
// past the region's end (into the next part, which another thread writes
// meanwhile), they go into a spare buffer, copied into the rest of the
// region at the end.
class SpanWriter {
  public:
    SpanWriter(char* begin, std::size_t size)
        : pos_(begin), end_(begin + size), region_end_(end_) {}
    char* room(std::size_t n);
    char* limit() const { return end_; }
    void advance(char* p) { pos_ = p; }
    // Whether exactly the region's length was written.
    bool finish();

  private:
    char* pos_;
    char* end_;
    char* const region_end_;
    char* spare_at_ = nullptr;  // where the spare's bytes go
    std::string spare_;
};

}  // namespace quorvel::dashboard
