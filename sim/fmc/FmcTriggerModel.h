#pragma once

#include "sim/BlockModel.h"
#include "timing/fmc/FmcTriggerLayout.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Sim {

// The trigger logic of an external clock board: the software trigger, trigger configuration
// and decimation words, and on the Quessa board the external sync select and SerDes control
// words. Every word reads back as written (bits without a field included); the model counts
// the rising edges of the software trigger and PPS arm bits, which the logic acts on, and
// tells the configuration the words hold. Words of the window that belong to no register read
// back as written too.
class FmcTriggerModel final : public BlockModel
{
public:
    // Window-relative words; -1: the board has no such word.
    struct Words
    {
        std::uint32_t count = 0;
        int softwareTrigger = -1;
        int triggerCfg = -1;
        int decimation = -1;
        int extSyncSelect = -1;
        int serDesControl = -1;
    };

    // The Harlo carrier's three words and the Quessa board's five, on windows from their first
    // word (see Window()).
    static Words Harlo();
    static Words Quessa();
    static Window HarloWindow();
    static Window QuessaWindow();

    explicit FmcTriggerModel(const Words& words);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    std::uint32_t Word(std::uint32_t index) const;
    bool Running() const;
    bool SoftwareTrigger() const;
    int SoftwareTriggerEdges() const;
    int PpsArmPulses() const;
    std::uint32_t FrameCount() const;
    bool Framed() const;
    bool EdgeTrigger() const;
    bool ExternalTrigger() const;
    std::uint32_t Decimation() const;
    bool ExtTriggerSelect() const;

private:
    using L = Corvane::FmcTriggerLayout;

    bool BitLocked(int word, int bit) const;

    const Words m_layout;
    mutable std::mutex m_mutex; // guards everything below
    std::vector<std::uint32_t> m_words;
    int m_softwareEdges = 0;
    int m_ppsPulses = 0;
};

} // namespace Sim
