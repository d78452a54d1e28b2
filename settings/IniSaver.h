#pragma once

#include "settings/CountedPtr.h"
#include "settings/IniFile.h"
#include "settings/IniSetting.h"
#include "settings/JsonProtocol.h"

#include <list>
#include <memory>
#include <string>

namespace Corvane {

// An ordered set of bindings, loaded from and saved to a protocol in registration order.
class IniSettingsStore
{
public:
    IniSettingsStore();
    virtual ~IniSettingsStore();
    IniSettingsStore(const IniSettingsStore&) = delete;
    IniSettingsStore& operator=(const IniSettingsStore&) = delete;

    // Keeps a clone of the binding; callers pass a temporary.
    void Add(const IIniSaveable& binding);
    void Add(const IIniSaveable* binding);
    void Load(IniProtocol& protocol);
    void Save(IniProtocol& protocol);
    void Clear();
    // Drops the bindings added after the first `count`: keys of objects about to be rebuilt.
    void Truncate(std::size_t count);
    std::size_t Count() const { return m_bindings.size(); }

private:
    std::list<CountedPtr<IIniSaveable>> m_bindings;
};

// The base of settings records: bindings over an INI file, by default in the program's folder,
// loaded when built and written back at destruction when autoSave is set. Save() updates the
// store; the file is written by the protocol (at destruction, or Protocol().Save()).
class IniSaver : public IniSettingsStore
{
public:
    IniSaver(const std::string& fileName, bool inApplicationFolder, bool autoSave);
    ~IniSaver() override;

    using IniSettingsStore::Load;
    using IniSettingsStore::Save;
    void Load();
    void Save();

    IniFile& Protocol() { return *m_protocol; }
    // Where the lines of values the record refuses go, each led by the file's name; lines
    // refused before wait for it.
    void SetRefusalSink(RefusalSink sink);
    // The program's folder, ending with '/' (empty when it is unknown).
    const std::string& ApplicationFolder() const { return m_folder; }
    const std::string& FileName() const { return m_fileName; }

    static std::string DefaultFileName();

private:
    std::unique_ptr<IniFile> m_protocol;
    std::string m_folder;
    std::string m_fileName;
};

// An IniSaver on a path used unchanged, never written back.
class IniReader : public IniSaver
{
public:
    explicit IniReader(const std::string& path);
};

// Bindings over INI text held in memory.
class IniParser : public IniSettingsStore
{
public:
    IniParser();
    ~IniParser() override;

    using IniSettingsStore::Load;
    using IniSettingsStore::Save;
    void Load();
    void Save();
    std::string Text();
    void SetText(const std::string& text);
    IniMemory& Protocol() { return *m_protocol; }

private:
    std::unique_ptr<IniMemory> m_protocol;
};

// Bindings over a JSON file, placed and saved as IniSaver does.
class JsonSaver : public IniSettingsStore
{
public:
    JsonSaver(const std::string& fileName, bool inApplicationFolder, bool autoSave);
    ~JsonSaver() override;

    using IniSettingsStore::Load;
    using IniSettingsStore::Save;
    void Load();
    void Save();

    // "." gives the whole document; another key the text of the member it names (empty when
    // missing).
    std::string Get(const std::string& key);
    // `command` is a JSON object {"name": ..., "value": ...}. The name "." loads the value as the
    // whole document; another name sets that member to the value as a string. A command that
    // does not parse, or has an empty name or value, changes nothing.
    void Set(const std::string& command);

    JsonFile& Protocol() { return *m_protocol; }
    const std::string& ApplicationFolder() const { return m_folder; }
    const std::string& FileName() const { return m_fileName; }

private:
    std::unique_ptr<JsonFile> m_protocol;
    std::string m_folder;
    std::string m_fileName;
};

} // namespace Corvane
