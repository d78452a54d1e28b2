#pragma once

#include "board/map/TarvoBoard.h"
#include "board/sorva/SorvaDeviceMap.h"

namespace Corvane {

// The Tarvo-Sorva board: the family's board object on its own embedded device map, with the
// board's Forth word set and Forth access to its clock chips and ADC registers.
class Tarvo_Sorva : public TarvoBoard
{
public:
    // Device numbers of d@ d! dFreq dFreqActual.
    enum ForthDevice { PllDevice = 0, VcxoDevice = 1, SioPllDevice = 2, Adc0SpiDevice = 3 };

    // Forth texts of AddWords, in the order they are evaluated.
    static const char* const kDeviceConstants;
    static const char* const kAdcConstant;
    static const char* const kHelpWord;
    static const char* const kHyphenHelpWord;
    static const char* const kMarker;
    static const char* const kLoadedMessage;

    Tarvo_Sorva();
    // Unlinks (and so stops) a linked stream, then closes the board.
    ~Tarvo_Sorva() override;

    ITarvoClockIo& ClockIo() override;
    void AddWords(FiclSystem* system) override;
    int DeviceRead(int device, int address) override;
    void DeviceWrite(int device, int address, int value) override;
    void DeviceFrequency(int device, float frequency) override;
    float DeviceActualFrequency(int device) override;

    ITarvo_Ad951x_RawClockDevices& RawClockDevices();
    ITarvoIoDevice& InputDevice() { return m_map.InputDevice(); }
    ITarvoIoDevice& OutputDevice() { return m_map.OutputDevice(); }
    Tarvo_SorvaDeviceMap& SorvaMap() { return m_map; }

private:
    Tarvo_SorvaDeviceMap m_map;
};

// A Tarvo-Sorva board used as a pattern player: the same board with a type of its own.
class Tarvo_SorvaPatternPlayer : public Tarvo_Sorva
{
public:
    using Tarvo_Sorva::Tarvo_Sorva;
};

} // namespace Corvane
