#pragma once

#include <string>

// Taking apart and comparing part codes and model names ("12345-6L2B", "AB-1000M-L1").
namespace Corvane {

// The digit run that ends at the first `separator` preceded by a digit, with the character before
// the run and the separator's first character ("AB12-x" gives "B12-"); empty when there is none.
std::string DigitRunBefore(const std::string& text, const std::string& separator);
// The digits right after the last occurrence of any of `characters`.
std::string DigitsAfterLast(const std::string& text, const std::string& characters);
// The text before the last occurrence of any of `characters`, shortened by one more character
// for every character of the set beyond the first; the whole text when there is none.
std::string BeforeLast(const std::string& text, const std::string& characters);
std::string BeforeDash(const std::string& text);
// The number before the first '-', cut towards zero to a multiple of 1000 or 10000.
int DashNumberThousands(const std::string& text);
int DashNumberTenThousands(const std::string& text);
// The model name without the letter that ends its first number group ("AB-1000M-L1" gives
// "AB-1000-L1").
std::string DropUnitLetter(const std::string& text);
// The shorter text begins the longer, and one of them holds a '-'.
bool MatchesDashedPrefix(const std::string& a, const std::string& b);
// Holds one of the option groups -L1 to -L4, letter case aside.
bool HasLOption(const std::string& text);
// Share of decimal digits; 0 for the empty text and for a text that starts with '('.
float DigitShare(const std::string& text);
bool IsMostlyDigits(const std::string& text);
bool IsMostlyNonDigits(const std::string& text);

// How alike two texts are, by their edit distance.
class StringMatcher
{
public:
    // Insertions, deletions, substitutions and adjacent transpositions cost 1 each; an exchange
    // of the first two characters is not taken as a transposition and costs 2.
    int Distance(const std::string& a, const std::string& b) const;
    // 1 - distance / length of the longer text; 1 for two empty texts.
    float Similarity(const std::string& a, const std::string& b) const;
    float SimilarityNoCase(const std::string& a, const std::string& b) const;
    // 1 when the texts are equal letter case aside, else 0.
    float ExactScore(const std::string& a, const std::string& b) const;
    int Min3(int a, int b, int c) const;
};

} // namespace Corvane
