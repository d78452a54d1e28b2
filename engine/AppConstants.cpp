/*
 * Supplies the fixed texts, counts and default values that other code asks for by function call.
 */
#include "engine/AppConstants.h"

#include "dsp/ChannelInfo.h"

namespace AppConstants {

std::string ApplicationTitle()
{
    return "Digital Instrument Application Lumo-Sorva";
}

std::string ApplicationVersion()
{
    return "2.0.3";
}

unsigned AdcSourceCount()
{
    return 2;
}

unsigned AlertCount()
{
    // Has to match the lengths of DefaultAlertEnables and AlertNames.
    return 6;
}

double DefaultSampleRate()
{
    return 1800.0;
}

double DefaultPhaseDetectorFrequency()
{
    return 100000.0;
}

std::vector<char> DefaultAlertEnables()
{
    // In the order of AlertNames: Temperature, Vita Framer Overflow and Input Overrange start
    // enabled.
    return {0, 0, 1, 1, 0, 1};
}

unsigned DefaultPacketSize()
{
    // 393216 words, 1.5 MiB at four bytes a word.
    return 0x60000;
}

std::vector<std::string> AdcSourceNames()
{
    return Lumo::DdcSourceNames();
}

std::string AdcInputName(unsigned input)
{
    return "ADC" + std::to_string(input);
}

std::vector<std::string> AlertNames()
{
    return {"Timestamp", "Software",       "Temperature", "Vita Framer Overflow",
            "Trigger",   "Input Overrange"};
}

} // namespace AppConstants
