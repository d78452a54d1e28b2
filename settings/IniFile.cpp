#include "settings/IniFile.h"

#include "support/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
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
    const std::string native = NativePath(m_path);
    std::error_code error;
    const auto status = std::filesystem::status(native, error);
    if (!std::filesystem::exists(status))
        return;
    if (std::filesystem::is_directory(status)) {
        MarkUnreadable(m_path, "Settings file cannot be read: it is a folder");
        return;
    }
    std::ifstream in(native, std::ios::binary);
    if (!in.is_open()) {
        MarkUnreadable(m_path,
                       std::string("Settings file cannot be read: ") + std::strerror(errno));
        return;
    }
    Parse(in);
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
