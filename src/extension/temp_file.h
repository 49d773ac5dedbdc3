// TempFile: a file written beside its destination and renamed over it only
// once complete, so that the file at the destination is always either the
// old one or the whole new one, whatever fails or ends the process half way.
//
// Its name is "." + the destination's name + "." + ten lowercase hex digits
// (from the Env's clock and random bytes); remove_install_leftovers knows
// the form and sweeps what a crash left. Dropped before commit() succeeded,
// it removes its file; a removal that fails leaves it to that sweep.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "platform/env.h"

namespace quorvel {

class TempFile {
  public:
    TempFile(Env& env, const std::string& destination);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // The system's text when the file could not be created; nothing else
    // may be called then.
    const std::optional<std::string>& error() const { return error_; }
    TextResult<void> write(std::string_view data);

    // Syncs and closes the file, renames it over the destination and syncs
    // the folder, so that the rename survives a power cut. in_place() tells
    // whether the rename happened: a failing sync of the folder answers its
    // text with the new file already at the destination.
    TextResult<void> commit();
    bool in_place() const { return committed_; }

  private:
    Env& env_;
    std::string destination_;
    std::string path_;
    std::unique_ptr<WritableFile> file_;
    std::optional<std::string> error_;
    bool committed_ = false;
};

// True for a name of the temporary form above.
bool is_temp_name(std::string_view name);

}  // namespace quorvel
