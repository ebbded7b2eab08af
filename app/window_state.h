// What the window remembers between sessions: the inputs, the output folder, the
// overwrite policy, the zip and preview choices and the connection map, in one
// JSON file of the user's configuration folder. Only the page writes it (through
// the bridge), only at start does it come back.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace lorvex {

// $XDG_CONFIG_HOME/lorvex/window.json when that variable holds an absolute path,
// otherwise $HOME/.config/lorvex/window.json; "" when neither is known.
std::string window_state_path(const char* xdg_config_home, const char* home);

// The state of a first start: no inputs, no output folder, "overwrite", no zip,
// no previews, no mapping.
nlohmann::ordered_json default_window_state();

// The state with every key checked: inputs (list of text), outdir (text),
// overwrite ("overwrite", "skip" or "rename"), zip and preview (true or false),
// connection_map (source name to target name, both text). A missing key takes
// its default and unknown keys are dropped; a key of the wrong kind throws
// std::invalid_argument naming the key, never quoting its value.
nlohmann::ordered_json checked_window_state(const nlohmann::ordered_json& state);

struct LoadedWindowState {
  nlohmann::ordered_json state;
  std::string problem;  // "" when the saved state was fine or there was none
};

// The saved state, or the defaults when there is none. A file that cannot be read
// or checked is moved aside (its name plus ".broken") and described in problem;
// the next load then starts from the defaults without a word.
LoadedWindowState load_window_state(const std::string& file);

// Checks the state and replaces the file in one step, creating its folder.
// Throws std::invalid_argument for a state of the wrong shape and
// std::runtime_error when the file cannot be written.
void save_window_state(const std::string& file, const nlohmann::ordered_json& state);

}  // namespace lorvex
