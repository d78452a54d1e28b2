/*
 * Delivers a status line, checking first because an empty std::function throws.
 */
#include "dsp/DspStatusSink.h"

#include "support/TraceLog.h"

void SayTo(const DspStatusSink& sink, const std::string& line)
{
    if (sink) {
        sink(line);
    } else {
        Corvane::TraceLog log(true, 1);
        log.Log(line);
    }
}
