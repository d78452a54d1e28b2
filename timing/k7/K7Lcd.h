#pragma once

#include "board/map/SubDevice.h"
#include "clocks/I2CDevice.h"
#include "device/BitManipulator.h"
#include "device/Register.h"
#include "support/EventHandler.h"
#include "support/ProcessEvents.h"
#include "support/SoftwareTimer.h"
#include "timing/k7/K7LcdLayout.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace Corvane {

// A character LCD with the common instruction set.
class IK7LcdDevice
{
public:
    virtual ~IK7LcdDevice() = default;
    virtual void Clear() = 0;
    virtual void Home() = 0;
    virtual void SetEntryMode(bool increment, std::uint32_t shift) = 0;
    virtual void SetDisplayControl(bool on, bool cursor, std::uint32_t blink) = 0;
    virtual void Shift(bool display, bool right) = 0;
    virtual void SetFunction(bool eightBit, std::uint32_t low) = 0;
    virtual void SetCgramAddress(std::uint32_t address) = 0;
    virtual void SetDdramAddress(std::uint32_t address) = 0;
    virtual std::uint32_t ReadAddress() = 0;
    virtual void WriteChar(std::uint8_t c) = 0;
    virtual void WriteString(const std::string& text) = 0;
    virtual std::uint8_t ReadChar() = 0;
    virtual void SecondLine() = 0;
    virtual void WriteRaw(std::uint32_t word) = 0;
    virtual std::uint8_t ReadData() = 0;
    virtual void SetControlBit(bool on) = 0;
};

// The LCD behind the logic's parallel-bus bridge. Waits poll five times 500 us apart. A word
// goes out once the bridge is ready and the busy flag reads clear, and counts as taken when the
// bridge is ready again; otherwise it is not written (or not taken), the failure is logged once
// and a sequence (Initialize, WriteString) ends there. A read with no valid byte gives 0, logged.
class K7SysLcdDisplay final : public ITarvoSubDevice, public IK7LcdDevice
{
public:
    using Layout = K7LcdLayout;
    struct Record
    {
        std::uint32_t write = Layout::WriteWord;
        std::uint32_t read = Layout::ReadWord;
    };

    K7SysLcdDisplay(IRequires_Nothing& owner, IAddressingSpace& space);
    K7SysLcdDisplay(IRequires_Nothing& owner, IAddressingSpace& space, const Record& record);

    // When enabled: the control bit to its default, then Initialize.
    void Reset() override;
    void Configure() override {}
    // Function set, display off, clear, entry mode, home, display on, home, "Hello!".
    void Initialize();
    // When enabled: the control bit Reset writes.
    void SetControlBitDefault(bool on);

    void Clear() override { WriteRaw(Layout::Clear); }
    void Home() override { WriteRaw(Layout::Home); }
    void SetEntryMode(bool increment, std::uint32_t shift) override;
    void SetDisplayControl(bool on, bool cursor, std::uint32_t blink) override;
    void Shift(bool display, bool right) override;
    void SetFunction(bool eightBit, std::uint32_t low) override;
    void SetCgramAddress(std::uint32_t address) override;
    void SetDdramAddress(std::uint32_t address) override;
    std::uint32_t ReadAddress() override { return ReadChar() & 0x7Fu; }
    void WriteChar(std::uint8_t c) override { WriteRaw(Layout::DataWrite | c); }
    void WriteString(const std::string& text) override;
    std::uint8_t ReadChar() override;
    void SecondLine() override { SetDdramAddress(Layout::SecondLineAddress); }
    void WriteRaw(std::uint32_t word) override { (void)Put(word); }
    std::uint8_t ReadData() override;
    void SetControlBit(bool on) override { m_read.SetBit(Layout::ControlBit, on); }

private:
    static std::uint32_t EntryModeWord(bool increment, std::uint32_t shift);
    static std::uint32_t DisplayControlWord(bool on, bool cursor, std::uint32_t blink);
    static std::uint32_t SetFunctionWord(bool eightBit, std::uint32_t low);
    [[nodiscard]] bool WaitWriteReady();
    std::optional<std::uint8_t> TryReadData();
    // False (logged) when the word was not written or not taken.
    [[nodiscard]] bool Put(std::uint32_t word);

    [[maybe_unused]] IRequires_Nothing* m_owner;
    Register m_write;
    Register m_read;
    bool m_controlDefault = true;
};

// A character LCD driven over a two-pin serial link.
class IK7LcdDeviceSL
{
public:
    virtual ~IK7LcdDeviceSL() = default;
    virtual void Clear() = 0;
    virtual void Home() = 0;
    virtual void SetEntryMode(bool increment, std::uint32_t shift) = 0;
    virtual void SetDisplayControl(bool on, bool cursor, std::uint32_t blink) = 0;
    virtual void Shift(bool display, bool right) = 0;
    virtual void SetFunction(bool a, bool b) = 0;
    virtual void SetCgramAddress(std::uint32_t address) = 0;
    virtual void SetDdramAddress(std::uint32_t address) = 0;
    virtual void WriteChar(std::uint8_t c) = 0;
    virtual void WriteString(const std::string& text) = 0;
    virtual void WriteRaw(int rs, std::uint8_t byte) = 0;
};

// The LCD on the serial link: every instruction or character is one 9-bit frame followed by a
// 5 ms pause. The module cannot acknowledge, so every frame counts as taken.
class K7SysLcdDisplaySL final : public ITarvoSubDevice, public IK7LcdDeviceSL
{
public:
    using Layout = K7LcdSerialLayout;

    K7SysLcdDisplaySL(IRequires_Nothing& owner, IAddressingSpace& space, std::uint32_t index);
    ~K7SysLcdDisplaySL() override;

    // When enabled: Initialize.
    void Reset() override;
    void Configure() override {}
    void Initialize();

    void Clear() override { WriteRaw(0, K7LcdLayout::Clear); }
    void Home() override { WriteRaw(0, K7LcdLayout::Home); }
    void SetEntryMode(bool increment, std::uint32_t shift) override;
    void SetDisplayControl(bool on, bool cursor, std::uint32_t blink) override;
    void Shift(bool display, bool right) override;
    void SetFunction(bool a, bool b) override;
    void SetCgramAddress(std::uint32_t address) override;
    void SetDdramAddress(std::uint32_t address) override;
    void WriteChar(std::uint8_t c) override { WriteRaw(1, c); }
    // At most 56 characters; past the 16th, 24 fillers move the rest to the second line.
    void WriteString(const std::string& text) override;
    void WriteRaw(int rs, std::uint8_t byte) override;

private:
    class Pins;

    [[maybe_unused]] IRequires_Nothing* m_owner;
    Register m_pinsRegister;
    std::unique_ptr<Pins> m_pins;
    std::unique_ptr<I2CDevice> m_device;
};

// Application reset pulse and two LEDs in one word.
class QuessaLedReset final : public ITarvoSubDevice
{
public:
    using Layout = K7LedResetLayout;

    QuessaLedReset(IRequires_Nothing& owner, IAddressingSpace& space, std::uint32_t index);

    void Reset() override {}
    void Configure() override {}
    // Bit 0 high for 1 ms, then low for 1 ms.
    void ApplicationReset();
    void SetLed1(bool on) { m_register.SetBit(Layout::Led1Bit, on); }
    bool Led1() { return m_register.TestBit(Layout::Led1Bit); }
    void SetLed2(bool on) { m_register.SetBit(Layout::Led2Bit, on); }
    bool Led2() { return m_register.TestBit(Layout::Led2Bit); }

private:
    [[maybe_unused]] IRequires_Nothing* m_owner;
    Register m_register;
};

// Passes a sample on as an event once it has held for `depth` samples after a different one;
// zero (nothing pressed) is never passed on.
class DebouncedCompletionHandler : public Tether::ThunkedEventHandler<ProcessCompletionEvent>
{
public:
    explicit DebouncedCompletionHandler(int depth) : m_depth(depth < 2 ? 2 : depth) {}

    void Sample(int value);
    void Clear()
    {
        m_samples.clear();
        m_count = 0;
    }
    int Depth() const { return m_depth; }

private:
    std::deque<int> m_samples;
    int m_count = 0;
    int m_depth;
};

// The LED/reset part with four external LEDs, six debounced push-buttons and an auxiliary word.
// Button presses are polled every millisecond between Configure (with a bound OnButtonPress)
// and StopPolling, and raised on the GUI thread.
class K7SysLedReset final : public ITarvoSubDevice
{
public:
    using Layout = K7LedResetLayout;
    using Buttons = K7LedButtonLayout;
    struct Record
    {
        std::uint32_t ledReset;
        std::uint32_t ledButton;
        std::uint32_t auxiliary;
    };

    Tether::ThunkedEventHandler<ProcessCompletionEvent> OnButtonPress;

    K7SysLedReset(IRequires_Nothing& owner, IAddressingSpace& space, const Record& record);
    ~K7SysLedReset() override;

    void Reset() override {}
    // When enabled: empties the samples and polls exactly when a handler is bound.
    void Configure() override;
    void StopPolling() { m_timer.SetEnabled(false); }
    bool Polling() const { return m_timer.Enabled(); }
    // One timer tick: samples the buttons.
    void Poll();

    void ApplicationReset();
    // Pressed buttons, 1 = pressed.
    std::uint32_t PressedButtons();
    void SetLed1(bool on) { m_ledReset.SetBit(Layout::Led1Bit, on); }
    bool Led1() { return m_ledReset.TestBit(Layout::Led1Bit); }
    void SetLed2(bool on) { m_ledReset.SetBit(Layout::Led2Bit, on); }
    bool Led2() { return m_ledReset.TestBit(Layout::Led2Bit); }
    // 1 = lit.
    void SetExtLeds(std::uint32_t value);
    std::uint32_t ExtLeds();
    void SetExtLedBits(bool a, bool b, bool c, bool d);
    IBitManipulator& DataPort() { return m_dataPort; }
    void SetDirection(std::uint32_t value) { m_auxiliary.Write(value); }
    std::uint32_t Direction() { return m_auxiliary.Read(); }
    void SetDirectionBit(int bit, bool on) { m_auxiliary.SetBit(bit, on); }
    bool DirectionBit(int bit) { return m_auxiliary.TestBit(bit); }

private:
    void Tick(Tether::NotifyEvent& event);
    void Debounced(ProcessCompletionEvent& event);

    [[maybe_unused]] IRequires_Nothing* m_owner;
    Register m_ledReset;
    Register m_ledButton;
    Register m_auxiliary;
    RegisterBitManipulator m_dataPort{m_ledButton};
    DebouncedCompletionHandler m_debounce{Buttons::DebounceDepth};
    SoftwareTimer m_timer{false};
};

} // namespace Corvane
