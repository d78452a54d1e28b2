/*
 * Keeps an ordered list of text lines and builds splitting, joining, file access and part revision
 * codes on it. Tokenize and AddNextRevisions append to the lines already held, whereas SetText and
 * LoadFromFile replace them. LoadFromFile and SaveToFile report to their listeners through events
 * fired during the call. ReplaceSeparators combines Tokenize and Join on a temporary list.
 */
#include "support/StringList.h"

#include "support/FileSystem.h"
#include "support/PartCode.h"
#include "support/StringUtils.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Corvane {

StringList::StringList() = default;

StringList::StringList(const StringList& other) : m_lines(other.m_lines) {}

StringList& StringList::operator=(const StringList& other)
{
    if (this != &other)
        m_lines = other.m_lines;
    return *this;
}

StringList::~StringList()
{
    m_lines.clear();
}

std::uint64_t StringList::Count() const
{
    return m_lines.size();
}

void StringList::Add(const std::string& line)
{
    m_lines.push_back(line);
}

std::string StringList::Item(std::size_t index) const
{
    // An index out of range gives the same result as an empty line; callers that must tell them
    // apart check Count first.
    if (index >= m_lines.size())
        return std::string();
    auto it = m_lines.begin();
    std::advance(it, index);
    return *it;
}

void StringList::Delete(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_lines.size())
        return;
    auto it = m_lines.begin();
    std::advance(it, index);
    m_lines.erase(it);
}

std::string StringList::PopFront()
{
    if (m_lines.empty())
        return std::string();
    std::string first = std::move(m_lines.front());
    m_lines.pop_front();
    return first;
}

int StringList::IndexOf(const std::string& text) const
{
    int index = 0;
    for (const auto& line : m_lines) {
        if (PrefixCompareNoCase(line, text) == 0)
            return index;
        ++index;
    }
    return -1;
}

void StringList::Clear()
{
    m_lines.clear();
}

// Runs of delimiters yield no empty tokens. The result counts the whole list, not just the new
// tokens: "a,,b" split at "," into a list already holding one line returns 3. With no delimiters,
// a non-empty text becomes a single token.
int StringList::Tokenize(const std::string& text, const char* delimiters)
{
    // C-string semantics: the text ends at its first NUL.
    const std::string body(text.c_str());
    const std::string set(delimiters ? delimiters : "");
    std::size_t pos = body.find_first_not_of(set);
    while (pos != std::string::npos) {
        const std::size_t end = body.find_first_of(set, pos);
        m_lines.push_back(body.substr(pos, end == std::string::npos ? end : end - pos));
        pos = end == std::string::npos ? end : body.find_first_not_of(set, end);
    }
    return static_cast<int>(m_lines.size());
}

// The separator also follows the last line: "a" and "b" joined with "," give "a,b,". An empty list
// gives an empty text.
std::string StringList::Join(const std::string& separator) const
{
    std::string out;
    for (const auto& line : m_lines) {
        out += line;
        out += separator;
    }
    return out;
}

std::string StringList::Text() const
{
    return Join(std::string(1, Separator));
}

void StringList::SetText(const std::string& text, const std::string& separator)
{
    m_lines.clear();
    // An empty separator is found at every position without advancing, so the loop below would
    // never end.
    if (separator.empty()) {
        m_lines.push_back(text);
        return;
    }
    std::size_t pos = 0;
    for (std::size_t found = text.find(separator); found != std::string::npos;
         found = text.find(separator, pos)) {
        m_lines.push_back(text.substr(pos, found - pos));
        pos = found + separator.size();
    }
    // The remainder is added even when empty: "a,b," split at "," gives "a", "b" and an empty
    // line, and an empty text gives one empty line.
    m_lines.push_back(text.substr(pos));
}

void StringList::SetText(const std::string& text)
{
    SetText(text, std::string(1, Separator));
}

bool StringList::FileReadable(const std::string& path) const
{
    std::ifstream in(NativePath(path));
    return in.is_open();
}

bool StringList::LoadFromFile(const std::string& path)
{
    std::ifstream in(NativePath(path));
    if (!in.is_open())
        return false;
    const std::uint64_t size = FileSize(path);
    // Cleared only once the file is open, so a failed load keeps the old lines.
    m_lines.clear();
    std::uint64_t bytes = 0;
    int reported = -1;
    while (in.good()) {
        std::string line;
        std::getline(in, line);
        // Files written on Windows end their lines with CR LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        bytes += line.size();
        m_lines.push_back(std::move(line));
        // Skips the division for a size of 0. Progress fires only when the whole percentage
        // changes: 30 bytes of 200 report 15.
        if (size != 0) {
            const int percent = static_cast<int>(bytes * 100 / size);
            if (percent != reported) {
                ProcessProgressEvent progress(percent);
                OnProgress.Fire(progress);
                reported = percent;
            }
        }
    }
    // Line ends are not counted in `bytes`, so the loop may stop short of 100; this reports the
    // end in either case.
    if (size != 0) {
        ProcessProgressEvent done(100);
        OnProgress.Fire(done);
    }
    ProcessCompletionEvent completion(0);
    OnCompletion.Fire(completion);
    return true;
}

bool StringList::SaveToFile(const std::string& path)
{
    std::ofstream out(NativePath(path), std::ios::out | std::ios::trunc);
    if (!out.is_open())
        return false;
    out << Text();
    // Buffered text may reach the file only on closing, so the failure check has to come after it.
    out.close();
    if (out.fail())
        return false;
    ProcessCompletionEvent completion(0);
    OnCompletion.Fire(completion);
    return true;
}

void StringList::SaveLines(const std::string& path) const
{
    std::ofstream out(NativePath(path), std::ios::out | std::ios::trunc);
    if (!out.is_open())
        return;
    // Each line is flushed as it is written, so the lines before an interruption have already left
    // the stream's buffer.
    for (const auto& line : m_lines)
        out << line << '\n' << std::flush;
}

namespace {

// The number of decimal digits that `text` starts with.
std::size_t LeadingDigits(const std::string& text)
{
    std::size_t digits = 0;
    // isdigit is undefined for negative values, which a plain char may hold; hence the cast.
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    return digits;
}

std::string Suffix(char letter, const std::string& tail)
{
    std::string text(1, letter);
    text += tail;
    return text;
}

} // namespace

// Appends the codes that may follow `partCode`. "1234" gives "1234A" and "1234A1"; "1234B2" gives
// "1234B3", "1234C" and "1234C1".
void StringList::AddNextRevisions(const std::string& partCode)
{
    if (partCode.empty())
        return;
    std::string stem;
    if (partCode.find('-') == std::string::npos)
        stem = partCode.substr(0, LeadingDigits(partCode));
    else
        stem = DigitRunBefore(partCode, "-");
    // The bound keeps substr from throwing should the stem be longer than the code.
    std::string rest = partCode.substr(std::min(stem.size(), partCode.size()));

    auto addSuffixes = [&](std::initializer_list<std::string> suffixes) {
        for (const auto& suffix : suffixes)
            m_lines.push_back(stem + suffix);
    };
    auto moveToStem = [&](std::size_t count) {
        stem += rest.substr(0, count);
        rest.erase(0, count);
    };

    moveToStem(LeadingDigits(rest));
    // An L and the character after it belong to the stem, not to the revision: "1234L5" gives
    // "1234L5A" and "1234L5A1".
    if (!rest.empty() && rest[0] == 'L')
        moveToStem(2);
    if (rest.empty()) {
        addSuffixes({"A", "A1"});
        return;
    }
    // Without a revision letter there is nothing to count on from, so the list stays as it was.
    if (!std::isalpha(static_cast<unsigned char>(rest[0])))
        return;
    const char letter = rest[0];
    const char next = static_cast<char>(letter + 1);
    rest.erase(0, 1);
    long long number = 0;
    if (!rest.empty()) {
        std::istringstream in(rest);
        int read = 0;
        // A missing or unreadable number counts as 0, so "1234B" leads to "1234B1". The wider type
        // of `number` lets the largest int be incremented without overflow.
        number = (in >> read) ? read : 0;
    }
    addSuffixes({Suffix(letter, std::to_string(number + 1)), Suffix(next, ""), Suffix(next, "1")});
}

std::string ReplaceSeparators(const std::string& text, char separator)
{
    StringList tokens;
    // Text without a token is returned unchanged, which also guarantees that `out` below is not
    // empty.
    if (tokens.Tokenize(text, "\n\r\t: ,") == 0)
        return text;
    std::string out = tokens.Join(std::string(1, separator));
    // Drops the separator that Join puts after the last token: "a: b,c" with '-' becomes "a-b-c".
    out.pop_back();
    return out;
}

} // namespace Corvane
