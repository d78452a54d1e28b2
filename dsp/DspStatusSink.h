#pragma once

#include <functional>
#include <string>

// Receives the status lines of refused settings and unreadable files.
using DspStatusSink = std::function<void(const std::string&)>;

// Says `line` to `sink`, or to the trace log while no sink is set.
void SayTo(const DspStatusSink& sink, const std::string& line);
