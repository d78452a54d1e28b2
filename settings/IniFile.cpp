#include "settings/IniFile.h"

#include "settings/ReplaceFile.h"
#include "support/FileSystem.h"

#include <fstream>
#include <sstream>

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
    std::ifstream in(NativePath(m_path));
    if (in.is_open())
        Parse(in);
}

bool IniFile::Save()
{
    std::ostringstream text;
    Write(text);
    std::string error;
    if (ReplaceFile(m_path, text.str(), error))
        return true;
    m_log.Log("Settings file " + m_path + " not saved: " + error);
    return false;
}

IniMemory::IniMemory() : IniProtocol(100000) {}

IniMemory::IniMemory(const std::string& text, int lineSize) : IniProtocol(lineSize)
{
    SetText(text);
}

IniMemory::~IniMemory() = default;

} // namespace Corvane
