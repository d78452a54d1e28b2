// Alert packets from the board's alert stream: any payload, of any length, decodes into events
// without reading past the packet. The first byte says which alerts are enabled and forwarded.

#include "board/stream/Alerts.h"
#include "device/AddressingSpace.h"
#include "fuzz/FuzzSupport.h"
#include "streaming/Buffer.h"
#include "streaming/OvraHeaderLayout.h"

#include <algorithm>
#include <array>

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::array<std::uint32_t, AlertLayout::Words> registers{};
    static AddressingSpace window(registers.data());
    static IRequires_Nothing nothing;
    static TarvoAlertSystem alerts(nothing, window, {});

    Fuzz::Input in(data, size);
    const std::uint32_t enables = in.Word();
    const std::uint32_t forwards = in.Word();
    for (int id = 0; id < IUsesTarvoAlerts::AlertCount; ++id) {
        alerts.SetAlertEnable(id, (enables >> id) & 1);
        alerts.SetAlertForward(id, (forwards >> id) & 1);
    }
    const bool ownId = in.Byte() & 1;
    const std::size_t words = in.Left() / 4;
    OvraBuffer buffer(words);
    buffer.HeaderArray().Words()[0] =
        OvraHeaderLayout::Word0(ownId ? AlertLayout::StreamId : in.Byte(),
                                std::uint32_t(words + OvraHeaderLayout::HeaderWords));
    for (std::size_t i = 0; i < words; ++i)
        buffer.Words()[i] = in.Word();
    (void)alerts.Dispatch(buffer);
    return 0;
}
