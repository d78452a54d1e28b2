#pragma once

#include "settings/IniProtocol.h"

#include <Poco/AutoPtr.h>

#include <optional>
#include <string>
#include <vector>

namespace Poco::Util {
class JSONConfiguration;
}

namespace Corvane {

// The settings interface over a JSON document. Keys go unchanged to the configuration, whose
// syntax applies ("a.b" names a nested member, "a[2]" an array element); CurrentSection and the
// inherited section map play no part. Lists are stored as key.Size and key.Data[i].
class JsonProtocol : public IniProtocol
{
public:
    explicit JsonProtocol(int lineSize);
    ~JsonProtocol() override;

    Poco::Util::JSONConfiguration& Configuration();

    int ReadList(const std::string& key, StringList& list, bool commentBlock) override;
    bool ReadBool(const std::string& key, bool defaultValue) override;
    int ReadInt(const std::string& key, int defaultValue) override;
    std::uint32_t ReadUInt(const std::string& key, std::uint32_t defaultValue) override;
    std::uint64_t ReadUInt64(const std::string& key, std::uint64_t defaultValue) override;
    std::int64_t ReadInt64(const std::string& key, std::int64_t defaultValue) override;
    float ReadFloat(const std::string& key, float defaultValue) override;
    double ReadReal(const std::string& key, double defaultValue) override;
    double ReadDouble(const std::string& key, double defaultValue) override;
    std::string ReadString(const std::string& key, const std::string& defaultValue) override;
    // Elements key[i] of the array `key` replace the vector's elements; the vector is never
    // resized. A key that is no array reads nothing.
    std::size_t ReadCharArray(const std::string& key, std::vector<char>& values) override;
    std::size_t ReadIntArray(const std::string& key, std::vector<int>& values) override;
    std::size_t ReadFloatArray(const std::string& key, std::vector<float>& values) override;

    void WriteList(const std::string& key, const StringList& list, bool commentBlock) override;
    void WriteBool(const std::string& key, bool value) override;
    void WriteInt(const std::string& key, int value) override;
    // Unsigned and 64-bit values are stored as decimal JSON strings.
    void WriteUInt(const std::string& key, std::uint32_t value) override;
    void WriteUInt64(const std::string& key, std::uint64_t value) override;
    void WriteInt64(const std::string& key, std::int64_t value) override;
    void WriteFloat(const std::string& key, float value) override;
    void WriteReal(const std::string& key, double value) override;
    void WriteDouble(const std::string& key, double value) override;
    void WriteString(const std::string& key, const std::string& value) override;
    // Char elements are stored as JSON booleans (element not zero).
    void WriteCharArray(const std::string& key, const std::vector<char>& values) override;
    void WriteIntArray(const std::string& key, const std::vector<int>& values) override;
    void WriteFloatArray(const std::string& key, const std::vector<float>& values) override;

    // Loads a JSON document; a top-level object replaces the content. Syntax errors and numbers
    // out of range throw the JSON library's exception and leave the content as it was.
    void Parse(std::istream& in) override;
    // Saves the document with an indent of 2.
    void Write(std::ostream& out) override;
    // The number of top-level members.
    std::size_t CountLimit() const override;

    std::size_t ReadDoubleArray(const std::string& key, std::vector<double>& values);
    std::size_t WriteDoubleArray(const std::string& key, const std::vector<double>& values);
    // Appends every element of the array `key`; a key that is no array appends nothing.
    std::size_t ReadStringArray(const std::string& key, std::vector<std::string>& values);
    // Writes key.Data[i]; no count.
    std::size_t WriteStringArray(const std::string& key, const std::vector<std::string>& values);

private:
    // The element count of the array `key`; none when the key is missing or no array.
    std::optional<std::size_t> ArrayLength(const std::string& key);
    // A value that the configuration cannot convert, or a key it cannot address, reads as the
    // default and is traced.
    template <typename T, typename Read> T Guarded(const std::string& key, T fallback, Read read);
    // A key the configuration cannot address (a member below a non-object) is traced.
    template <typename Setter> void Written(const std::string& key, Setter set);
    // Each element key[i] that exists is read by `get(element key)`, guarded as above.
    template <typename T, typename Get>
    std::size_t ReadElements(const std::string& key, std::vector<T>& values, Get get);
    // Each value is written to key[i] by `set(element key, value)`, guarded as above.
    template <typename T, typename Set>
    void WriteElements(const std::string& key, const std::vector<T>& values, Set set);

    Poco::AutoPtr<Poco::Util::JSONConfiguration> m_config;
};

// A JSON settings store bound to one file, loaded when built (unless noLoad) and saved on
// request and, with autoSave, when destroyed.
class JsonFile : public JsonProtocol
{
public:
    JsonFile(const std::string& path, bool noLoad, int lineSize, bool autoSave);
    ~JsonFile() override;

    // A missing file changes nothing. A file that cannot be read or parsed ("JSON Syntax is
    // invalid. -- " and the parser's reason) changes nothing, is reported on stderr and in the
    // trace log, and is kept by the next save (moved aside before the new file is written).
    void Load();
    // Replaces the file as a whole; a failure is traced and returns false.
    bool Save();

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_autoSave;
};

} // namespace Corvane
