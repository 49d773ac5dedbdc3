// The command table: every command the page can call, by subject. Each
// subject's source file registers its commands; make_command_table() gathers
// them. Adding a command is adding it to its subject's register function.
#pragma once

#include "lib/dispatch.h"

namespace quorvel::commands {

void register_record_commands(CommandTable& table);
void register_password_commands(CommandTable& table);
void register_setup_commands(CommandTable& table);
void register_extension_commands(CommandTable& table);
void register_task_commands(CommandTable& table);
void register_editor_commands(CommandTable& table);

CommandTable make_command_table();

}  // namespace quorvel::commands
