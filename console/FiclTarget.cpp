/*
 * Lets Forth code reach a board's registers and device frequencies. A word's primitive asks
 * FiclSystem::TargetOf for the current target, checks the stacks, pops its arguments, asks the
 * target whether the access is allowed and then calls it. The primitives keep no state, so they
 * follow a change of target without being defined again. A refused access prints an error line and
 * does not reach the target's read or write; a fetch then still pushes zero. AddTargetWords enters
 * the words in the dictionary, before the target's own.
 */
#include "console/FiclTarget.h"

#include "console/FiclSystem.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

namespace Corvane {

// Defaults for a target that lacks a feature: reads give zero, writes do nothing, and access is
// allowed. A target with a board to open or a register limit has to override the access checks, or
// its words are never refused.
int IFiclTarget::LogicRead(int)
{
    return 0;
}

void IFiclTarget::LogicWrite(int, int) {}

int IFiclTarget::PciRead(int)
{
    return 0;
}

void IFiclTarget::PciWrite(int, int) {}

int IFiclTarget::DeviceRead(int, int)
{
    return 0;
}

void IFiclTarget::DeviceWrite(int, int, int) {}

void IFiclTarget::DeviceFrequency(int, float) {}

float IFiclTarget::DeviceActualFrequency(int)
{
    return 0.0f;
}

FiclRawAccess IFiclTarget::RawAccess(FiclRegisterSpace, int)
{
    return FiclRawAccess::Allowed;
}

FiclRawAccess IFiclTarget::DeviceAccess(int)
{
    return FiclRawAccess::Allowed;
}

namespace {

// A cell as the 32-bit value the target sees: its low 32 bits.
int Low32(FICL_INT cell)
{
    // Going through the unsigned type keeps the bit pattern: 0xFFFFFFFF becomes -1, and in a wider
    // cell 0x100000005 becomes 5.
    return static_cast<int>(static_cast<std::uint32_t>(cell));
}

FICL_INT PopInt(FICL_VM* vm)
{
    return stackPopINT(vm->pStack);
}

// The float stack's value as the 32-bit float the target takes; beyond its range: infinity.
float Narrow(FICL_FLOAT value)
{
    // A value outside float's range must not reach the cast, where the result would be undefined.
    // NaN fails both comparisons and stays NaN.
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(value);
}

// Whether a raw word may reach `index`; otherwise an error line names the word and why.
bool RawAllowed(FICL_VM* vm, IFiclTarget& target, FiclRegisterSpace space, int index,
                const char* word)
{
    std::string error;
    switch (target.RawAccess(space, index)) {
    case FiclRawAccess::Allowed:
        return true;
    case FiclRawAccess::NotOpen:
        error = std::string("Error: ") + word + " board not open";
        break;
    case FiclRawAccess::OutOfRange:
        error = std::string("Error: ") + word + " index " + std::to_string(index) +
                " outside the " + (space == FiclRegisterSpace::Logic ? "logic" : "PCI") +
                " registers";
        break;
    }
    vmTextOut(vm, error.c_str(), 1);
    return false;
}

bool DeviceAllowed(FICL_VM* vm, IFiclTarget& target, int device, const char* word)
{
    // Only the device is checked, not the address, and any answer but Allowed gives the same
    // message.
    if (target.DeviceAccess(device) == FiclRawAccess::Allowed)
        return true;
    vmTextOut(vm, (std::string("Error: ") + word + " board not open").c_str(), 1);
    return false;
}

template <FiclRegisterSpace space> void RawFetch(FICL_VM* vm, const char* word)
{
    IFiclTarget* target = FiclSystem::TargetOf(vm);
    if (!target)
        return;
    vmCheckStack(vm, 1, 1);
    const int index = Low32(PopInt(vm));
    int value = 0;
    if (RawAllowed(vm, *target, space, index, word))
        value =
            space == FiclRegisterSpace::Logic ? target->LogicRead(index) : target->PciRead(index);
    // Pushed even after a refusal, so the rest of the command line finds one value where the index
    // was.
    stackPushINT(vm->pStack, value);
}

template <FiclRegisterSpace space> void RawStore(FICL_VM* vm, const char* word)
{
    IFiclTarget* target = FiclSystem::TargetOf(vm);
    if (!target)
        return;
    vmCheckStack(vm, 2, 0);
    // The index is on top: "5 16 l!" writes 5 to index 16. Both cells are popped before the check,
    // so a refused store leaves neither behind.
    const int index = Low32(PopInt(vm));
    const int value = Low32(PopInt(vm));
    if (!RawAllowed(vm, *target, space, index, word))
        return;
    if (space == FiclRegisterSpace::Logic)
        target->LogicWrite(index, value);
    else
        target->PciWrite(index, value);
}

void LogicFetch(FICL_VM* vm)
{
    RawFetch<FiclRegisterSpace::Logic>(vm, "l@");
}

void LogicStore(FICL_VM* vm)
{
    RawStore<FiclRegisterSpace::Logic>(vm, "l!");
}

void PciFetch(FICL_VM* vm)
{
    RawFetch<FiclRegisterSpace::Pci>(vm, "p@");
}

void PciStore(FICL_VM* vm)
{
    RawStore<FiclRegisterSpace::Pci>(vm, "p!");
}

void DeviceFetch(FICL_VM* vm)
{
    IFiclTarget* target = FiclSystem::TargetOf(vm);
    if (!target)
        return;
    vmCheckStack(vm, 2, 1);
    const int device = Low32(PopInt(vm));
    const int address = Low32(PopInt(vm));
    int value = 0;
    if (DeviceAllowed(vm, *target, device, "d@"))
        value = target->DeviceRead(device, address);
    stackPushINT(vm->pStack, value);
}

void DeviceStore(FICL_VM* vm)
{
    IFiclTarget* target = FiclSystem::TargetOf(vm);
    if (!target)
        return;
    vmCheckStack(vm, 3, 0);
    const int device = Low32(PopInt(vm));
    const int address = Low32(PopInt(vm));
    const int value = Low32(PopInt(vm));
    if (DeviceAllowed(vm, *target, device, "d!"))
        target->DeviceWrite(device, address, value);
}

void DeviceSetFrequency(FICL_VM* vm)
{
    IFiclTarget* target = FiclSystem::TargetOf(vm);
    if (!target)
        return;
    vmCheckStack(vm, 1, 0);
    // Both stacks are checked before either is popped: the device comes from the data stack, the
    // frequency from the float stack.
    vmCheckFStack(vm, 1, 0);
    const int device = Low32(PopInt(vm));
    // Infinity or NaN from Narrow, and a tiny value such as 1e-50 that narrows to zero, are turned
    // away below.
    const float frequency = Narrow(stackPopFloat(vm->fStack));
    if (!DeviceAllowed(vm, *target, device, "dFreq"))
        return;
    // No clock runs at a frequency that is not a positive number.
    if (!std::isfinite(frequency) || frequency <= 0.0f) {
        vmTextOut(vm, "Error: dFreq frequency out of range", 1);
        return;
    }
    target->DeviceFrequency(device, frequency);
}

void DeviceActualFrequency(FICL_VM* vm)
{
    IFiclTarget* target = FiclSystem::TargetOf(vm);
    if (!target)
        return;
    vmCheckStack(vm, 1, 0);
    vmCheckFStack(vm, 0, 1);
    const int device = Low32(PopInt(vm));
    float frequency = 0.0f;
    if (DeviceAllowed(vm, *target, device, "dFreqActual"))
        frequency = target->DeviceActualFrequency(device);
    stackPushFloat(vm->fStack, static_cast<FICL_FLOAT>(frequency));
}

struct TargetWord
{
    const char* name;
    FICL_CODE code;
};

const TargetWord kTargetWords[] = {
    {"l@", LogicFetch},
    {"l!", LogicStore},
    {"p@", PciFetch},
    {"p!", PciStore},
    {"d@", DeviceFetch},
    {"d!", DeviceStore},
    {"dFreq", DeviceSetFrequency},
    {"dFreqActual", DeviceActualFrequency},
};

} // namespace

void FiclSystem::AddTargetWords(IFiclTarget* target, FiclSystem* system)
{
    if (!target || !system)
        return;
    for (const TargetWord& word : kTargetWords)
        system->Build(word.name, word.code, FW_DEFAULT);
    // Comes last, so the target's definitions can use the register words or replace them by name.
    target->AddWords(system);
}

} // namespace Corvane
