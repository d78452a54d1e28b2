#pragma once

#include "device/AddressingSpace.h"
#include "sim/SimulatedBoard.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace TestSupport {

// A small simulated board carrying one block model on a window of its logic region, and an
// addressing space over that window: a driver's registers reach the model as they would on a
// board. The window does not start at word 0, so window-relative indexing is exercised.
// Records every access of the window, with window-relative indexes.
class ModelWindow
{
public:
    static constexpr std::uint32_t First = 0x40;

    struct Access
    {
        std::uint32_t index;
        std::uint32_t value;
        bool write;
    };

    explicit ModelWindow(std::uint32_t words = 16)
        : m_board(Config()), m_logic(m_board.HostAddress(Sim::SimulatedBoard::Second)),
          m_window(m_logic, First), m_words(words)
    {
        m_board.RecordAccesses(true);
    }
    ModelWindow(const ModelWindow&) = delete;
    ModelWindow& operator=(const ModelWindow&) = delete;

    // Puts the model on the window; the board owns it.
    template <class Model, class... Args> Model& Attach(Args&&... args)
    {
        return m_board.Attach(Sim::Window{Sim::SimulatedBoard::Second, First, m_words},
                              std::make_unique<Model>(std::forward<Args>(args)...));
    }

    Corvane::IAddressingSpace& Space() { return m_window; }
    Sim::SimulatedBoard& Board() { return m_board; }

    std::vector<Access> Accesses() const
    {
        std::vector<Access> window;
        for (const auto& a : m_board.Accesses())
            if (a.region == Sim::SimulatedBoard::Second && a.index >= First &&
                a.index < First + m_words)
                window.push_back({a.index - First, a.value, a.write});
        return window;
    }
    // The values stored to one word, in order.
    std::vector<std::uint32_t> Writes(std::uint32_t index) const
    {
        std::vector<std::uint32_t> values;
        for (const auto& a : Accesses())
            if (a.write && a.index == index)
                values.push_back(a.value);
        return values;
    }
    std::size_t Reads(std::uint32_t index) const
    {
        std::size_t n = 0;
        for (const auto& a : Accesses())
            n += !a.write && a.index == index;
        return n;
    }
    void ClearAccesses() { m_board.ClearAccesses(); }

private:
    static Sim::SimulatedBoard::Config Config()
    {
        Sim::SimulatedBoard::Config config;
        config.pci = {0x10EE, 0x7E57};
        config.description = "Block model test board";
        config.firstRegionBytes = 0x1000;
        config.secondRegionBytes = 0x1000;
        return config;
    }

    Sim::SimulatedBoard m_board;
    Corvane::AddressingSpace m_logic;
    Corvane::WishboneBusSpace m_window;
    std::uint32_t m_words;
};

} // namespace TestSupport
