// Start-up of the back end, shared by the desktop application and
// quorvel-call: read the setup values, make the data folders, bring the
// database up to date, and build the application state.
#pragma once

#include "corvane/app_state.h"
#include "platform/shell.h"

namespace quorvel {

AppState setup_app_state(const AppHandle& app);

}  // namespace quorvel
