/*
 * Cuts part codes at dashes, digit runs and letters, and scores how alike two texts are. The
 * cutting functions are independent of each other and keep no state; text without the wanted mark
 * gives either an empty result or the input unchanged, depending on the function. StringMatcher
 * rests on Distance, which Similarity scales to the longer text and SimilarityNoCase applies to
 * lower-case copies.
 */
#include "support/PartCode.h"

#include "support/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace Corvane {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLetter(char c)
{
    // The cast keeps characters above 127 from reaching isalpha as negative values, which is
    // undefined.
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

} // namespace

std::string DigitRunBefore(const std::string& text, const std::string& separator)
{
    if (text.empty() || separator.empty())
        return std::string();
    // The search starts at 1 so that text[pos - 1] exists; a separator at the very beginning is
    // passed over.
    std::size_t pos = text.find(separator, 1);
    while (pos != std::string::npos && !IsDigit(text[pos - 1]))
        pos = text.find(separator, pos + 1);
    if (pos == std::string::npos)
        return std::string();
    std::size_t start = 0;
    // Stopping at 1 keeps the unsigned index from wrapping. A run that reaches back to index 1
    // leaves start at 0, so "12-x" gives "12-" with no character in front.
    for (std::size_t k = pos - 1; k >= 1; --k) {
        if (!IsDigit(text[k])) {
            start = k;
            break;
        }
    }
    return text.substr(start, pos - start + 1);
}

std::string DigitsAfterLast(const std::string& text, const std::string& characters)
{
    const std::size_t p = text.find_last_of(characters);
    if (text.empty() || p == std::string::npos)
        return std::string();
    // When the match is the last character, end equals the text size and the result is empty.
    std::size_t end = p + 1;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    return text.substr(p + 1, end - p - 1);
}

std::string BeforeLast(const std::string& text, const std::string& characters)
{
    if (text.empty())
        return std::string();
    const std::size_t p = text.find_last_of(characters);
    if (p == std::string::npos)
        return text;
    // Unsigned on purpose: a negative count wraps and is limited to the whole text.
    const std::size_t count = p - characters.size() + 1;
    // With "AB-12/3" and the set "-/", the last match is at 5, the count is 5 - 2 + 1 = 4 and the
    // result is "AB-1".
    return text.substr(0, std::min(count, text.size()));
}

std::string BeforeDash(const std::string& text)
{
    // Without a dash, find returns npos and substr gives the whole text.
    return text.substr(0, text.find('-'));
}

int DashNumberThousands(const std::string& text)
{
    // Integer division drops the remainder: "12345-6" gives 12 * 1000 = 12000. Text without a
    // leading number gives 0.
    return std::atoi(BeforeDash(text).c_str()) / 1000 * 1000;
}

int DashNumberTenThousands(const std::string& text)
{
    return std::atoi(BeforeDash(text).c_str()) / 10000 * 10000;
}

std::string DropUnitLetter(const std::string& text)
{
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (text.empty() || IsLetter(text[0]))
            return text;
        // Without a dash, a text that starts with a non-letter is cut at its first letter: "1000M"
        // gives "1000".
        const auto letter = std::find_if(text.begin(), text.end(), IsLetter);
        return std::string(text.begin(), letter);
    }
    std::size_t pos = dash + 1;
    while (pos < text.size() && IsDigit(text[pos]))
        ++pos;
    if (pos >= text.size())
        return text;
    // Moves to the last letter of the group, so only that one is dropped: "AB-1000MX" becomes
    // "AB-1000M".
    if (IsLetter(text[pos]))
        while (pos + 1 < text.size() && IsLetter(text[pos + 1]))
            ++pos;
    std::string result = text.substr(0, pos);
    const std::size_t next = text.find('-', pos);
    // Takes the next dash and at most two characters after it; for "AB-1000M-L1" that is "-L1",
    // and anything further is cut off.
    if (next != std::string::npos)
        result += text.substr(next, 3);
    return result;
}

bool MatchesDashedPrefix(const std::string& a, const std::string& b)
{
    if (a.find('-') == std::string::npos && b.find('-') == std::string::npos)
        return false;
    // Only the shorter length is compared, so "AB-1" matches "AB-1000", and an empty text matches
    // any text with a dash.
    const std::size_t n = std::min(a.size(), b.size());
    return a.compare(0, n, b, 0, n) == 0;
}

bool HasLOption(const std::string& text)
{
    const std::string upper = ToUpper(text);
    for (const char* option : {"-L1", "-L2", "-L3", "-L4"})
        if (upper.find(option) != std::string::npos)
            return true;
    return false;
}

float DigitShare(const std::string& text)
{
    if (text.empty() || text[0] == '(')
        return 0.0f;
    const auto digits = std::count_if(text.begin(), text.end(), IsDigit);
    return static_cast<float>(digits) / static_cast<float>(text.size());
}

bool IsMostlyDigits(const std::string& text)
{
    return DigitShare(text) > 0.5f;
}

bool IsMostlyNonDigits(const std::string& text)
{
    // Exactly half counts here: "12AB" has a share of 0.5. Empty text and text starting with '('
    // also land on this side.
    return DigitShare(text) <= 0.5f;
}

int StringMatcher::Distance(const std::string& a, const std::string& b) const
{
    const int n = static_cast<int>(a.size());
    const int m = static_cast<int>(b.size());
    if (n == 0)
        return m;
    if (m == 0)
        return n;
    const int cols = m + 1;
    // Cell (i, j) holds the distance between the first i characters of a and the first j of b,
    // stored row by row in one vector.
    std::vector<int> d(static_cast<std::size_t>(n + 1) * cols);
    auto at = [&](int i, int j) -> int& { return d[static_cast<std::size_t>(i) * cols + j]; };
    for (int i = 0; i <= n; ++i)
        at(i, 0) = i;
    for (int j = 0; j <= m; ++j)
        at(0, j) = j;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= m; ++j) {
            const int cost = a[i - 1] != b[j - 1] ? 1 : 0;
            at(i, j) = Min3(at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost);
            if (i >= 3 && j >= 3) {
                // Each mismatch in the exchanged pair adds 1, so only a true exchange can beat two
                // substitutions: "abcd" against "abdc" takes cell (2, 2) = 0 plus 1.
                const int swapped = at(i - 2, j - 2) + 1 + (b[j - 1] != a[i - 2] ? 1 : 0) +
                                    (a[i - 1] != b[j - 2] ? 1 : 0);
                at(i, j) = std::min(at(i, j), swapped);
            }
        }
    }
    return at(n, m);
}

float StringMatcher::Similarity(const std::string& a, const std::string& b) const
{
    const float longer = static_cast<float>(std::max(a.size(), b.size()));
    // Avoids dividing by zero for two empty texts. Otherwise the distance is at most the longer
    // length, so the result stays within 0 to 1.
    if (longer == 0.0f)
        return 1.0f;
    return 1.0f - static_cast<float>(Distance(a, b)) / longer;
}

float StringMatcher::SimilarityNoCase(const std::string& a, const std::string& b) const
{
    return Similarity(ToLower(a), ToLower(b));
}

float StringMatcher::ExactScore(const std::string& a, const std::string& b) const
{
    return ToLower(a) == ToLower(b) ? 1.0f : 0.0f;
}

int StringMatcher::Min3(int a, int b, int c) const
{
    return std::min(std::min(a, b), c);
}

} // namespace Corvane
