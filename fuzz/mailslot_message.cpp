// Mail slot datagrams from other processes: "computer;user;time stamp;payload". What parses
// must be the fields between the first three separators, with the rest as the payload.

#include "support/MailSlot.h"

#include <cstdlib>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Corvane::MailSlotMessage message;
    if (!Corvane::MailSlotMessage::Parse(std::span(data, size), message))
        return 0;
    if (message.Payload.empty() || message.Computer.find(';') != std::string::npos ||
        message.User.find(';') != std::string::npos ||
        message.TimeStamp.find(';') != std::string::npos)
        std::abort();
    std::string joined = message.Computer + ";" + message.User + ";" + message.TimeStamp + ";" +
                         message.PayloadText();
    if (joined != std::string(reinterpret_cast<const char*>(data), size))
        std::abort();
    return 0;
}
