#pragma once

#include "console/FiclTarget.h"
#include "timing/quessa/QuessaDeviceMap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

class FpaLoadThread;

// The Quessa board: the facade its clock application object opens, starts, stops and closes,
// and the board's Forth target. The generic register words reach the map's peeks and pokes;
// the device words reach device 0 (Fan, the fan/temperature chip) and 1 (Pll, the LMK04820).
// Other device numbers read 0 and take nothing, without a message.
class Quessa : public IFiclTarget
{
public:
    using Layout = QuessaLayout;
    static constexpr int FanDevice = Layout::FanDevice;
    static constexpr int PllDevice = Layout::PllDevice;

    static const char* const kDeviceConstants;
    static const char* const kHelpWord;
    static const char* const kMarker;
    static const char* const kLoadedMessage;

    Quessa();
    ~Quessa() override;
    Quessa(const Quessa&) = delete;
    Quessa& operator=(const Quessa&) = delete;

    // IFiclTarget
    void AddWords(FiclSystem* system) override;
    int LogicRead(int index) override;
    void LogicWrite(int index, int value) override;
    int PciRead(int index) override;
    void PciWrite(int index, int value) override;
    int DeviceRead(int device, int address) override;
    void DeviceWrite(int device, int address, int value) override;
    // Pll: the rate set and the plan re-applied at once (which runs the SerDes calibration).
    void DeviceFrequency(int device, float frequency) override;
    float DeviceActualFrequency(int device) override;
    // The words reach the board only while it is open; l@ l! p@ p! only inside its regions.
    FiclRawAccess RawAccess(FiclRegisterSpace space, int index) override;
    FiclRawAccess DeviceAccess(int device) override;

    void Open() { m_map.Open(); }
    void Close() { m_map.Close(); }
    void AfterOpen() { m_map.AfterOpen(); }
    void Start() { m_map.Start(); }
    void Stop() { m_map.Stop(); }
    bool IsOpen() const { return m_map.IsOpen(); }

    void SetTarget(int index) { m_map.SetTarget(index); }
    int Target() const { return m_map.Target(); }
    std::int64_t DeviceCount() { return m_map.DeviceCount(); }
    std::vector<std::string> DeviceDescriptions() const { return m_map.DeviceDescriptions(); }
    std::string InfoString() const { return std::string(); }

    void SetSoftwareTrigger(bool on) { m_map.TriggerSystem().SetSoftwareTrigger(on); }
    void SetRun(bool on) { m_map.TriggerSystem().SetRun(on); }
    bool SoftwareTrigger() { return m_map.TriggerSystem().SoftwareTrigger(); }
    bool Running() { return m_map.TriggerSystem().Running(); }
    void SetLed1(bool on) { m_map.LedReset().SetLed1(on); }
    bool Led1() { return m_map.LedReset().Led1(); }
    void SetLed2(bool on) { m_map.LedReset().SetLed2(on); }
    bool Led2() { return m_map.LedReset().Led2(); }

    std::uint32_t LogicPeek(std::uint32_t index) { return m_map.LogicPeek(index); }
    void LogicPoke(std::uint32_t index, std::uint32_t value) { m_map.LogicPoke(index, value); }
    std::uint32_t PciPeek(std::uint32_t index) { return m_map.PciPeek(index); }
    void PciPoke(std::uint32_t index, std::uint32_t value) { m_map.PciPoke(index, value); }

    ITarvoLogicVersionInfo& VersionInfo() { return m_map.VersionInfo(); }
    IQuessaClockIo& ClockIo() { return m_map.ClockIo(); }
    ILmk20RawClockDevices& RawClockDevices() { return m_map.RawClockDevices(); }
    IQuessaTriggerCfg& TriggerCfg() { return m_map.TriggerCfg(); }
    IPulseRepetitionIntervalIntf& Pri() { return m_map.Pri(); }
    ITarvoThermalDevice& Thermal() { return m_map.Thermal(); }
    IUsesPmcEeprom& PmcEeprom() { return m_map; }
    FpaLoadThread& LoadThread() { return m_map.Loader().LoadThread(); }
    QuessaDeviceMap& DeviceMap() { return m_map; }

private:
    QuessaDeviceMap m_map;
};

} // namespace Corvane
