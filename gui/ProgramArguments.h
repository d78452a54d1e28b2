#pragma once

#include <string>
#include <vector>

// The arguments the program hands to Qt: its own name, and the plug-in folder below the
// installation root (ZORUVIRIVIVUD, read as Latin-1; null when unset) only when that folder
// exists, so no plug-in search path comes from the environment otherwise. The user's further
// arguments are not passed on.
std::vector<std::string> QtArguments(const std::string& program, const char* root);
