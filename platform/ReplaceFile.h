#pragma once

#include <string>
#include <string_view>

namespace Platform {

// Writes `content` to a new file beside `path`, forces it to stable storage and renames it over
// `path`, so that the file holds either its old or its new content, never a part. A symbolic
// link is followed and its target replaced; an existing file keeps its permission bits, a new
// one gets `newMode` (less the umask). Returns false, with the reason in `error`, the failing
// step's error in errno and the old file untouched, when any step fails. `path` is a native path.
[[nodiscard]] bool ReplaceFile(const std::string& path, std::string_view content,
                               std::string& error, unsigned newMode = 0666);

// Renames `from` to `to` only when `to` is free; false, with the reason in `error` and errno
// EEXIST when `to` is taken.
[[nodiscard]] bool RenameNoReplace(const std::string& from, const std::string& to,
                                   std::string& error);

// Renames `path` to `path + suffix`, or to `path + suffix + "-<n>"` when that name is taken;
// never replaces a file. Returns the new name, or an empty text with the reason in `error`.
std::string MoveAside(const std::string& path, const std::string& suffix, std::string& error);

} // namespace Platform
