/*
 * Builds the command table by passing one empty table through each subject's register function,
 * which adds its entries by name.
 */
#include "commands/commands.h"

namespace quorvel::commands {

CommandTable make_command_table() {
    CommandTable table;
    register_record_commands(table);
    register_password_commands(table);
    register_setup_commands(table);
    register_extension_commands(table);
    register_task_commands(table);
    register_editor_commands(table);
    register_settings_commands(table);
    return table;
}

}  // namespace quorvel::commands
