#pragma once

#include "settings/IniProtocol.h"

#include <string>

namespace Corvane {

// A settings store bound to one INI file: loaded when built (unless noLoad), saved on request
// and, with autoSave, when destroyed. Windows-form paths are accepted.
class IniFile : public IniProtocol
{
public:
    IniFile(const std::string& path, bool noLoad, int lineSize, bool autoSave);
    ~IniFile() override;

    // Merges the file into what the store holds; a missing file changes nothing. A file that
    // exists but cannot be read changes nothing, is reported, and is kept by the next save.
    void Load();
    // Replaces the file as a whole (new file, then rename), so a failed save leaves the old
    // file intact; a failure is traced and returns false.
    bool Save();

    const std::string& Path() const { return m_path; }
    bool AutoSave() const { return m_autoSave; }

private:
    std::string m_path;
    bool m_autoSave;
};

// A settings store filled from text held in memory.
class IniMemory : public IniProtocol
{
public:
    IniMemory();
    IniMemory(const std::string& text, int lineSize);
    ~IniMemory() override;
};

} // namespace Corvane
