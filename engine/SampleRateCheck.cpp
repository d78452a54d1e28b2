#include "engine/SampleRateCheck.h"

#include "support/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Corvane {

namespace {

// Fixed to nine places, without the zeros at its end: "390.625", "50".
std::string TrimmedNumber(double value)
{
    std::string text = DoubleToString(value, 9, true);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

} // namespace

void SampleRateCheck::Begin(double words, std::int64_t hostNs)
{
    *this = SampleRateCheck();
    m_words = words;
    m_startNs = hostNs;
}

bool SampleRateCheck::Found(double ratio, bool byStamps)
{
    m_mismatch = true;
    m_ratio = byStamps ? Exact(ratio) : ratio;
    m_byStamps = byStamps;
    return true;
}

bool SampleRateCheck::Stamped(double timesPerSecond, double seconds, double expected)
{
    if (m_mismatch || m_settled || seconds < StampedSeconds || !(expected > 0.0) ||
        !(timesPerSecond > 0.0))
        return false;
    const double ratio = timesPerSecond / expected;
    if (ratio <= StampTolerance && ratio >= 1.0 / StampTolerance) {
        m_settled = true;
        return false;
    }
    return Found(ratio, true);
}

bool SampleRateCheck::Tick(std::int64_t hostNs, std::uint64_t words, std::uint64_t waiting,
                           bool held)
{
    if (m_mismatch || m_settled || !(m_words > 0.0))
        return false;
    const auto seconds = [](std::int64_t ns) { return static_cast<double>(ns) / 1e9; };
    // Never more than the board made since its start, however the host went.
    const std::int64_t sinceStart = hostNs - m_startNs;
    if (sinceStart >= FastAfterNs) {
        const double least = static_cast<double>(words) / (m_words * seconds(sinceStart));
        // The figure too is that bound: never above the board's rate.
        if (least > Tolerance)
            return Found(least, false);
    }
    // What a held host queued meanwhile comes in by the tick after it.
    if (held) {
        m_windowOpen = false;
        m_restart = true;
        return false;
    }
    // A tick that brought nothing judges nothing: a silence is the no-data watch's business,
    // and slow packets leave ticks between them empty.
    const bool brought = words != m_lastWords;
    m_lastWords = words;
    if (!brought)
        return false;
    if (!m_windowOpen) {
        if (std::exchange(m_restart, false))
            return false;
        m_windowOpen = true;
        m_windowNs = hostNs;
        // What was taken by then, no more than was in; at the window's end, all that may be.
        m_windowWords = words;
        return false;
    }
    if (hostNs - m_windowNs < SlowWindowNs)
        return false;
    const std::uint64_t in = words + waiting;
    const double ratio = static_cast<double>(in - std::min(in, m_windowWords)) /
                         (m_words * seconds(hostNs - m_windowNs));
    return ratio < 1.0 / Tolerance ? Found(static_cast<double>(words - m_windowWords) /
                                               (m_words * seconds(hostNs - m_windowNs)),
                                           false)
                                   : false;
}

double SampleRateCheck::Exact(double ratio)
{
    for (int q = 1; q <= 16; ++q) {
        const double p = std::round(ratio * q);
        if (p >= 1.0 && std::abs(p / q / ratio - 1.0) < StampTolerance - 1.0)
            return p / q;
    }
    return ratio;
}

std::string SampleRateCheck::RateText(double hz, int digits)
{
    const char* unit = hz >= 1e6 ? " MHz" : hz >= 1e3 ? " kHz" : " Hz";
    const double value = hz >= 1e6 ? hz / 1e6 : hz >= 1e3 ? hz / 1e3 : hz;
    if (digits > 0) {
        const double scale =
            std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(value))));
        const double rounded = std::round(value * scale) / scale;
        return TrimmedNumber(rounded) + unit;
    }
    return TrimmedNumber(value) + unit;
}

std::string SampleRateCheck::RatioText(double ratio)
{
    const double shown = std::round(ratio * 10.0) / 10.0;
    if (shown == 2.0)
        return "twice";
    if (ratio >= 1.0)
        return TrimmedNumber(shown) + " times";
    const double part = std::round(10.0 / ratio) / 10.0;
    return part == 2.0 ? "half" : "1/" + TrimmedNumber(part) + " of";
}

std::string SampleRateCheck::Text(double setHz) const
{
    const std::string ratio = RatioText(m_ratio);
    return "about " + RateText(setHz * m_ratio, 3) + ", " + ratio + (ratio == "half" ? " of" : "") +
           " the " + RateText(setHz) + " its clock settings give";
}

} // namespace Corvane
