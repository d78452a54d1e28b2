#pragma once

#include "board/frontend/FrontEnd.h"
#include "board/frontend/SorvaConverters.h"
#include "board/map/DeviceMap.h"
#include "board/sorva/SorvaIoDevices.h"
#include "board/sorva/SorvaPll.h"
#include "clocks/SpiDevices.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <memory>

namespace Corvane {

class Tarvo_Sorva;
class TarvoBoard;

// The device map of the Tarvo-Sorva board: the family's map with the AD9516 clock device,
// the on-chip ADC calibrator, the input and output devices, the ADC register-access holders
// and this model's requirement answers. The DAC side and the generic clock are disabled before the
// requirement pass, which runs once, here. Its handlers of the seven stream events run the map's
// lists and then pass each event on to the board.
class Tarvo_SorvaDeviceMap : public TarvoDeviceMap, public IAd951xFactory
{
public:
    // A 16-bit register access to one ADC over its SPI device (null: nothing).
    class AdcRegisterAccess
    {
    public:
        explicit AdcRegisterAccess(Tarvo_SorvaDeviceMap* owner) : m_owner(owner) {}
        // false when there is no device, or, with a line, when its engine did not take the word.
        [[nodiscard]] bool Write(std::uint32_t address, std::uint32_t value);
        std::uint32_t Read(std::uint32_t address);
        void SetDevice(ISpiDevice16* device) { m_device = device; }
        ISpiDevice16* Device() const { return m_device; }

    private:
        [[maybe_unused]] Tarvo_SorvaDeviceMap* m_owner;
        ISpiDevice16* m_device = nullptr;
        TraceLog m_log{true, 5};
    };

    // The board that owns the map.
    class BaseboardLink
    {
    public:
        explicit BaseboardLink(TarvoBoard* board) : m_board(board) {}
        TarvoBoard* Board() const { return m_board; }

    private:
        TarvoBoard* m_board;
        TraceLog m_log{true, 5};
    };

    static constexpr std::uint32_t AdcSpiWrite = FrontEndLayout::AdcSpiWrite;
    static constexpr std::uint32_t AdcSpiRead = FrontEndLayout::AdcSpiRead;
    // The analog input's range limits.
    static constexpr int InputRangeUpper = 500;
    static constexpr int InputRangeLower = -500;

    // Built by its board, whose stream-event pins the map's callbacks raise.
    explicit Tarvo_SorvaDeviceMap(TarvoBoard& board);
    ~Tarvo_SorvaDeviceMap() override;

    // List I, the input calibration, then the AD9516 (its VCO range chosen from the hardware
    // variant, which is readable from here on).
    void Initialize() override;
    // The AD9516 re-planned and written, the input calibration again, then list P.
    void PreconfigureBoard() override;
    // List C, then the ADC on-chip calibration.
    void ConfigureBoardSteps(TimedSteps& steps) override;
    // The stream's configure event: list C and the board's configure pin, as steps.
    void BoardConfigureSteps(TimedSteps& steps) override;

    // Requirement answers.
    ITarvo_I2C_uDevice* StdClockSource() override { return nullptr; }
    IStdVcxo* StdClockFor(ISuppliesI2CDeviceRequirements*) override { return nullptr; }
    IStdPll* StdPll() override { return nullptr; }
    void CreateAdcSpiDevices(TarvoAFE_AdcSpi& target) override;
    PllTimebaseDevice* CreateSioPll(I2CDeviceN& device) override;
    void AttachDacSpi(TarvoAFE_DacSpi&) override {}
    IPriClockDevice* CreatePriClockDevice(int direction) override;
    IFrameCalcDevice* CreateFrameCalcDevice(int direction) override;
    IIsAVitaPacketStreamBoard* Baseboard() override;
    std::uint32_t AddressAlignment() override { return 8; }
    std::uint32_t UnitSize() override { return 8; }
    bool SinglePacket() override { return false; }
    IAd951xPll* CreatePll() override;
    std::uint32_t OvraInCount() override { return 1; }
    std::uint32_t OvraOutCount() override { return 1; }
    std::uint32_t VitaInCount() override { return 2; }
    std::uint32_t VitaOutCount() override { return 0; }
    std::uint32_t CalAdcCount() override { return 2; }
    std::uint32_t CalDacCount() override { return 0; }
    ICalibrationValueOverride* CreateAdcCalOverride() override;
    ICalibrationValueOverride* DacCalibrationOverride() override { return nullptr; }
    IDacLatencyCalibrator* LatencyCalibrator() override { return nullptr; }

    // Stream-event handlers (list E).
    void OnStreamPreconfig(Tether::NotifyEvent& event);
    void OnStreamSingleTimeAtStartConfig(Tether::NotifyEvent& event);
    void OnBeforeStreamStart(Tether::NotifyEvent& event);
    void OnAfterStreamStart(Tether::NotifyEvent& event);
    void OnBeforeStreamStop(Tether::NotifyEvent& event);
    void OnAfterStreamStop(Tether::NotifyEvent& event);

    TarvoAFE_Ad9516Clock& Ad9516Clock() { return m_ad9516; }
    // The AD9516 driver; null only if the clock device had no PLL made.
    Tarvo_Sorva_PllAdapter* Pll() const;
    TarvoAFE_SorvaAdcCalibrator& AdcCalibrator() { return m_calibrator; }
    Tarvo_SorvaInputDevice& InputDevice() { return *m_input; }
    Tarvo_SorvaOutputDevice& OutputDevice() { return *m_output; }
    AdcRegisterAccess& Adc0() { return m_adc0; }
    AdcRegisterAccess& Adc1() { return m_adc1; }
    BaseboardLink& Board() { return m_baseboard; }

    // Polls of the AD9516's lock after it was programmed, and the pause after each clear one.
    static constexpr int kLockPolls = 5;
    static constexpr int kLockPollPauseUs = 10000;

private:
    void ApplyInputCalibration();
    // After the AD9516 was programmed for a rate: waits up to kLockPolls pauses for its lock and
    // traces the outcome; nothing else changes.
    void CheckPllLock();

    TarvoAFE_Ad9516Clock m_ad9516;
    TarvoAFE_SorvaAdcCalibrator m_calibrator;
    std::unique_ptr<Tarvo_SorvaInputDevice> m_input;
    std::unique_ptr<Tarvo_SorvaOutputDevice> m_output;
    AdcRegisterAccess m_adc0{this};
    AdcRegisterAccess m_adc1{this};
    BaseboardLink m_baseboard;
};

} // namespace Corvane
