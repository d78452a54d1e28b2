#pragma once

#include "device/AddressingSpace.h"
#include "device/Register.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// The named shadow registers of the DSP firmware. Read answers the shadow; Write traces
// "Reg[0x<index>] = 0x<value>  (<name>)" at level 5 and writes the board unless the register
// is cached, in which case Commit writes it later without a trace line.
class CommonShadowRegister : public Corvane::ShadowRegister
{
public:
    // Word index -> name per family (0 to 7), built once; never changed.
    class RegisterNameTable
    {
    public:
        static const RegisterNameTable& Instance();
        // "no wish." for a family without a table, "" for an index without a name.
        std::string Name(int family, std::uint32_t index) const;
        std::size_t Entries() const;

    private:
        RegisterNameTable();
        std::map<int, std::map<int, std::string>> m_families;
    };

    CommonShadowRegister(Corvane::IAddressingSpace& window, std::uint32_t index, int family,
                         bool deferred = false);
    using ShadowRegister::operator=;

    // Trace line, then the board write unless deferred.
    void Flush() override;
    // The explicit flush: the shadow to the board, no trace line.
    void Commit() { WriteHardware(m_shadow); }

    int Family() const { return m_family; }
    bool Deferred() const { return m_deferred; }
    std::string RegisterName() const;

protected:
    void SetDeferred(bool deferred) { m_deferred = deferred; }

private:
    Corvane::TraceLog m_log{true, 5};
    int m_traceIndex;
    const RegisterNameTable& m_names;
    int m_family;
    bool m_deferred = false;
};

// Families 1 to 4, write-through or cached.
template <int FamilyNumber, bool Cached> class DspFamilyShadowRegister : public CommonShadowRegister
{
public:
    DspFamilyShadowRegister(Corvane::IAddressingSpace& window, std::uint32_t index)
        : CommonShadowRegister(window, index, FamilyNumber)
    {
        if (Cached)
            SetDeferred(true);
    }
    using CommonShadowRegister::operator=;
};

using DspCommonShadowRegister = DspFamilyShadowRegister<1, false>;
using DdcShadowRegister = DspFamilyShadowRegister<2, false>;
using DdcCachedShadowRegister = DspFamilyShadowRegister<2, true>;
using DucShadowRegister = DspFamilyShadowRegister<3, false>;
using DucCachedShadowRegister = DspFamilyShadowRegister<3, true>;
using SaShadowRegister = DspFamilyShadowRegister<4, false>;
using SaCachedShadowRegister = DspFamilyShadowRegister<4, true>;

namespace Corvane {

// The eight DSP windows of a board's logic space; window n at word 0x2000 + 0x100 n. They
// follow the parent's base, so they may be built before the board is opened.
class LumoDspMemoryExtension
{
public:
    explicit LumoDspMemoryExtension(IAddressingSpace& logic);
    virtual ~LumoDspMemoryExtension();
    LumoDspMemoryExtension(const LumoDspMemoryExtension&) = delete;
    LumoDspMemoryExtension& operator=(const LumoDspMemoryExtension&) = delete;

    IAddressingSpace& Window(int family) { return *m_windows[std::size_t(family)]; }

private:
    std::unique_ptr<WishboneBusSpace> m_windows[8];
};

// Records a board object and its logic space.
template <class Board> class BaseboardExtension
{
public:
    BaseboardExtension(Board& board, IAddressingSpace& logic) : m_board(&board), m_logic(&logic) {}
    Board& Baseboard() const { return *m_board; }
    IAddressingSpace& LogicSpace() const { return *m_logic; }

private:
    Board* m_board;
    IAddressingSpace* m_logic;
};

// The DSP windows bound to a board: the board's device map's logic space is their parent.
template <class Board>
class LumoDspMemoryExtension_BindTo : public BaseboardExtension<Board>,
                                      public LumoDspMemoryExtension
{
public:
    explicit LumoDspMemoryExtension_BindTo(Board& board)
        : BaseboardExtension<Board>(board, board.Map().LogicSpace()),
          LumoDspMemoryExtension(board.Map().LogicSpace())
    {
    }
};

} // namespace Corvane
