#pragma once

#include "settings/DataSet.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Corvane {

class Event;

// A data set that reads and writes the current channel's sample of each frame and skips the
// other channels' bytes around it.
class EventStreamDataSet : public DataSet
{
public:
    EventStreamDataSet();

    std::int64_t SkipBefore() const { return m_skipBefore; }
    std::int64_t SkipAfter() const { return m_skipAfter; }

protected:
    void LayoutChanged(std::uint32_t mask, int significantBits) override;
    void BeginFrame() override;
    void EndFrame() override;
    void ReadElement(Sample& part) override { ReadRaw(part); }
    void WriteElement(Sample& part) override { WriteRaw(part); }

    virtual void ReadRaw(Sample& part) = 0;
    virtual void WriteRaw(Sample& part) = 0;

private:
    std::int64_t m_skipBefore = 0;
    std::int64_t m_skipAfter = 0;
};

// A data image: the file mapped into memory and shared with every other process that maps it.
// The first 8 bytes hold the image size (little-endian); samples lie where the layout puts them.
// Images are smaller than 4 GiB.
class MappedDataSet : public EventStreamDataSet
{
public:
    MappedDataSet();
    // Unmaps an image that is still open.
    ~MappedDataSet() override;

    using DataSet::ImageSize;
    std::uint64_t ImageSize() const override { return m_imageSize; }
    std::uint64_t Position() const { return m_position; }
    // Set whenever an element is written through this data set.
    Event* ChangeEvent() const;

    // "Mapped" + the letters and digits of the printed path in lower case + "Mapped".
    static std::string MappingName(const std::string& path);

    // The next open makes a new image filled with 0xFF.
    bool CreateNew = false;

protected:
    bool ImageOpen() override;
    void ImageClose() override;
    void SetPosition(std::uint64_t offset) override;
    void ImageSize(std::uint64_t bytes) override;
    void FlushImage() override;
    void Skip(std::uint64_t bytes) override;
    void ReadRaw(Sample& part) override;
    void WriteRaw(Sample& part) override;

private:
    struct Impl;

    // True when an element at the position lies wholly inside the image and the mapping.
    bool ElementFits() const;

    std::uint8_t* m_view = nullptr;
    std::uint64_t m_position = 0;
    std::unique_ptr<Impl> m_impl;
    std::uint64_t m_imageSize = 0;
};

} // namespace Corvane
