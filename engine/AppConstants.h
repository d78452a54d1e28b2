#pragma once

#include <string>
#include <vector>

// The application's fixed texts and the defaults that settings, engine and window share. Each
// call returns a fresh value.
namespace AppConstants {

std::string ApplicationTitle();
std::string ApplicationVersion();
// ADC inputs of the board.
unsigned AdcSourceCount();
// Alerts the application offers, in alert order.
unsigned AlertCount();
// MHz
double DefaultSampleRate();
// Hz
double DefaultPhaseDetectorFrequency();
std::vector<char> DefaultAlertEnables();
// Payload words.
unsigned DefaultPacketSize();
// The ADC inputs followed by the test source.
std::vector<std::string> AdcSourceNames();
// An ADC input as the plot descriptor names it: "ADC" and its number.
std::string AdcInputName(unsigned input);
std::vector<std::string> AlertNames();

} // namespace AppConstants
