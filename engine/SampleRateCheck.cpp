#include "engine/SampleRateCheck.h"

#include "support/StringUtils.h"

#include <algorithm>
#include <cmath>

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

// `value` (above 0) rounded to `digits` significant digits.
double Significant(double value, int digits)
{
    const double scale =
        std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(value))));
    return std::round(value * scale) / scale;
}

double Seconds(std::int64_t ns)
{
    return static_cast<double>(ns) / 1e9;
}

} // namespace

void SampleRateCheck::Begin(double words, std::int64_t startNs)
{
    *this = SampleRateCheck();
    m_words = words;
    m_startNs = startNs;
}

bool SampleRateCheck::Find(double ratio, Found how)
{
    m_mismatch = true;
    m_found = how;
    m_ratio = ratio;
    m_byStamps = how == Found::ByStamps;
    return true;
}

bool SampleRateCheck::Stamped(double timesPerSecond, double seconds, double expected)
{
    if (m_mismatch || m_settled || !(seconds > 0.0) || !(expected > 0.0) || !(timesPerSecond > 0.0))
        return false;
    const double ratio = timesPerSecond / expected;
    if (ratio <= StampTolerance && ratio >= 1.0 / StampTolerance) {
        m_settled = true;
        return false;
    }
    return Find(ratio, Found::ByStamps);
}

void SampleRateCheck::Restamped(double timesPerSecond, double expected)
{
    if (m_byStamps && timesPerSecond > 0.0 && expected > 0.0)
        m_ratio = timesPerSecond / expected;
}

void SampleRateCheck::Arrived(std::int64_t arrivedNs, std::uint64_t words, std::int64_t heldNs)
{
    m_arrived = true;
    m_lastNs = arrivedNs;
    m_lastWords = words;
    m_lastHeld = heldNs;
    // The board had made at least the words come by now.
    if (!m_whole.open)
        m_whole = {true, arrivedNs, words, heldNs};
}

bool SampleRateCheck::Judge(const Host& host)
{
    if (m_mismatch || m_settled || !(m_words > 0.0))
        return false;
    // Never more than the board made since the run bit, however the host went: the last packet
    // of each channel may have come before its last sample was taken.
    const std::uint64_t early = host.channels * host.packetWords;
    if (m_arrived && m_lastNs > m_startNs && m_lastWords > early) {
        const double least =
            static_cast<double>(m_lastWords - early) / (m_words * Seconds(m_lastNs - m_startNs));
        if (least > Tolerance)
            return Find(least, Found::Faster);
    }
    const bool brought = m_lastWords != m_judgedWords;
    const bool held = host.heldNs != m_judgedHeld;
    m_judgedWords = m_lastWords;
    m_judgedHeld = host.heldNs;
    // A board that waits sends at no rate: the windows start at its next packet.
    if (host.waits) {
        m_whole.open = false;
        m_clean.open = false;
        return false;
    }
    if (held)
        m_clean.open = false;
    else if (!m_clean.open && brought && m_lastHeld == host.heldNs)
        m_clean = {true, m_lastNs, m_lastWords, m_lastHeld};
    // A judgement that brought nothing judges nothing: a silence is the no-data watch's
    // business, and slow packets leave judgements between them empty.
    if (!brought)
        return false;
    // What a board that could send had made by now and not sent, at most: a packet being filled
    // on each channel and one on its way.
    const std::uint64_t made = m_lastWords + host.waiting + (host.channels + 1) * host.packetWords;
    double most = Tolerance;
    for (const Window* window : {&m_whole, &m_clean}) {
        const std::int64_t span = host.nowNs - window->ns - (host.heldNs - window->held);
        if (window->open && span >= SlowWindowNs)
            most = std::min(most, static_cast<double>(made - std::min(made, window->words)) /
                                      (m_words * Seconds(span)));
    }
    return most < 1.0 / Tolerance ? Find(most, Found::Slower) : false;
}

std::string SampleRateCheck::RateText(double hz, int digits)
{
    const char* unit = hz >= 1e6 ? " MHz" : hz >= 1e3 ? " kHz" : " Hz";
    const double value = hz >= 1e6 ? hz / 1e6 : hz >= 1e3 ? hz / 1e3 : hz;
    if (!(value > 0.0))
        return "0 Hz";
    if (digits > 0)
        return TrimmedNumber(Significant(value, digits)) + unit;
    // A rate its dividers make exactly shows every digit; one they do not, six.
    const double exact = Significant(value, 9);
    const bool whole = std::abs(exact - value) <= value * 1e-12;
    return TrimmedNumber(whole ? exact : Significant(value, 6)) + unit;
}

std::string SampleRateCheck::RatioText(double ratio)
{
    if (!(ratio > 0.0))
        return "0 times";
    const double shown = Significant(ratio, 3);
    if (ratio >= 1.0)
        return shown == 2.0 ? "twice" : TrimmedNumber(shown) + " times";
    // A fraction whose denominator is whole as shown: "1/5 of".
    const double part = Significant(1.0 / ratio, 3);
    if (part >= 2.0 && part == std::round(part))
        return part == 2.0 ? "half of" : "1/" + TrimmedNumber(part) + " of";
    return TrimmedNumber(shown) + " times";
}

std::string SampleRateCheck::Text(double setHz) const
{
    const std::string seen = RateText(setHz * m_ratio, 3);
    const std::string ratio = RatioText(m_ratio);
    const std::string set = " the " + RateText(setHz) + " its clock settings give";
    switch (m_found) {
    case Found::Faster:
        return "faster than " + seen + ", over " + ratio + set;
    case Found::Slower:
        return "slower than " + seen + ", under " + ratio + set;
    default:
        return "at about " + seen + ", " + ratio + set;
    }
}

} // namespace Corvane
