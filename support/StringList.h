#pragma once

#include "support/EventHandler.h"
#include "support/ProcessEvents.h"

#include <cstdint>
#include <list>
#include <string>

namespace Corvane {

// An ordered list of text lines: loaded from and saved to files, split and joined, and
// flattened into one text in which every item is followed by the byte 0x03.
class StringList
{
public:
    // Fired with whole percentages while a file loads, then with 100.
    Tether::EventHandler<ProcessProgressEvent> OnProgress;
    // Fired with 0 when a load or a save has finished.
    Tether::EventHandler<ProcessCompletionEvent> OnCompletion;

    static constexpr char Separator = '\x03';

    StringList();
    // Copies take the lines only; their handlers start unbound.
    StringList(const StringList& other);
    StringList& operator=(const StringList& other);
    ~StringList();

    std::uint64_t Count() const;
    void Add(const std::string& line);
    // The empty text when `index` is not below the count.
    std::string Item(std::size_t index) const;
    // Nothing happens when there is no such line.
    void Delete(int index);
    // The empty text when the list is empty.
    std::string PopFront();
    // The first line that equals `text`, begins with it or is its beginning, letter case
    // aside; -1 when none does.
    int IndexOf(const std::string& text) const;
    void Clear();

    using const_iterator = std::list<std::string>::const_iterator;
    const_iterator begin() const { return m_lines.begin(); }
    const_iterator end() const { return m_lines.end(); }

    // Appends every maximal run of non-delimiters (never an empty line); returns the new count.
    int Tokenize(const std::string& text, const char* delimiters);
    // Every line followed by `separator`, the last one included.
    std::string Join(const std::string& separator) const;
    std::string Text() const;
    // Replaces the content by the fields between separators; the piece after the last
    // separator is a line even when empty, so every text gives at least one line.
    void SetText(const std::string& text, const std::string& separator);
    void SetText(const std::string& text);

    bool FileReadable(const std::string& path) const;
    // Replaces the content by the file's lines (a final line end gives a final empty line);
    // false, with the list untouched, when the file does not open.
    bool LoadFromFile(const std::string& path);
    // Writes Text(); false when the file cannot be written.
    bool SaveToFile(const std::string& path);
    // Writes the lines one per line.
    void SaveLines(const std::string& path) const;

    // Appends the revision names that can follow the one in `partCode` ("1234B" gives 1234B1,
    // 1234C and 1234C1).
    void AddNextRevisions(const std::string& partCode);

private:
    std::list<std::string> m_lines;
};

// The tokens of `text` between line ends, tabs, colons, spaces and commas, joined by
// `separator`; the text unchanged when it has no token.
std::string ReplaceSeparators(const std::string& text, char separator);

} // namespace Corvane
