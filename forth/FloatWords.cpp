// Floating-point words over the separate float stack.

#include "forth/Machine.h"
#include "forth/Numbers.h"
#include "forth/Text.h"

#include <cmath>
#include <cstring>

namespace Forth {

namespace {

using I128 = __int128;

// Counts from the top: n = 0 is sp[-1], the last float pushed, and n = 2 is sp[-3]. It returns a
// reference into the stack and checks nothing, so callers run FNeed for the deepest slot they
// touch first.
FICL_FLOAT& FAt(Machine& m, std::ptrdiff_t n)
{
    return m.fs.sp[-1 - n].f;
}

// The math function is a template argument, so each instance is a plain function that fits the
// word table. The result overwrites the operand, so the depth stays the same and no room check is
// needed.
template <double (*F)(double)> void Unary(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.FNeed(1);
    FAt(m, 0) = F(FAt(m, 0));
}

template <typename Op> void Binary(FICL_VM* vm, Op op)
{
    Machine& m = M(vm);
    m.FNeed(2);
    // The top float is the right operand. After this pop FAt(m, 0) is the left one and takes the
    // result, so 5 3 f- computes 5 - 3 and leaves 2.
    double b = m.FPop();
    FAt(m, 0) = op(FAt(m, 0), b);
}

// Takes both operands off the float stack but leaves its flag on the data stack. With a NaN
// operand f<, f> and f= give false and f<> gives true.
template <typename Op> void Compare(FICL_VM* vm, Op op)
{
    Machine& m = M(vm);
    m.FNeed(2);
    double b = m.FPop();
    double a = m.FPop();
    m.PushFlag(op(a, b));
}

void PrintFloat(Machine& m, const std::string& text)
{
    m.Out(text + " ", false);
}

// fconstant, fvalue: parses a name and defines it with `Code`; its body is the popped float.
template <FICL_CODE Code> void DefineFloat(FICL_VM* vm)
{
    Machine& m = M(vm);
    // The float is checked for before the name is parsed and the header created, so a missing
    // value cannot leave a word without its body.
    m.FNeed(1);
    std::string_view name = m.ParseNeeded();
    double f = m.FPop();
    m.Create(name, Code);
    // Must follow Create directly, since the next cell laid down becomes the body that `Code`
    // reads.
    m.Comma(CELL{.f = f});
}

void FStoreWord(FICL_VM* vm)
{
    Machine& m = M(vm);
    // Tested before the address is popped. The address comes from the data stack and the value
    // from the float stack, so each stack has its own check.
    m.FNeed(1);
    void* p = m.PopPtr();
    m.StoreAt<double>(p, m.FPop());
}

void FFetchWord(FICL_VM* vm)
{
    Machine& m = M(vm);
    void* p = m.PopPtr();
    m.FPush(m.LoadAt<double>(p));
}

// float+ and its kin: adds the size of one float of `Bytes`.
template <FICL_UNS Bytes> void AddFloatSize(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(1);
    m.At(0).u += Bytes;
}

// floats and its kin: multiplies by the size of one float of `Bytes`.
template <FICL_UNS Bytes> void FloatsSize(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(1);
    m.At(0).u *= Bytes;
}

// faligned and its kin: rounds an address up to a multiple of `Bytes`.
template <FICL_UNS Bytes> void AlignedTo(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(1);
    // Works only when `Bytes` is a power of two, because the mask clears the low bits. With 8,
    // address 13 becomes 13 + 7 = 20 and then 16, while 16 becomes 23 and then 16 again.
    m.At(0).u = (m.At(0).u + (Bytes - 1)) & ~FICL_UNS{Bytes - 1};
}

void FVariable(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Create(m.ParseNeeded(), DoCreate);
    // Fills the body with 0.0, so a fetch before the first store reads a defined value.
    m.Comma(CELL{.f = 0.0});
}

void FToS(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Room(1);
    double f = std::trunc(m.FPop());
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The upper bound is exclusive: 2^63 is exact as a double but one more than the largest signed
    // 64-bit value. Casting an out-of-range value would be undefined. Truncation comes first, so
    // -2.7 gives -2.
    if (!(f >= -9223372036854775808.0 && f < 9223372036854775808.0))
        Throw(-11);
    m.Push(static_cast<FICL_INT>(f));
}

void FToD(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Room(2);
    double f = std::trunc(m.FPop());
    // 2^127 is exact as a double, so the test has the same shape as in FToS: -2^127 passes, while
    // 2^127 and NaN do not.
    const double limit = std::ldexp(1.0, 127);
    if (!(f >= -limit && f < limit))
        Throw(-11);
    m.PushD(static_cast<I128>(f));
}

void ToFloatWord(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(2);
    FICL_UNS n = m.PopU();
    char* p = m.PopBuffer(n);
    double f = 0.0;
    // On failure no float is pushed, only a false flag, so a program must test the flag before it
    // uses the float stack.
    bool ok = ToFloat(std::string_view(p, static_cast<std::size_t>(n)), f);
    if (ok)
        m.FPush(f);
    m.PushFlag(ok);
}

void RepresentWord(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(2);
    m.FNeed(1);
    FICL_UNS n = m.PopU();
    char* p = m.PopWritableBuffer(n);
    // Has to come before the cast to unsigned below, which could otherwise cut a huge length down
    // to a small one.
    if (n > 1024)
        Throw(-24);
    std::string digits;
    int exponent = 0;
    bool negative = false;
    bool valid = Represent(m.FPop(), static_cast<unsigned>(n), digits, exponent, negative);
    // Copies at most n bytes, so the buffer is not overrun. If fewer digits come back, the bytes
    // after them keep their old contents.
    CopyBytes(p, digits.data(), std::min<std::size_t>(digits.size(), n));
    // Two cells were popped and three go back, so a stack that was full on entry would be one cell
    // short.
    m.Room(3);
    m.Push(exponent);
    m.PushFlag(negative);
    m.PushFlag(valid);
}

void FProximate(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.FNeed(3);
    double r3 = m.FPop();
    double r2 = m.FPop();
    double r1 = m.FPop();
    bool result;
    // The sign of r3 selects the test: positive is an absolute tolerance, zero compares bits, so
    // 0.0 and -0.0 differ, and negative is relative. With r1 = 100, r2 = 101 and r3 = -0.01, the
    // difference 1 is below 0.01 * 201 = 2.01, so the result is true. A NaN r3 reaches the last
    // branch and gives false.
    if (r3 > 0)
        result = std::fabs(r1 - r2) < r3;
    else if (r3 == 0) // either zero: exact, bit for bit
        result = std::memcmp(&r1, &r2, sizeof r1) == 0;
    else
        result = std::fabs(r1 - r2) < std::fabs(r3) * (std::fabs(r1) + std::fabs(r2));
    m.PushFlag(result);
}

void FDotS(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string text = Cat("<", std::to_string(m.fs.sp - m.fs.base), "> ");
    // Walks from the bottom up, so the top of the stack is printed last, and pops nothing.
    for (CELL* p = m.fs.base; p < m.fs.sp; ++p) {
        text += FormatFixed(p->f, static_cast<unsigned>(m.precision));
        text += ' ';
    }
    m.Out(text, false);
}

// Shorthand for the table's lambdas, undefined again right after it.
#define VM_ Machine& m = M(vm)

// Each row gives a name, a function and flags. f+ has no function here and names kOpFPlus instead,
// which the inner loop runs in place. Floats are 8-byte doubles, so the df words share the code of
// the plain ones, and only the sf words convert to and from 4 bytes.
const Primitive kFloat[] = {
    {"f!", FStoreWord, 0},
    {"f@", FFetchWord, 0},
    {"df!", FStoreWord, 0},
    {"df@", FFetchWord, 0},
    {"sf!",
     [](FICL_VM* vm) {
         VM_;
         m.FNeed(1);
         char* p = m.PopWritableBuffer(sizeof(float));
         auto f = static_cast<float>(m.FPop());
         // Copied as bytes, so the address need not be aligned for a float.
         std::memcpy(p, &f, sizeof f);
     },
     0},
    {"sf@",
     [](FICL_VM* vm) {
         VM_;
         m.FPush(m.LoadAt<float>(m.PopPtr()));
     },
     0},
    {"f+", nullptr, 0, kOpFPlus},
    {"f-", [](FICL_VM* vm) { Binary(vm, [](double a, double b) { return a - b; }); }, 0},
    {"f*", [](FICL_VM* vm) { Binary(vm, [](double a, double b) { return a * b; }); }, 0},
    {"f/", [](FICL_VM* vm) { Binary(vm, [](double a, double b) { return a / b; }); }, 0},
    {"f**", [](FICL_VM* vm) { Binary(vm, [](double a, double b) { return std::pow(a, b); }); }, 0},
    {"fmax", [](FICL_VM* vm) { Binary(vm, [](double a, double b) { return a < b ? b : a; }); }, 0},
    {"fmin", [](FICL_VM* vm) { Binary(vm, [](double a, double b) { return b < a ? b : a; }); }, 0},
    {"fatan2", [](FICL_VM* vm) { Binary(vm, [](double a, double b) { return std::atan2(a, b); }); },
     0},
    {"fnegate",
     [](FICL_VM* vm) {
         VM_;
         m.FNeed(1);
         FAt(m, 0) = -FAt(m, 0);
     },
     0},
    {"fabs", Unary<std::fabs>, 0},
    {"floor", Unary<std::floor>, 0},
    {"fround", Unary<std::nearbyint>, 0},
    {"ftrunc", Unary<std::trunc>, 0},
    {"fsqrt", Unary<std::sqrt>, 0},
    {"fexp", Unary<std::exp>, 0},
    {"fexpm1", Unary<std::expm1>, 0},
    {"fln", Unary<std::log>, 0},
    {"flnp1", Unary<std::log1p>, 0},
    {"flog", Unary<std::log10>, 0},
    {"falog",
     [](FICL_VM* vm) {
         VM_;
         m.FNeed(1);
         FAt(m, 0) = std::pow(10.0, FAt(m, 0));
     },
     0},
    {"fsin", Unary<std::sin>, 0},
    {"fcos", Unary<std::cos>, 0},
    {"ftan", Unary<std::tan>, 0},
    {"fasin", Unary<std::asin>, 0},
    {"facos", Unary<std::acos>, 0},
    {"fatan", Unary<std::atan>, 0},
    {"fsinh", Unary<std::sinh>, 0},
    {"fcosh", Unary<std::cosh>, 0},
    {"ftanh", Unary<std::tanh>, 0},
    {"fasinh", Unary<std::asinh>, 0},
    {"facosh", Unary<std::acosh>, 0},
    {"fatanh", Unary<std::atanh>, 0},
    {"fsincos",
     [](FICL_VM* vm) {
         VM_;
         m.FNeed(1);
         double r = m.FPop();
         // Sine goes first, which leaves the cosine on top.
         m.FPush(std::sin(r));
         m.FPush(std::cos(r));
     },
     0},
    {"f0<",
     [](FICL_VM* vm) {
         VM_;
         m.PushFlag(m.FPop() < 0);
     },
     0},
    {"f0=",
     [](FICL_VM* vm) {
         VM_;
         // True for -0.0 as well, unlike f~ with a zero tolerance.
         m.PushFlag(m.FPop() == 0);
     },
     0},
    {"f0>",
     [](FICL_VM* vm) {
         VM_;
         m.PushFlag(m.FPop() > 0);
     },
     0},
    {"f<", [](FICL_VM* vm) { Compare(vm, [](double a, double b) { return a < b; }); }, 0},
    {"f>", [](FICL_VM* vm) { Compare(vm, [](double a, double b) { return a > b; }); }, 0},
    {"f=", [](FICL_VM* vm) { Compare(vm, [](double a, double b) { return a == b; }); }, 0},
    {"f<>", [](FICL_VM* vm) { Compare(vm, [](double a, double b) { return a != b; }); }, 0},
    {"f~", FProximate, 0},
    {"fdepth",
     [](FICL_VM* vm) {
         VM_;
         m.Push(m.fs.sp - m.fs.base);
     },
     0},
    {"fdrop", [](FICL_VM* vm) { M(vm).FPop(); }, 0},
    {"fdup",
     [](FICL_VM* vm) {
         VM_;
         m.FNeed(1);
         m.FPush(FAt(m, 0));
     },
     0},
    {"fover",
     [](FICL_VM* vm) {
         VM_;
         m.FNeed(2);
         m.FPush(FAt(m, 1));
     },
     0},
    {"fswap",
     [](FICL_VM* vm) {
         VM_;
         m.FNeed(2);
         std::swap(FAt(m, 0), FAt(m, 1));
     },
     0},
    {"frot",
     [](FICL_VM* vm) {
         VM_;
         m.FNeed(3);
         // Saves the deepest of the three before the others move down over it: 1 2 3 becomes 2 3
         // 1.
         double r1 = FAt(m, 2);
         FAt(m, 2) = FAt(m, 1);
         FAt(m, 1) = FAt(m, 0);
         FAt(m, 0) = r1;
     },
     0},
    {"fnip",
     [](FICL_VM* vm) {
         VM_;
         m.FNeed(2);
         FAt(m, 1) = FAt(m, 0);
         m.FPop();
     },
     0},
    {"ftuck",
     [](FICL_VM* vm) {
         VM_;
         m.FNeed(2);
         // Saved before the swap, then pushed on top: 1 2 becomes 2 1 and then 2 1 2.
         double r2 = FAt(m, 0);
         std::swap(FAt(m, 0), FAt(m, 1));
         m.FPush(r2);
     },
     0},
    {"s>f",
     [](FICL_VM* vm) {
         VM_;
         // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
         m.FPush(static_cast<double>(m.Pop()));
     },
     0},
    {"d>f",
     [](FICL_VM* vm) {
         VM_;
         m.FPush(static_cast<double>(m.PopD()));
     },
     0},
    {"f>s", FToS, 0},
    {"f>d", FToD, 0},
    {">float", ToFloatWord, 0},
    {"represent", RepresentWord, 0},
    {"fliteral",
     [](FICL_VM* vm) {
         VM_;
         m.FNeed(1);
         // The token must come first and the value right after it, because the float literal
         // primitive takes the cell that follows its token. FNeed runs before both, so no token is
         // compiled without its value.
         m.CompileXt(m.sys.rt.fLit);
         m.Comma(CELL{.f = m.FPop()});
     },
     kImmediate | kCompileOnly},
    {"fconstant", DefineFloat<DoFConstant>, 0},
    {"fvariable", FVariable, 0},
    {"fvalue", DefineFloat<DoFValue>, 0},
    {"float+", AddFloatSize<sizeof(double)>, 0},
    {"floats", FloatsSize<sizeof(double)>, 0},
    {"dfloat+", AddFloatSize<sizeof(double)>, 0},
    {"dfloats", FloatsSize<sizeof(double)>, 0},
    {"sfloat+", AddFloatSize<sizeof(float)>, 0},
    {"sfloats", FloatsSize<sizeof(float)>, 0},
    {"falign", [](FICL_VM* vm) { M(vm).sys.dict.Align(); }, 0},
    {"dfalign", [](FICL_VM* vm) { M(vm).sys.dict.Align(); }, 0},
    {"sfalign", [](FICL_VM* vm) { M(vm).sys.dict.Align(); }, 0},
    {"faligned", AlignedTo<8>, 0},
    {"dfaligned", AlignedTo<8>, 0},
    {"sfaligned", AlignedTo<4>, 0},
    {"f.",
     [](FICL_VM* vm) {
         VM_;
         PrintFloat(m, FormatFixed(m.FPop(), static_cast<unsigned>(m.precision)));
     },
     0},
    {"fs.",
     [](FICL_VM* vm) {
         VM_;
         PrintFloat(m, FormatScientific(m.FPop(), static_cast<unsigned>(m.precision), false));
     },
     0},
    {"fe.",
     [](FICL_VM* vm) {
         VM_;
         PrintFloat(m, FormatScientific(m.FPop(), static_cast<unsigned>(m.precision), true));
     },
     0},
    {"f.s", FDotS, 0},
    {"precision",
     [](FICL_VM* vm) {
         VM_;
         m.PushU(m.precision);
     },
     0},
    {"set-precision",
     [](FICL_VM* vm) {
         VM_;
         // Read as a signed number so that a negative one fails the lower bound instead of looking
         // huge. A refused value leaves the old precision in place.
         FICL_INT p = m.Pop();
         if (p < 1 || p > static_cast<FICL_INT>(kMaxFloatPrecision))
             Throw(-24);
         m.precision = static_cast<FICL_UNS>(p);
     },
     0},
};

#undef VM_

} // namespace

bool AddFloatWords(System& sys)
{
    return BuildAll(sys, kFloat);
}

} // namespace Forth
