// The command bodies, by subject, and the table that gathers them. Each
// subject's source file registers its commands; make_command_table() gathers
// them. Adding a command is adding it to its subject's register function.
//
// The rule for a command: its `prepare` decodes the arguments (pure work, on
// the dispatching thread) and answers a body; the body calls the
// application object (CorvaneApp, or AppState for the state's own values)
// once and turns the answer into a reply. Anything more than that belongs
// in CorvaneApp or AppState, where it is tested.
#pragma once

#include "bridge/dispatch.h"

namespace quorvel::commands {

// Decodes one argument into `var`, or answers the decoder's rejection.
#define TRY_ARG(var, expr) \
    auto var = (expr);     \
    if (!var) return fail_text(var.error())

void register_record_commands(CommandTable& table);
void register_password_commands(CommandTable& table);
void register_setup_commands(CommandTable& table);
void register_extension_commands(CommandTable& table);
void register_task_commands(CommandTable& table);
void register_editor_commands(CommandTable& table);
void register_settings_commands(CommandTable& table);

CommandTable make_command_table();

}  // namespace quorvel::commands
