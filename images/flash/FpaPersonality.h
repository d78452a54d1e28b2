#pragma once

#include "images/FpgaImage.h"
#include "streaming/Datagram.h"
#include "support/EventHandler.h"
#include "support/ProcessEvents.h"
#include "support/StringUtils.h"

#include <cstdint>
#include <string>

namespace Corvane {

// An FPGA image's bytes as little-endian words; the size is rounded down to whole words.
class FpgaImageDatagram : public IDatagram
{
public:
    explicit FpgaImageDatagram(FpgaImage& image) : m_image(image) {}
    std::uint64_t SizeInWords() override { return m_image.Size() / 4; }
    std::uint32_t* Words() override
    {
        return reinterpret_cast<std::uint32_t*>(m_image.Bytes().data());
    }

private:
    FpgaImage& m_image;
};

// One board family's way to its configuration flash: access path, geometry, command set and
// image areas. The loader thread calls nothing else. Failures are reported by a false result
// after one status text; nothing throws.
class IFpaPersonality
{
public:
    Tether::EventHandler<ProcessStatusEvent> OnStatus;
    Tether::EventHandler<ProcessProgressEvent> OnProgress;

    IFpaPersonality() = default;
    virtual ~IFpaPersonality() = default;
    IFpaPersonality(const IFpaPersonality&) = delete;
    IFpaPersonality& operator=(const IFpaPersonality&) = delete;

    virtual std::uint32_t HardwareRevision() = 0;
    virtual std::uint32_t HardwareType() = 0;
    virtual std::uint32_t DeviceId() = 0;
    virtual std::uint32_t ImageAreaSize() = 0;
    virtual std::uint32_t SectorSize() = 0;
    virtual std::uint32_t FirstImageSector() = 0;
    virtual std::uint32_t ImageSectorCount() = 0;
    virtual std::uint32_t GoldenImageSector() = 0;
    virtual std::uint32_t GoldenImageSectorCount() = 0;
    virtual std::uint32_t DataMask() = 0;
    virtual bool IsProtected() = 0;
    // Programs one word and waits until it reads back.
    [[nodiscard]] virtual bool ProgramWord(std::uint32_t address, std::uint32_t value) = 0;
    virtual std::uint32_t ReadWord(std::uint32_t address) = 0;
    [[nodiscard]] virtual bool LinkTest() = 0;
    // Queries the flash and sets up the geometry.
    [[nodiscard]] virtual bool Identify() = 0;
    // Erases one sector and waits for it.
    [[nodiscard]] virtual bool EraseSector(std::uint32_t sector) = 0;
    [[nodiscard]] virtual bool Program(FpgaImage& image) = 0;
    [[nodiscard]] virtual bool Verify(FpgaImage& image) = 0;
    [[nodiscard]] virtual bool ReadBack(FpgaImage& image) = 0;
    virtual bool SupportsGoldenImage() = 0;
    virtual bool StatusFlag() = 0;
    // Whether the operations address the golden image area.
    virtual bool GoldenImageActive() = 0;
    virtual void SetGoldenImageActive(bool active) = 0;
    virtual std::uint32_t CpldRevision() = 0;
    virtual std::uint32_t CpldType() = 0;
    // Whether the access path can be used at all (a board CPLD's board is open); asks no
    // hardware, so it may be called at every word.
    virtual bool Reachable() { return true; }

protected:
    // Whether the last word read from the flash got no data (its handshake ran out): the value
    // is not the flash's. Paths that cannot tell answer false.
    virtual bool LastReadFailed() { return false; }

    void PostStatus(const std::string& text) { OnStatus.Fire(ProcessStatusEvent(text)); }

    // Progress of a routine over `total` units: after unit `done` (from 0) of `unit` units it
    // reports done * unit * 100 / total when that differs from the last value sent.
    void BeginProgress() { m_lastPercent = 0; }
    void StepProgress(std::uint64_t done, std::uint64_t unit, std::uint64_t total)
    {
        if (total == 0)
            return;
        const auto percent = static_cast<int>(done * unit * 100 / total);
        if (percent != m_lastPercent) {
            m_lastPercent = percent;
            OnProgress.Fire(ProcessProgressEvent(percent));
        }
    }
    void EndProgress() { OnProgress.Fire(ProcessProgressEvent(100)); }

    // Checks elements 0 .. count - 1 with progress: `read(i)` is the element as the flash holds
    // it, `swap` puts it in image order, `expected(i)` is the image's. The first mismatch or
    // failed read is posted and fails the check.
    template <class Expected, class Read, class Swap>
    bool CheckElements(std::uint64_t count, Expected expected, Read read, Swap swap)
    {
        BeginProgress();
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!StillReachable(i))
                return false;
            const std::uint32_t element = expected(i);
            const std::uint32_t value = read(i);
            if (!ReadSucceeded(i))
                return false;
            if (swap(value) != element) {
                PostStatus("Prom read 0x" + Hex(value) + " instead of 0x" + Hex(element) +
                           " at address 0x" + Hex(i));
                return false;
            }
            StepProgress(i, 1, count);
        }
        EndProgress();
        return true;
    }
    // Hands elements 0 .. count - 1, `read(i)`, to `store(i, value)` with progress; false when
    // the flash cannot be reached any more or a read got no data (that element is not stored).
    template <class Read, class Store>
    [[nodiscard]] bool CopyElements(std::uint64_t count, Read read, Store store)
    {
        BeginProgress();
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!StillReachable(i))
                return false;
            const std::uint32_t value = read(i);
            if (!ReadSucceeded(i))
                return false;
            store(i, value);
            StepProgress(i, 1, count);
        }
        EndProgress();
        return true;
    }
    // True while the flash can be reached; else posts that element `i` could not be read.
    bool StillReachable(std::uint64_t i)
    {
        if (Reachable())
            return true;
        PostStatus("Flash not reachable at address 0x" + Hex(i));
        return false;
    }
    // True unless the read of element `i` got no data; else posts so.
    bool ReadSucceeded(std::uint64_t i)
    {
        if (!LastReadFailed())
            return true;
        PostStatus("Flash read failed at address 0x" + Hex(i));
        return false;
    }

private:
    int m_lastPercent = 0;
};

} // namespace Corvane
