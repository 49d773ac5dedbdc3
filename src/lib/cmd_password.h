// The body of the command set_secret_key, run while the caller holds the
// state lock. The first password ever given is stored (as its hash) and so
// accepted; later ones must verify against the stored hash. Answers whether
// the password was accepted; a wrong one leaves the unlocked key as it was.
#pragma once

#include <string>

#include "corvane/app_state.h"
#include "corvane/shell.h"

namespace quorvel::commands {

bool set_secret_key(const AppHandle& app, AppState& state, const std::string& secret_key);

}  // namespace quorvel::commands
