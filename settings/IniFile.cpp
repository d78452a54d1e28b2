/*
 * Binds the INI store to a file, loaded on construction and saved on request or at destruction, or
 * to text in memory.
 */
#include "settings/IniFile.h"

#include <fstream>

namespace Corvane {

IniFile::IniFile(const std::string& path, bool noLoad, int lineSize, bool autoSave)
    : IniProtocol(lineSize), m_path(path), m_autoSave(autoSave)
{
    if (!noLoad)
        Load();
}

IniFile::~IniFile()
{
    if (m_autoSave)
        Save();
}

void IniFile::Load()
{
    std::ifstream in;
    if (!OpenToLoad(m_path, in))
        return;
    Parse(in);
    // bad() reports a read error; reaching the end of the file does not set it.
    if (in.bad())
        MarkUnreadable(m_path, "Settings file cannot be read: read error");
}

bool IniFile::Save()
{
    return SaveTo(m_path);
}

IniMemory::IniMemory() : IniProtocol(100000) {}

IniMemory::IniMemory(const std::string& text, int lineSize) : IniProtocol(lineSize)
{
    SetText(text);
}

IniMemory::~IniMemory() = default;

} // namespace Corvane
