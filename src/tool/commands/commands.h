// The subcommands of spoolchronicle-tool, one file each; main.cc registers them. Each
// sets `status` to its exit status when it ends normally and throws ToolError otherwise.
#pragma once

namespace CLI {
class App;
}

namespace tool {

struct Place;

// The commands that work on a catalogue take its --folder and --drive before or after
// their name, into `place`.
void add_export_command(CLI::App& app, Place& place, int& status);
void add_import_command(CLI::App& app, Place& place, int& status);
void add_find_command(CLI::App& app, Place& place, int& status);
void add_init_command(CLI::App& app, int& status);
void add_check_command(CLI::App& app, Place& place, int& status);
void add_repair_command(CLI::App& app, Place& place, int& status);
void add_backups_command(CLI::App& app, Place& place, int& status);
void add_restore_command(CLI::App& app, Place& place, int& status);
void add_edit_command(CLI::App& app, Place& place, int& status);
void add_delete_command(CLI::App& app, Place& place, int& status);
void add_jcard_command(CLI::App& app, Place& place, int& status);
void add_shell_labels_command(CLI::App& app, Place& place, int& status);

}  // namespace tool
