/*
 * Wraps the Si570, CDCE72010 and CDCE18005 drivers so that the generic clock and the clock mux can
 * hold them through abstract interfaces. Calls pass straight to the driver, and the adapters keep
 * no state besides it. Only the PLL adapter adds logic, for negative input numbers and for handing
 * out views as pointers.
 */
#pragma once

#include "board/frontend/GenericClock.h"
#include "clocks/Si570.h"
#include "clocks/cdce/Cdce18005.h"
#include "clocks/cdce/Cdce72010.h"

#include <memory>

namespace Corvane {

// The chip drivers as the least interfaces the generic clock and the clock mux use. Each
// adapter owns its driver; Chip() gives the driver itself to board code that needs more.

class StdSi570Vcxo final : public IStdVcxo
{
public:
    // Takes over the driver, which must not be null: the calls below use it unchecked. The other
    // two adapters need the same.
    explicit StdSi570Vcxo(std::unique_ptr<Si570> chip) : m_chip(std::move(chip)) {}

    void Initialize() override { m_chip->Initialize(); }
    void Reapply() override { m_chip->Reapply(); }
    void SetFrequency(double hz) override { m_chip->SetFrequency(hz); }
    double Frequency() override { return m_chip->CurrentFrequency(); }

    Si570& Chip() { return *m_chip; }

private:
    std::unique_ptr<Si570> m_chip;
};

class StdCdce72010Pll final : public IStdPll
{
public:
    explicit StdCdce72010Pll(std::unique_ptr<Cdce72010> chip) : m_chip(std::move(chip)) {}

    void Initialize() override { m_chip->Initialize(); }
    void Reapply() override { m_chip->Reapply(); }
    void Enable(bool on) override { m_chip->Enable(on); }
    void SetRate(double hz) override { m_chip->SetRate(hz); }
    double Rate() override { return m_chip->Rate(); }
    double ActualRate() override { return m_chip->ActualRate(); }
    // The three views are handed out as plain pointers and stay the driver's: callers must not
    // delete them or use them after the adapter is gone.
    ITimebaseRate* AdcView() override { return &m_chip->AdcView(); }
    ITimebaseRate* DacView() override { return &m_chip->DacView(); }
    ITimebaseRate* SystemView() override { return &m_chip->SystemView(); }
    int ReferenceSource() override { return m_chip->ReferenceSource(); }
    // A negative input names no input: ignored, and its frequency reads 0.
    void SetInputFrequency(int input, double hz) override
    {
        // Without this check the cast would turn -1 into 4294967295.
        if (input >= 0)
            m_chip->SetInputFrequency(static_cast<unsigned>(input), hz);
    }
    double InputFrequency(int input) override
    {
        return input >= 0 ? m_chip->InputFrequency(static_cast<unsigned>(input)) : 0.0;
    }
    void SetAlternateMode(bool on) override { m_chip->SetAlternateMode(on); }
    bool AlternateMode() override { return m_chip->AlternateMode(); }
    void SelectReference(int input) override { m_chip->SelectReference(input); }
    bool PllLocked() override { return m_chip->PllLocked(); }

    Cdce72010& Chip() { return *m_chip; }

private:
    std::unique_ptr<Cdce72010> m_chip;
};

class StdCdce18005Mux final : public IClockMuxChip
{
public:
    explicit StdCdce18005Mux(std::unique_ptr<Cdce18005> chip) : m_chip(std::move(chip)) {}

    void Initialize() override { m_chip->Initialize(); }
    void Update() override { m_chip->Update(); }

    // Not part of IClockMuxChip, so board code that needs the driver has to keep a pointer of the
    // adapter's own type.
    Cdce18005& Chip() { return *m_chip; }

private:
    std::unique_ptr<Cdce18005> m_chip;
};

} // namespace Corvane
