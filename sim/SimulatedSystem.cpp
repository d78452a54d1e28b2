/*
 * Turns a text list of board kinds into simulated boards that share one DMA memory. Parse works
 * through the whole text first and yields requests; the constructor then builds boards from them
 * in list order. A mistake in the last item therefore throws before the DMA memory or any board
 * exists. Both maps here are keyed by the board kind, so items that name the same kind add up.
 */
#include "sim/SimulatedSystem.h"

#include "platform/Text.h"
#include "sim/Boards.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace Sim {

namespace {

const BoardKind& Kind(const std::string& name)
{
    const BoardKind* kind = FindBoardKind(name);
    if (kind == nullptr)
        throw std::invalid_argument("unknown board kind \"" + name + "\"");
    return *kind;
}

} // namespace

SimulatedBoard::Config SimulatedSystem::BoardConfig(const std::string& kind)
{
    return Kind(kind).Config();
}

std::vector<SimulatedSystem::Request> SimulatedSystem::Parse(std::string_view devices)
{
    const std::string text(Platform::Trim(devices));
    std::vector<Request> wanted;
    // The word counts only as the whole trimmed text; inside a longer list it would be looked up
    // as a board kind.
    if (text == "none")
        return wanted;
    if (text.empty()) {
        wanted.push_back({&Kind("sorva"), 1, {}});
        return wanted;
    }
    std::map<const BoardKind*, long> total; // boards of each kind over the whole list
    std::size_t pos = 0;
    // After the last item pos becomes size + 1, which ends the loop. A trailing comma leaves pos
    // equal to size, so "melk," takes one more turn with an empty item, which is skipped.
    while (pos <= text.size()) {
        const auto comma = text.find(',', pos);
        const std::string item(Platform::Trim(
            text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos)));
        pos = comma == std::string::npos ? text.size() + 1 : comma + 1;
        if (item.empty())
            continue;
        const auto plus = item.find('+');
        const std::string head(Platform::Trim(item.substr(0, plus)));
        const auto colon = head.find(':');
        Request request;
        request.kind = &Kind(std::string(Platform::Trim(head.substr(0, colon))));
        if (colon != std::string::npos) {
            const std::string number(Platform::Trim(head.substr(colon + 1)));
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(number.c_str(), &end, 10);
            // An empty number covers "sorva:", and the end pointer catches trailing text as in
            // "2x". A count of 0 passes: the item is still checked and kept but builds no board.
            if (number.empty() || end != number.c_str() + number.size() || n < 0 || errno == ERANGE)
                throw std::invalid_argument("bad count in \"" + item + "\"");
            // Tested while still a long, so the cast to int below cannot lose anything.
            if (n > kMaxCount)
                throw std::invalid_argument("count in \"" + item + "\" is above the limit of " +
                                            std::to_string(kMaxCount));
            request.count = static_cast<int>(n);
        }
        // The sum includes earlier items: "sorva:10,sorva:7" reaches 17 and throws at the second
        // item, though each count alone is allowed.
        if ((total[request.kind] += request.count) > kMaxCount)
            throw std::invalid_argument("more boards of kind \"" + std::string(request.kind->name) +
                                        "\" than the limit of " + std::to_string(kMaxCount) +
                                        " (at \"" + item + "\")");
        // Each turn takes the text between one plus sign and the next; without a plus sign the
        // loop does not run.
        for (std::size_t at = plus; at != std::string::npos;) {
            const auto next = item.find('+', at + 1);
            const std::string name(Platform::Trim(item.substr(
                at + 1, next == std::string::npos ? std::string::npos : next - at - 1)));
            at = next;
            request.options.push_back(request.kind->Choose(name, item));
        }
        // Tries the pairs in both orders, so an exclusion stated by one of the two options is
        // found whichever was written first.
        for (const ChosenOption& chosen : request.options)
            for (const ChosenOption& other : request.options)
                if (const BoardOption* a = chosen.option, *b = other.option;
                    !a->excludes.empty() && request.kind->FindOption(a->excludes) == b)
                    throw std::invalid_argument("options \"" + std::string(a->name) + "\" and \"" +
                                                std::string(b->name) +
                                                "\" exclude each other in \"" + item + "\"");
        wanted.push_back(std::move(request));
    }
    return wanted;
}

SimulatedSystem::SimulatedSystem(const std::string& devices)
{
    const std::vector<Request> wanted = Parse(devices);
    if (wanted.empty())
        return; // "none", or a list of empty items, names no device
    m_dma = std::make_unique<DmaMemory>();
    std::map<const BoardKind*, std::size_t> made; // boards of each kind so far
    // The index handed to each board runs per kind across items: "sorva:2,melk,sorva" gives sorva
    // 0 and 1, melk 0, then sorva 2.
    for (const auto& request : wanted)
        for (int i = 0; i < request.count; ++i)
            m_boards.push_back(
                BuildChosenBoard(*request.kind, *m_dma, made[request.kind]++, request.options));
}

std::unique_ptr<SimulatedSystem> SimulatedSystem::FromEnvironment()
{
    const char* value = std::getenv("LUMO_SIM");
    // A std::string must not be made from a null pointer, so an unset variable becomes empty text.
    return std::make_unique<SimulatedSystem>(value ? value : "");
}

} // namespace Sim
