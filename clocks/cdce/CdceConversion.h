#pragma once

#include <map>
#include <vector>

namespace Corvane {

// Output-divider arithmetic shared by the CDCE clock chips: the dividers they can realise, the
// 7-bit register code of each, the phase-step code of each phase position, and the searches
// that turn a divide ratio into legal dividers. Touches no hardware.
class CdceConversion
{
public:
    CdceConversion();
    virtual ~CdceConversion();

    bool IsValidDivider(unsigned divider) const;
    // A divider without a code gives the code of divider 1.
    unsigned CodeForDivider(unsigned divider) const;
    // 1 for a code without an entry.
    unsigned DividerForCode(unsigned code) const;
    // Phase-step code of position index; 0 for an invalid divider or index >= divider.
    unsigned DividerStage(unsigned divider, unsigned index) const;
    // First listed divider above x (the largest when none is); 0 for an empty list.
    unsigned NextListedDivider(float x) const;
    // Last listed divider below x (the smallest when none is); 0 for an empty list.
    unsigned PrevListedDivider(float x) const;
    // Both outputs get x when it is within 1e-5 of a valid divider; otherwise the listed
    // dividers on either side of x.
    void SplitDivider(float x, unsigned& below, unsigned& above) const;
    // Listed divider at position index (0 when out of range).
    unsigned DividerAt(unsigned index) const;
    // Position of a listed divider; 0 when it is not listed.
    unsigned IndexOfDivider(unsigned divider) const;

    const std::vector<unsigned>& ListedDividers() const { return m_listed; }
    const std::vector<unsigned>& Factors() const { return m_factors; }
    const std::map<unsigned, unsigned>& DividerCodes() const { return m_codeOfDivider; }
    const std::map<unsigned, unsigned>& CodeDividers() const { return m_dividerOfCode; }

private:
    std::map<unsigned, unsigned> m_codeOfDivider;
    std::map<unsigned, unsigned> m_dividerOfCode;
    std::map<unsigned, std::vector<unsigned>> m_phaseSteps;
    std::vector<unsigned> m_listed;
    std::vector<unsigned> m_factors;
};

} // namespace Corvane
