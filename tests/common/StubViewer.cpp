// A stand-in for the plot viewer, started by tests. It serves the slot named by
// $LUMO_STUB_VIEWER_SLOT (default "Trevia") and appends what it sees to the file named by
// $LUMO_STUB_VIEWER_LOG, one line each:
//   ARGS <count>          then one "ARG <text>" line per argument after the program name
//   READY                 once the slot is served
//   MSG <payload>         for each message "computer;user;time;payload"
// It ends after "QUIT", or after a minute without messages so that no test leaves it behind.
#include "platform/Mailslot.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::FILE* g_log = nullptr;

void Log(const std::string& line)
{
    if (!g_log)
        return;
    std::fputs((line + "\n").c_str(), g_log);
    std::fflush(g_log);
}

// The payload after the third ';', or nothing when the message lacks one.
bool Payload(const std::string& message, std::string& payload)
{
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        at = message.find(';', at);
        if (at == std::string::npos)
            return false;
        ++at;
    }
    payload = message.substr(at);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const char* logPath = std::getenv("LUMO_STUB_VIEWER_LOG");
    g_log = logPath ? std::fopen(logPath, "a") : nullptr;
    Log("ARGS " + std::to_string(argc - 1));
    for (int i = 1; i < argc; ++i)
        Log(std::string("ARG ") + argv[i]);

    const char* slot = std::getenv("LUMO_STUB_VIEWER_SLOT");
    Platform::MailslotServer server;
    if (!server.Create(slot && *slot ? slot : "Trevia", std::chrono::milliseconds(300))) {
        Log("NO SLOT");
        return 2;
    }
    Log("READY");

    std::string buffer(65535, '\0');
    int idleReads = 0;
    while (idleReads < 200) {
        std::size_t length = 0;
        const auto result =
            server.Read(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size(), length);
        if (result != Platform::MailslotServer::ReadResult::Message) {
            ++idleReads;
            continue;
        }
        idleReads = 0;
        std::string payload;
        if (!Payload(buffer.substr(0, length), payload))
            continue;
        Log("MSG " + payload);
        if (payload == "QUIT")
            break;
    }
    server.Close();
    Log("EXIT");
    return 0;
}
