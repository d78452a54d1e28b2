#pragma once

#include <filesystem>
#include <string>

namespace Sim {

// Where simulated boards keep what persists between runs (flash contents): the folder named by
// LUMO_SIM_STATE, else lumo/sim in the user's state folder (XDG_STATE_HOME when it is an
// absolute path, else ~/.local/state).
std::filesystem::path StateFolder();

// The file `name` in the state folder, which is made (mode 0700) when missing. Throws
// std::invalid_argument for a name that is not a plain file name, and
// std::filesystem::filesystem_error when the folder cannot be made.
std::filesystem::path StateFile(const std::string& name);

} // namespace Sim
