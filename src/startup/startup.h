// Start-up of the back end, shared by the desktop application and
// quorvel-call: read the setup values, make the data folders, bring the
// database up to date, and build the application state.
#pragma once

#include "corvane/app_state.h"
#include "platform/shell.h"

namespace quorvel {

AppState setup_app_state(const AppHandle& app);

// The main window: "main", index.html at the route "/", "Quorvel", 550 by
// 650 and at least 470 by 350, with the title hidden.
WindowConfig main_window_config();

}  // namespace quorvel
