#pragma once

// Number text: the interpreter's literals, >FLOAT and the number output words.

#include "forth/ficl.h"

#include <string>
#include <string_view>

namespace Forth {

struct NumberText
{
    enum Kind { kSingle, kDouble, kFloat } kind = kSingle;
    __int128 value = 0;
    double f = 0.0;
};

// Value of a digit character in any base up to 36; -1 for other characters.
int DigitValue(char c);

// An integer literal in `base` (prefixes # $ % select 10, 16, 2; 'c' is a character; a trailing
// dot makes a double) or, in base 10, a float literal: digits with an exponent (1e, 3.1e9,
// -2.5E-3) or with a dot inside them (1.5).
bool ParseNumber(std::string_view text, FICL_UNS base, NumberText& out);

// The text form >FLOAT accepts: a significand with an optional exponent (1.5, 1E3, 1.5+3);
// blanks only give zero.
bool ToFloat(std::string_view text, double& out);

std::string FormatUnsigned(unsigned __int128 v, unsigned base);
std::string FormatSigned(__int128 v, unsigned base);

// F. form: fixed point with `precision` significant digits ("1.5", "3100000000.").
std::string FormatFixed(double f, unsigned precision);
// FS. and FE. forms ("3.1E9", "31.E3").
std::string FormatScientific(double f, unsigned precision, bool engineering);

// REPRESENT: `digits` significant digits of f, the decimal exponent and the sign; false for
// values without a digit form (infinities, NaN).
bool Represent(double f, unsigned digits, std::string& out, int& exponent, bool& negative);

} // namespace Forth
