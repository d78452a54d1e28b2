/*
 * Turns a root path into Qt's start-up arguments, checking the disk first.
 */
#include "gui/ProgramArguments.h"

#include <QString>

#include <filesystem>
#include <system_error>

std::vector<std::string> QtArguments(const std::string& program, const char* root)
{
    const std::string folder =
        QString::fromLatin1(root ? root : "").toUtf8().toStdString() + "/Lib/Dll_x64";
    // With an error_code, a failed lookup yields false instead of throwing.
    std::error_code error;
    if (root && *root && std::filesystem::is_directory(folder, error))
        return {program, "-platformpluginpath", folder};
    return {program};
}
