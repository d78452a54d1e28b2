#include "sim/SimulatedSystem.h"

#include "device/PciDeviceId.h"

#include <cstdlib>
#include <stdexcept>

namespace Sim {

namespace {

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

SimulatedBoard::Config SimulatedSystem::BoardConfig(const std::string& kind)
{
    struct Kind
    {
        const char* name;
        std::uint32_t device;
        const char* description;
    };
    static const Kind kinds[] = {
        {"sorva", 0x50, "Tarvo-Sorva"},
        {"harlo", 0x71, "Harlo Board"},
        {"quessa", 0x71, "Quessa"},
        {"melk", 0x30, "MelkTiming"},
    };
    for (const auto& k : kinds) {
        if (kind == k.name) {
            SimulatedBoard::Config config;
            config.pci = {CorvaneKernel::MakerPciVendorId, k.device};
            config.description = k.description;
            return config;
        }
    }
    throw std::invalid_argument("LUMO_SIM: unknown board kind \"" + kind + "\"");
}

SimulatedSystem::SimulatedSystem(const std::string& spec)
{
    const std::string text = Trim(spec);
    if (text == "none")
        return;
    std::vector<std::pair<std::string, int>> wanted;
    if (text.empty()) {
        wanted.emplace_back("sorva", 1);
    } else {
        std::size_t pos = 0;
        while (pos <= text.size()) {
            const auto comma = text.find(',', pos);
            const std::string item =
                Trim(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
            pos = comma == std::string::npos ? text.size() + 1 : comma + 1;
            if (item.empty())
                continue;
            const auto colon = item.find(':');
            const std::string kind = Trim(item.substr(0, colon));
            int count = 1;
            if (colon != std::string::npos) {
                const std::string number = Trim(item.substr(colon + 1));
                char* end = nullptr;
                const long n = std::strtol(number.c_str(), &end, 10);
                if (number.empty() || *end != '\0' || n < 0 || n > 16)
                    throw std::invalid_argument("LUMO_SIM: bad count in \"" + item + "\"");
                count = static_cast<int>(n);
            }
            BoardConfig(kind); // rejects an unknown kind before anything is built
            wanted.emplace_back(kind, count);
        }
    }
    m_dma = std::make_unique<DmaMemory>();
    for (const auto& [kind, count] : wanted)
        for (int i = 0; i < count; ++i) {
            m_boards.push_back(std::make_unique<SimulatedBoard>(BoardConfig(kind)));
            m_packetInterfaces.push_back(
                kind == "sorva" ? std::make_unique<PacketInterfaceModel>(*m_boards.back())
                                : nullptr);
            m_packetEngines.push_back(
                kind == "sorva" ? std::make_unique<PacketEngineModel>(
                                      *m_boards.back(), *m_packetInterfaces.back(), *m_dma)
                                : nullptr);
        }
}

std::unique_ptr<SimulatedSystem> SimulatedSystem::FromEnvironment()
{
    const char* value = std::getenv("LUMO_SIM");
    return std::make_unique<SimulatedSystem>(value ? value : "");
}

} // namespace Sim
