#pragma once

#include "clocks/ad951x/Ad9516Layout.h"
#include "clocks/ad951x/Ad951xTimebase.h"
#include "device/AddressingSpace.h"
#include "device/Register.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <string>

namespace Corvane {

class TarvoDeviceMap;

// The two logic words a back-end reaches its chip through.
struct Ad951xRegisterIndexes
{
    std::int32_t pll;    // control on write, status on read
    std::int32_t serial; // serial-engine control on write, status on read
};

// How one board logic's back-end names its registers in trace lines, and whether it traces
// register writes.
struct Ad951xHdwNames
{
    const char* spiControl;
    const char* spiStatus;
    const char* pllControl;
    const char* pllStatus;
    bool traceWrites;
};

// A back-end over a serial engine of the board logic: each chip register access is one store
// of the serial control word after a bounded wait for the engine; reads then wait, bounded as
// well, for their data. Timeouts are logged and the access goes on (a read gives 0).
class Ad951xSerialHdw : public IAd951x_Tb_Hdw
{
public:
    static constexpr int ReadyPolls = 10;
    static constexpr int PollPauseMs = 1;

    void SetControlFlag(bool on) override;
    void SetReferenceSelect(bool on) override;
    bool IsLocked() override;
    void ResetPulse() override;
    void WriteRegister(std::uint16_t address, std::uint8_t value) override;
    // false when the engine was not ready for the write or did not finish it within the wait.
    [[nodiscard]] bool TryWriteRegister(std::uint16_t address, std::uint8_t value) override;
    // 0 when the read did not complete (see TryReadRegister).
    std::uint8_t ReadRegister(std::uint16_t address) override;
    [[nodiscard]] bool TryReadRegister(std::uint16_t address, std::uint8_t& value) override;

    TraceLog& Log() { return m_log; }

protected:
    // `bits` is one of Ad9516Layout's engines; it must outlive the back-end.
    Ad951xSerialHdw(IAddressingSpace& space, const Ad951xRegisterIndexes& indexes,
                    const Ad9516EngineBits& bits, const Ad951xHdwNames& names);

    class SpiControlRegister : public CachedShadowRegister
    {
    public:
        SpiControlRegister(const char* name, IAddressingSpace& space, std::uint32_t index)
            : CachedShadowRegister(name, space, index, 0)
        {
        }
    };
    class SpiStatusRegister : public Register
    {
    public:
        using Register::Register;
    };
    class PllControlRegister : public ShadowRegister
    {
    public:
        PllControlRegister(const char* name, IAddressingSpace& space, std::uint32_t index)
            : ShadowRegister(name, space, index, 0)
        {
        }
    };
    class PllStatusRegister : public Register
    {
    public:
        using Register::Register;
    };

private:
    // True when the status bit rose within the bounded wait.
    bool WaitFor(BitField bit);
    void SetPllLine(BitField line, bool on);
    void LoadCommand(std::uint16_t address, bool read, std::uint8_t value, bool setValue);

    const Ad9516EngineBits& m_bits;
    const bool m_traceWrites;
    SpiControlRegister m_spiControl;
    SpiStatusRegister m_spiStatus;
    PllControlRegister m_pllControl;
    PllStatusRegister m_pllStatus;
    TraceLog m_log{true, 5};
};

// The back-end of the driven board: ready and read-valid in the PLL status word, the chip's
// reset active low, one trace line per register write.
class TarvoAd9516_Tb_Hdw : public Ad951xSerialHdw
{
public:
    TarvoAd9516_Tb_Hdw(IAddressingSpace& space, const Ad951xRegisterIndexes& indexes);
};

// The same service over the basic layout: ready and read-valid in the serial status word,
// the chip's reset active high, no trace lines.
class BasicAd9516_Tb_Hdw : public Ad951xSerialHdw
{
public:
    BasicAd9516_Tb_Hdw(IAddressingSpace& space, const Ad951xRegisterIndexes& indexes);
};

// The driven board's AD9516: outputs 0 and 2 carry the ADC clock, output 4 a quarter of it,
// outputs 1, 3 and 5 are off; both references are taken as 10 MHz until the board sets them.
class Tarvo_Sorva_Pll : public Ad9516_Tb
{
public:
    static constexpr double DefaultPfdFrequency = 100000.0;
    static constexpr double DefaultReference = 1e7;

    Tarvo_Sorva_Pll(TarvoDeviceMap* map, IAddressingSpace& space,
                    const Ad951xRegisterIndexes& indexes);

    unsigned AdcOutputIndex() override { return 0; }
    unsigned DacOutputIndex() override { return ActiveOutput(); }
    void SetAdcClock(double hz) override;
    void SetDacClock(double) override {}
    void SetPfdFrequency(double hz) override { m_pfdFrequency = hz; }
    double PfdFrequency() override { return m_pfdFrequency; }
    void ConfigureOutputs() override;
    void BeforeReapply() override {}

    // The VCO range of the board's hardware variant, chosen once the board is open.
    void SetVcoRange(double minimum, double maximum) { VcoRange().SetRange(minimum, maximum); }
    TarvoDeviceMap* DeviceMap() const { return m_map; }

private:
    TarvoDeviceMap* m_map;
    double m_pfdFrequency = DefaultPfdFrequency;
};

} // namespace Corvane
