/*
 * Moves values between registered bindings and a settings protocol that holds them as keyed text,
 * over an INI file, INI text in memory or a JSON file. Load() hands the protocol to the bindings,
 * and Save() does the same the other way. For in-memory text the order matters: SetText() before
 * Load(), and Save() before Text(), because the bindings and the text meet only in the protocol's
 * store.
 */
#include "settings/IniSaver.h"

#include "support/OsHelpers.h"
#include "support/TraceLog.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Util/JSONConfiguration.h>

#include <filesystem>
#include <sstream>

namespace Corvane {

IniSettingsStore::IniSettingsStore() = default;

IniSettingsStore::~IniSettingsStore()
{
    Clear();
}

void IniSettingsStore::Add(const IIniSaveable& binding)
{
    m_bindings.emplace_back(binding.Clone());
}

void IniSettingsStore::Add(const IIniSaveable* binding)
{
    // A null pointer is ignored, so the list holds only clones made from real bindings.
    if (binding)
        Add(*binding);
}

void IniSettingsStore::Load(IniProtocol& protocol)
{
    for (auto& binding : m_bindings)
        binding->Load(protocol);
}

void IniSettingsStore::Save(IniProtocol& protocol)
{
    for (auto& binding : m_bindings)
        binding->Save(protocol);
}

void IniSettingsStore::Clear()
{
    m_bindings.clear();
}

void IniSettingsStore::Truncate(std::size_t count)
{
    // Drops from the back, so the earliest bindings keep their order: with 5 held, Truncate(3)
    // removes the fifth, then the fourth. A count at or above the size changes nothing.
    while (m_bindings.size() > count)
        m_bindings.pop_back();
}

IniSaver::IniSaver(const std::string& fileName, bool inApplicationFolder, bool autoSave)
    : m_folder(inApplicationFolder ? Corvane::ApplicationFolder() : std::string()),
      m_fileName(fileName)
{
    // Built in the body because m_protocol is declared before m_folder: in the initializer list it
    // would read m_folder before that string is constructed.
    m_protocol = std::make_unique<IniFile>(m_folder + fileName, false, 100000, autoSave);
}

IniSaver::~IniSaver()
{
    // The protocol ends while the bindings still exist. Save() is not called here, so bound values
    // changed since the last Save() do not reach the store.
    m_protocol.reset();
    Clear();
}

void IniSaver::Load()
{
    Load(*m_protocol);
}

void IniSaver::Save()
{
    Save(*m_protocol);
}

void IniSaver::SetRefusalSink(RefusalSink sink)
{
    // An empty sink is passed on as empty; wrapped in the lambda below it would look set, and the
    // refused lines would no longer wait.
    if (!sink) {
        m_protocol->SetRefusalSink({});
        return;
    }
    // Only the last path component leads the line: "conf/Settings.ini" gives "Settings.ini: " and
    // the text. The lambda owns its copy.
    const std::string file = std::filesystem::path(m_fileName).filename().string();
    m_protocol->SetRefusalSink(
        [file, sink = std::move(sink)](const std::string& line) { sink(file + ": " + line); });
}

std::string IniSaver::DefaultFileName()
{
    return "Settings.ini";
}

IniReader::IniReader(const std::string& path) : IniSaver(path, false, false) {}

IniParser::IniParser() : m_protocol(std::make_unique<IniMemory>()) {}

IniParser::~IniParser()
{
    m_protocol.reset();
    Clear();
}

void IniParser::Load()
{
    Load(*m_protocol);
}

void IniParser::Save()
{
    Save(*m_protocol);
}

std::string IniParser::Text()
{
    return m_protocol->Text();
}

void IniParser::SetText(const std::string& text)
{
    m_protocol->SetText(text);
}

JsonSaver::JsonSaver(const std::string& fileName, bool inApplicationFolder, bool autoSave)
    : m_folder(inApplicationFolder ? Corvane::ApplicationFolder() : std::string()),
      m_fileName(fileName)
{
    m_protocol = std::make_unique<JsonFile>(m_folder + fileName, false, 100000, autoSave);
}

JsonSaver::~JsonSaver()
{
    m_protocol.reset();
    Clear();
}

void JsonSaver::Load()
{
    Load(*m_protocol);
}

void JsonSaver::Save()
{
    Save(*m_protocol);
}

std::string JsonSaver::Get(const std::string& key)
{
    if (key == ".")
        return m_protocol->Text();
    try {
        // The raw read leaves "${...}" references in the value unexpanded.
        return m_protocol->Configuration().getRawString(key, std::string());
    } catch (const Poco::Exception&) {
        return std::string();
    }
}

void JsonSaver::Set(const std::string& command)
{
    std::string name;
    std::string value;
    try {
        const Poco::Dynamic::Var parsed = Poco::JSON::Parser().parse(command);
        // Valid JSON that is not an object, such as an array, throws here and is dropped like a
        // parse error.
        const auto object = parsed.extract<Poco::JSON::Object::Ptr>();
        if (!object)
            return;
        name = object->has("name") ? object->get("name").convert<std::string>() : std::string();
        // Conversion accepts non-text values too: {"name": "a", "value": 5} stores "5" under a.
        value = object->has("value") ? object->get("value").convert<std::string>() : std::string();
    } catch (const Poco::Exception&) {
        return;
    }
    if (name.empty() || value.empty())
        return;
    try {
        if (name == ".") {
            std::istringstream document(value);
            m_protocol->Parse(document);
        } else {
            m_protocol->Configuration().setString(name, value);
        }
    } catch (const Poco::Exception& e) {
        TraceLog log(true, 5);
        log.Log("JSON setting " + name + " not set: " + e.displayText());
    }
}

} // namespace Corvane
