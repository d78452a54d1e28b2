#pragma once

namespace Corvane {

class FiclSystem;

// Register spaces the raw Forth words reach.
enum class FiclRegisterSpace { Logic, Pci };

// Whether a raw word may touch a register word now.
enum class FiclRawAccess {
    Allowed,
    NotOpen,    // the board's register windows are not mapped
    OutOfRange, // the index lies outside the register window
};

// What a board offers its Forth console: register and device access behind the generic words
// (l@ l! p@ p! d@ d! dFreq dFreqActual) and a hook in which it defines words of its own. Values
// cross as 32-bit integers. An operation a board does not serve keeps its body here: reads give
// 0, writes do nothing.
class IFiclTarget
{
public:
    virtual ~IFiclTarget() = default;

    // Defines the board's own words in `system`; called once the generic words exist.
    virtual void AddWords(FiclSystem* system) = 0;
    virtual int LogicRead(int index);
    virtual void LogicWrite(int index, int value);
    virtual int PciRead(int index);
    virtual void PciWrite(int index, int value);
    virtual int DeviceRead(int device, int address);
    virtual void DeviceWrite(int device, int address, int value);
    virtual void DeviceFrequency(int device, float frequency);
    virtual float DeviceActualFrequency(int device);

    // Asked by l@ l! p@ p! before each access; anything but Allowed makes the word read 0 or
    // drop the write and print an error line. A board answers from its open state and the size
    // of the window; its raw accessors must refuse the same accesses on their own.
    virtual FiclRawAccess RawAccess(FiclRegisterSpace space, int index);
    // Asked by d@ d! dFreq dFreqActual before each access: NotOpen makes the word read 0 or
    // drop the write and print an error line.
    virtual FiclRawAccess DeviceAccess(int device);
};

} // namespace Corvane
