#include "sim/SimulatedSystem.h"

#include "platform/Text.h"
#include "sim/Boards.h"

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace Sim {

namespace {

const BoardKind& Kind(const std::string& name)
{
    const BoardKind* kind = FindBoardKind(name);
    if (kind == nullptr)
        throw std::invalid_argument("LUMO_SIM: unknown board kind \"" + name + "\"");
    return *kind;
}

} // namespace

SimulatedBoard::Config SimulatedSystem::BoardConfig(const std::string& kind)
{
    return Kind(kind).Config();
}

SimulatedSystem::SimulatedSystem(const std::string& devices)
{
    const std::string text(Platform::Trim(devices));
    if (text == "none")
        return;
    std::vector<std::pair<const BoardKind*, int>> wanted;
    if (text.empty()) {
        wanted.emplace_back(&Kind("sorva"), 1);
    } else {
        std::size_t pos = 0;
        while (pos <= text.size()) {
            const auto comma = text.find(',', pos);
            const std::string item(Platform::Trim(
                text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos)));
            pos = comma == std::string::npos ? text.size() + 1 : comma + 1;
            if (item.empty())
                continue;
            const auto colon = item.find(':');
            const BoardKind& kind = Kind(std::string(Platform::Trim(item.substr(0, colon))));
            int count = 1;
            if (colon != std::string::npos) {
                const std::string number(Platform::Trim(item.substr(colon + 1)));
                char* end = nullptr;
                const long n = std::strtol(number.c_str(), &end, 10);
                if (number.empty() || *end != '\0' || n < 0)
                    throw std::invalid_argument("LUMO_SIM: bad count in \"" + item + "\"");
                if (n > kMaxCount)
                    throw std::invalid_argument("LUMO_SIM: count in \"" + item +
                                                "\" is above the limit of " +
                                                std::to_string(kMaxCount));
                count = static_cast<int>(n);
            }
            wanted.emplace_back(&kind, count);
        }
    }
    if (wanted.empty())
        return; // a list of empty items names no device
    m_dma = std::make_unique<DmaMemory>();
    std::map<const BoardKind*, std::size_t> made; // boards of each kind so far
    for (const auto& [kind, count] : wanted)
        for (int i = 0; i < count; ++i)
            m_boards.push_back(BuildBoard(*kind, *m_dma, made[kind]++));
}

std::unique_ptr<SimulatedSystem> SimulatedSystem::FromEnvironment()
{
    const char* value = std::getenv("LUMO_SIM");
    return std::make_unique<SimulatedSystem>(value ? value : "");
}

} // namespace Sim
