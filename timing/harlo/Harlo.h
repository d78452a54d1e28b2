#pragma once

#include "console/FiclTarget.h"
#include "timing/harlo/HarloDeviceMap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

// The Harlo carrier's board object: opens, starts, stops and closes the carrier through its
// device map, hands out its sub-devices, and is the carrier's Forth target (register and
// device words, five device constants, the help word ?Harlo and the marker app).
class Harlo : public IFiclTarget
{
public:
    // Forth device numbers.
    enum Device : int { PllDevice = 0, FanDevice = 1, XmcI2c0 = 2, XmcI2c1 = 3, SerLinkDevice = 4 };

    // Forth texts of AddWords, in the order they are evaluated.
    static const char* const kDeviceConstants;
    static const char* const kHelpWord;
    static const char* const kMarker;
    static const char* const kLoadedMessage;

    Harlo() = default;
    ~Harlo() override;
    Harlo(const Harlo&) = delete;
    Harlo& operator=(const Harlo&) = delete;

    // IFiclTarget
    void AddWords(FiclSystem* system) override;
    int LogicRead(int index) override { return m_map.LogicPeek(index); }
    void LogicWrite(int index, int value) override { m_map.LogicPoke(index, value); }
    int PciRead(int index) override { return m_map.PciPeek(index); }
    void PciWrite(int index, int value) override { m_map.PciPoke(index, value); }
    int DeviceRead(int device, int address) override;
    void DeviceWrite(int device, int address, int value) override;
    void DeviceFrequency(int device, float hz) override;
    float DeviceActualFrequency(int device) override;
    FiclRawAccess RawAccess(FiclRegisterSpace space, int index) override;
    FiclRawAccess DeviceAccess(int device) override;

    void Open() { m_map.Open(); }
    void Close() { m_map.Close(); }
    void Reset() { m_map.Reset(); }
    void Start();
    void Stop();
    bool IsOpen() const { return m_map.IsOpen(); }

    void SetTarget(int index) { m_map.SetTarget(index); }
    int Target() { return m_map.Target(); }
    std::int64_t DeviceCount() { return m_map.Driver().DeviceCount(); }
    std::vector<std::string> DeviceDescriptions() { return m_map.Driver().DeviceDescriptions(); }
    std::string InfoString() const { return std::string(); }
    int Query() const { return 1; }
    void ReapplyPll();

    void SetRun(bool on) { m_map.TriggerSystem().SetRun(on); }
    void SetSoftwareTrigger(bool on) { m_map.TriggerSystem().SetSoftwareTrigger(on); }
    bool Running() { return m_map.TriggerSystem().Running(); }
    bool SoftwareTrigger() { return m_map.TriggerSystem().SoftwareTrigger(); }
    void PulsePpsArm() { m_map.TriggerSystem().PulsePpsArm(); }
    void SetLedBit1(bool on) { m_map.ResetAndLeds().SetLedBit1(on); }
    bool LedBit1() { return m_map.ResetAndLeds().LedBit1(); }
    void SetLedBit2(bool on) { m_map.ResetAndLeds().SetLedBit2(on); }
    bool LedBit2() { return m_map.ResetAndLeds().LedBit2(); }
    void SetCustomInterruptSource(int source);
    int CustomInterruptSource();
    int ReadRegister(int index) { return m_map.PciPeek(index); }
    void WriteRegister(int index, int value) { m_map.PciPoke(index, value); }
    int LogicPeek(int index) { return m_map.LogicPeek(index); }
    void LogicPoke(int index, int value) { m_map.LogicPoke(index, value); }

    // "Harlo" when the logic reports board type 5, else "Unknown".
    std::string BoardName();
    char PcbRevisionLetter();

    ITarvo_GpsIo& GpsIo() { return m_map.GpsUart(); }
    ITarvoLogicVersionInfo& VersionInfo() { return m_map.VersionInfo(); }
    K7FpaLoader& FlashLoader() { return m_map.FlashLoader(); }
    ITarvoThermalDevice& Thermal() { return m_map.Thermal(); }
    AdvancedDioPortIntf& DigitalIo() { return m_map.DigitalIo(); }
    // 1: the second dual-UART port; anything else the first.
    IMulticharUart& SerialPort(int index) { return m_map.DualUart().Uart(index == 1 ? 1 : 0); }
    IUsesPmcEeprom& PmcEeprom() { return m_map; }
    HarloDeviceMap& Map() { return m_map; }

private:
    // The PLL the clock adapter holds; throws std::bad_cast for another kind, and
    // std::logic_error when it holds none.
    Harlo_Pll& Pll();

    HarloDeviceMap m_map;
};

} // namespace Corvane
