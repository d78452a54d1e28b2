#pragma once

#include <filesystem>
#include <string>

namespace Platform {

// The program's folders of one user: `lumo` below ${XDG_CONFIG_HOME:-~/.config} (settings),
// ${XDG_DATA_HOME:-~/.local/share} (files written at run time) and
// ${XDG_STATE_HOME:-~/.local/state}. A relative XDG value is ignored, as the XDG rules say.
// Empty when neither the variable nor a home folder is known.
std::filesystem::path ConfigFolder();
std::filesystem::path DataFolder();
std::filesystem::path StateFolder();

// Creates `folder` (mode 0700 where it is new); false when it does not exist afterwards.
[[nodiscard]] bool EnsureFolder(const std::filesystem::path& folder);

// Path of a settings file of the program: in the configuration folder (created when missing),
// else the bare name in the working folder.
std::string SettingsFilePath(const std::string& fileName);

} // namespace Platform
