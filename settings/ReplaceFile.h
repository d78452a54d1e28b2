#pragma once

#include <string>

namespace Corvane {

// Writes `content` to a new file beside `path` and renames it over `path`, so that the file
// holds either its old or its new content, never a part. A symbolic link is followed and its
// target replaced; an existing file keeps its permission bits. Returns false, with the reason in
// `error` and the old file untouched, when any step fails.
bool ReplaceFile(const std::string& path, const std::string& content, std::string& error);

} // namespace Corvane
