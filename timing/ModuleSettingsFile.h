#pragma once

#include "settings/IniSaver.h"

#include <string>
#include <vector>

namespace Corvane {

// Where a clock module's settings file is read and written, and the lines that say what was done
// to find it there.
struct ModuleSettingsFile
{
    std::string path;
    std::vector<std::string> lines;
};

// The settings file `fileName` of a clock module, in the user's configuration folder. The
// modules kept theirs in the working folder before: a file of that name found there is moved to
// the configuration folder when that holds none, its bytes unchanged, and left alone when it
// holds one, which is used; each is said in a line. A file that cannot be moved is copied, and
// one that cannot be copied either is used where it is. Without a configuration folder the file
// is the working folder's.
ModuleSettingsFile LocateModuleSettings(const std::string& fileName);

// A module's settings record, auto-saved, over the file `file.path`: the lines that placed the
// file go where the record's refused values go.
class ModuleSettingsSaver : public IniSaver
{
protected:
    explicit ModuleSettingsSaver(const ModuleSettingsFile& file) : IniSaver(file.path, false, true)
    {
        for (const auto& line : file.lines)
            Protocol().ReportRefusal(line);
    }
};

} // namespace Corvane
