/*
 * Builds the divider and phase lookup tables once in the constructor; the other methods only read
 * them. The layout's table gives the listed dividers in ascending order with the one code written
 * for each, while the reverse map comes from decoding the whole code range. The searches need that
 * ascending order to return the nearest divider on either side of a ratio.
 */
#include "clocks/cdce/CdceConversion.h"

#include "clocks/cdce/CdceLayout.h"

#include <cmath>

namespace Corvane {

namespace {

using L = CdceLayout;

constexpr float kIntegerTolerance = 1e-5f;

} // namespace

CdceConversion::CdceConversion() : m_factors{2, 3, 5, 7}
{
    for (const auto& entry : L::DividerCodes) {
        m_codeOfDivider[entry[0]] = entry[1];
        m_listed.push_back(entry[0]);
    }
    // Several codes decode to one divider, so this map is not the plain inverse of the code table:
    // codes 2 and 4 both give 8, yet 2 is the one written.
    for (unsigned code = 0; code <= L::DividerCode.Mask() >> L::DividerCode.shift; ++code)
        if (const unsigned divider = L::OutputDividerOfCode(code); divider != 0)
            m_dividerOfCode[code] = divider;

    for (const auto& [divider, code] : m_codeOfDivider) {
        std::vector<unsigned> steps(divider);
        for (unsigned i = 0; i < divider; ++i) {
            if (divider <= 5) {
                steps[i] = i;
                continue;
            }
            const unsigned p = L::PrescalerOfCode(code);
            const unsigned s = L::SecondStageOfCode(code);
            const unsigned f = i % p;
            const unsigned q = i / p;
            // Position i splits into prescaler step f and second-stage step q. Divider 12 has code
            // 5, so p = 3 and s = 4; position 7 gives f = 1, q = 2 and step 17.
            if (s == 4 || s == 6 || s == 8) {
                steps[i] = f + 8 * q;
            } else {
                // The second stage is split again into halves of h steps. Divider 50 has p = 5 and
                // s = 10; position 37 gives f = 2, q = 7, h = 5 and step 2 + 16 + 64 = 82.
                const unsigned h = s / 2;
                steps[i] = f + 8 * (q % h) + 64 * (q / h);
            }
        }
        m_phaseSteps[divider] = std::move(steps);
    }
}

CdceConversion::~CdceConversion() = default;

bool CdceConversion::IsValidDivider(unsigned divider) const
{
    return m_codeOfDivider.count(divider) != 0;
}

unsigned CdceConversion::CodeForDivider(unsigned divider) const
{
    const auto it = m_codeOfDivider.find(divider);
    return it != m_codeOfDivider.end() ? it->second : m_codeOfDivider.at(1);
}

unsigned CdceConversion::DividerForCode(unsigned code) const
{
    const auto it = m_dividerOfCode.find(code);
    return it != m_dividerOfCode.end() ? it->second : 1;
}

unsigned CdceConversion::DividerStage(unsigned divider, unsigned index) const
{
    const auto it = m_phaseSteps.find(divider);
    if (it == m_phaseSteps.end() || index >= it->second.size())
        return 0;
    return it->second[index];
}

unsigned CdceConversion::NextListedDivider(float x) const
{
    if (m_listed.empty())
        return 0;
    for (unsigned d : m_listed)
        if (static_cast<float>(d) > x)
            return d;
    return m_listed.back();
}

unsigned CdceConversion::PrevListedDivider(float x) const
{
    if (m_listed.empty())
        return 0;
    for (auto it = m_listed.rbegin(); it != m_listed.rend(); ++it)
        if (static_cast<float>(*it) < x)
            return *it;
    return m_listed.front();
}

void CdceConversion::SplitDivider(float x, unsigned& below, unsigned& above) const
{
    const float b = std::trunc(x);
    float candidate = b;
    if (x - b > 0.5f)
        candidate = b + 1.0f;
    // A ratio a rounding error away from a divider must not be split: 11.999995 gives 12 twice,
    // while 7 has no code and gives 6 and 8.
    if (std::fabs(x - candidate) < kIntegerTolerance && candidate >= 1.0f &&
        candidate <= static_cast<float>(m_listed.empty() ? 0 : m_listed.back())) {
        const auto whole = static_cast<unsigned>(candidate);
        if (IsValidDivider(whole)) {
            below = above = whole;
            return;
        }
    }
    below = PrevListedDivider(x);
    above = NextListedDivider(x);
}

unsigned CdceConversion::DividerAt(unsigned index) const
{
    return index < m_listed.size() ? m_listed[index] : 0;
}

unsigned CdceConversion::IndexOfDivider(unsigned divider) const
{
    for (unsigned i = 0; i < m_listed.size(); ++i)
        if (m_listed[i] == divider)
            return i;
    return 0;
}

} // namespace Corvane
