#pragma once

#include "platform/DeviceInterfaces.h"

#include <cstdint>

// What passes between the library and the board driver and the DMA memory driver: control
// codes and their little-endian records.
namespace CorvaneKernel::Osal {

// Buffered method, any access: (device type << 16) | (function << 2).
constexpr std::uint32_t ControlCode(std::uint32_t deviceType, std::uint32_t function)
{
    return (deviceType << 16) | (function << 2);
}

constexpr std::uint32_t BoardDeviceType = 0x22;
constexpr std::uint32_t DmaMemoryDeviceType = 0x9C41;

constexpr std::uint32_t IoctlBoardResources = ControlCode(BoardDeviceType, 0x801);
constexpr std::uint32_t IoctlInterruptConfig = ControlCode(BoardDeviceType, 0x806);
constexpr std::uint32_t IoctlWaitInterrupt = ControlCode(BoardDeviceType, 0x807);
constexpr std::uint32_t IoctlDisableInterrupts = ControlCode(BoardDeviceType, 0x808);
constexpr std::uint32_t IoctlReadInterruptWords = ControlCode(BoardDeviceType, 0x809);
constexpr std::uint32_t IoctlClearInterruptQueue = ControlCode(BoardDeviceType, 0x80A);
constexpr std::uint32_t IoctlQueryWord = ControlCode(BoardDeviceType, 0x80B);
constexpr std::uint32_t IoctlUnmapRegion = ControlCode(BoardDeviceType, 0x80C);
constexpr std::uint32_t IoctlDmaAllocate = ControlCode(DmaMemoryDeviceType, 0x900);
constexpr std::uint32_t IoctlDmaFree = ControlCode(DmaMemoryDeviceType, 0x901);

static_assert(IoctlBoardResources == 0x222004 && IoctlUnmapRegion == 0x222030);
static_assert(IoctlDmaAllocate == 0x9C412400 && IoctlDmaFree == 0x9C412404);

// The device interface class that the board driver registers.
constexpr Platform::InterfaceClassId BoardInterfaceClass{0x6f1c2a9e4b7d4e35ULL,
                                                         0x9a60c1d2e83f5b74ULL};

// The DMA memory driver's device.
constexpr const char* DmaMemoryDevicePath = "/dev/MEMDRV/memdrvsamp.log";

struct BoardRegionEntry
{
    std::uint64_t busAddress;
    std::uint64_t secondAddress;
    std::uint64_t mappedAddress; // the region as mapped into the calling process
    std::uint32_t length;        // bytes
    std::uint32_t unused;
};

// Answer of IoctlBoardResources: first region, then second region.
struct BoardResources
{
    BoardRegionEntry region[2];
};

// Input (and echoed output) of IoctlInterruptConfig: the third, second and first value.
struct InterruptConfig
{
    std::uint32_t value[3];
};

constexpr std::uint32_t MaxInterruptWords = 128;

// Input and output of IoctlReadInterruptWords.
struct InterruptWords
{
    std::uint32_t count;
    std::uint32_t words[MaxInterruptWords];
};

struct DmaAllocateRequest
{
    std::uint64_t size; // bytes
    std::uint64_t reserved;
};

struct DmaReply
{
    std::uint64_t address; // the buffer as mapped into the calling process
    std::uint64_t secondAddress;
    std::uint64_t busAddress;
    std::uint8_t unread[128];
};

struct DmaFreeRequest
{
    std::uint64_t reserved;
    std::uint64_t address; // the buffer's address in the process
};

static_assert(sizeof(BoardResources) == 64);
static_assert(sizeof(InterruptConfig) == 12);
static_assert(sizeof(InterruptWords) == 516);
static_assert(sizeof(DmaAllocateRequest) == 16);
static_assert(sizeof(DmaReply) == 152);
static_assert(sizeof(DmaFreeRequest) == 16);

} // namespace CorvaneKernel::Osal
