// The LUMO_SIM device list: kinds, counts and options, parsed without building any board.
#include "sim/SimulatedSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& request : Sim::SimulatedSystem::Parse(text)) {
            if (request.kind == nullptr || request.count < 0 ||
                request.count > Sim::SimulatedSystem::kMaxCount)
                std::abort();
            for (const Sim::ChosenOption& chosen : request.options) {
                const Sim::BoardOption* option = chosen.option;
                if (option == nullptr || request.kind->FindOption(option->name) != option)
                    std::abort();
                // A number only where the option takes one, and then within its range.
                if (option->TakesValue() ? !(chosen.value > option->value.above &&
                                             chosen.value <= option->value.atMost)
                                         : chosen.value != 0.0)
                    std::abort();
            }
        }
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
