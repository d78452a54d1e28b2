#pragma once

// Programming interface of the Forth interpreter: systems, virtual machines, primitive words,
// evaluation of text and the data and float stacks. Cells are 64 bits wide; floats live on a
// separate stack of 64-bit floats.
//
// A primitive (FICL_CODE) that finds an error calls vmThrowErr, vmCheckStack or vmCheckFStack:
// the interpreter prints the message, resets its stacks and state and abandons the line. These
// report by unwinding with a C++ exception, so primitives must be C++ functions that let it pass.

#include <cstdint>

typedef std::int64_t FICL_INT;
typedef std::uint64_t FICL_UNS;
typedef double FICL_FLOAT;

union CELL {
    FICL_INT i;
    FICL_UNS u;
    void* p;
    FICL_FLOAT f;
};

struct FICL_SYSTEM;
struct FICL_DICT;
struct FICL_WORD;
struct FICL_VM;

typedef void (*FICL_CODE)(FICL_VM* pVM);
// Receives everything the interpreter prints; fNewline asks for a line feed after the text.
typedef void (*OUTFUNC)(FICL_VM* pVM, char* text, int fNewline);

struct FICL_STACK
{
    FICL_UNS nCells; // capacity
    CELL* base;      // bottom cell
    CELL* sp;        // next free cell
    FICL_VM* pVM;    // owning VM (reports over- and underflow)
    int kind;        // which of the VM's stacks this is
};

struct FICL_SYSTEM_INFO
{
    int size;            // sizeof(FICL_SYSTEM_INFO)
    unsigned nDictCells; // dictionary size in cells; 0: default
    OUTFUNC textOut;     // null: standard output
    void* pExtend;       // copied to every VM of the system
    unsigned nEnvCells;  // environment dictionary size in cells; 0: default
};

struct FICL_VM
{
    void* pExtend;      // the system's extension pointer
    FICL_STACK* pStack; // data stack
    FICL_STACK* fStack; // float stack
    FICL_STACK* rStack; // return stack
    CELL sourceID;      // 0 console text, -1 evaluated string, else a file id
    FICL_UNS state;     // FICL_INTERPRET or FICL_COMPILE
    FICL_UNS base;      // number conversion radix
    FICL_SYSTEM* pSys;
    FICL_WORD* runningWord; // word whose code is running
};

// Result codes of ficlExec and ficlEvaluate.
constexpr int VM_INNEREXIT = -256;
constexpr int VM_OUTOFTEXT = -257; // the text was interpreted to its end
constexpr int VM_RESTART = -258;
constexpr int VM_USEREXIT = -259; // bye
constexpr int VM_ERREXIT = -260;  // an error abandoned the text
constexpr int VM_BREAK = -261;
constexpr int VM_ABORT = -1;
constexpr int VM_ABORTQ = -2;
constexpr int VM_QUIT = -56;

constexpr FICL_UNS FICL_INTERPRET = 0;
constexpr FICL_UNS FICL_COMPILE = 1;

// Word flags for ficlBuild.
constexpr char FW_DEFAULT = 0;
constexpr char FW_IMMEDIATE = 1;
constexpr char FW_COMPILE = 2; // compile-only
constexpr char FW_COMPIMMED = FW_IMMEDIATE | FW_COMPILE;

constexpr unsigned FICL_DEFAULT_DICT = 12288;
constexpr unsigned FICL_DEFAULT_ENV = 512;
constexpr unsigned FICL_DEFAULT_STACK = 128;

// Creates a system with the CORE, CORE EXT, TOOLS, FLOAT and FILE words; null when the
// dictionary cannot hold them.
FICL_SYSTEM* ficlInitSystemEx(FICL_SYSTEM_INFO* fsi);
FICL_SYSTEM* ficlInitSystem(int nDictCells);
// Frees the system and every VM it made.
void ficlTermSystem(FICL_SYSTEM* pSys);
// Adds the host words: break, clock, clocks/sec, cd, pwd, system, load.
void ficlAddHostWords(FICL_SYSTEM* pSys);

FICL_VM* ficlNewVM(FICL_SYSTEM* pSys);
void ficlFreeVM(FICL_VM* pVM);
FICL_DICT* vmGetDict(FICL_VM* pVM);

// Defines a primitive; a later definition of a name shadows the earlier one. 0 on success,
// non-zero when the dictionary is full.
int ficlBuild(FICL_SYSTEM* pSys, const char* name, FICL_CODE code, char flags);
// The newest word of that name (case-insensitive), or null.
FICL_WORD* ficlLookup(FICL_SYSTEM* pSys, const char* name);
// Non-zero while the VM has a colon definition open (from ":" or ":noname" to ";"), also
// while "[" interprets inside it.
int ficlDefinitionOpen(FICL_VM* pVM);

// Interprets console text (source id 0): when it ends while interpreting, prints an empty text
// with the new-line flag and then "ok> ". An unfinished definition continues in the next call.
int ficlExec(FICL_VM* pVM, const char* pText);
int ficlExecC(FICL_VM* pVM, const char* pText, FICL_INT size);
// Interprets a string (source id -1); never prompts.
int ficlEvaluate(FICL_VM* pVM, const char* pText);

// Stack access. Taking from an empty stack or pushing onto a full one while the VM runs
// abandons the line with the stack's error; outside a run it reads 0 and changes nothing.
FICL_INT stackPopINT(FICL_STACK* pStack);
void stackPushINT(FICL_STACK* pStack, FICL_INT i);
FICL_FLOAT stackPopFloat(FICL_STACK* pStack);
void stackPushFloat(FICL_STACK* pStack, FICL_FLOAT f);
int stackDepth(FICL_STACK* pStack);

// Depth checks for primitives: "Error: stack underflow" / "Error: stack overflow" (data stack),
// "Error: float stack underflow" / "Error: float stack overflow" (float stack).
void vmCheckStack(FICL_VM* pVM, int popCells, int pushCells);
void vmCheckFStack(FICL_VM* pVM, int popCells, int pushCells);

void vmTextOut(FICL_VM* pVM, const char* text, int fNewline);
// Abandons the line with a printf-style message.
[[noreturn]] void vmThrowErr(FICL_VM* pVM, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Abandons the line with a result code (VM_QUIT, VM_USEREXIT, VM_ABORT, ...).
[[noreturn]] void vmThrow(FICL_VM* pVM, int except);
