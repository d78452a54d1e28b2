#pragma once

#include "support/EventHandler.h"
#include "support/ProcessEvents.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Corvane {

// An FPGA configuration image read from a file into a byte buffer. Load reports its progress,
// status texts and completion code on the three pins.
class FpgaImage
{
public:
    // Completion codes of Load.
    enum LoadResult : int { LoadSucceeded = 0, LoadFailed = 1 };

    Tether::EventHandler<ProcessProgressEvent> OnProgress;
    Tether::EventHandler<ProcessStatusEvent> OnStatus;
    Tether::EventHandler<ProcessCompletionEvent> OnCompletion;

    FpgaImage() = default;
    virtual ~FpgaImage() = default;
    FpgaImage(const FpgaImage&) = delete;
    FpgaImage& operator=(const FpgaImage&) = delete;

    virtual void Load() = 0;
    virtual std::string FileName() const { return m_fileName; }
    virtual void SetFileName(const std::string& name) { m_fileName = name; }
    virtual std::size_t Size() const { return m_image.size(); }
    // Exactly `size` bytes; new bytes are 0.
    virtual void Resize(std::size_t size) { m_image.resize(size, 0); }
    virtual std::string Design() const { return "Unknown"; }
    virtual std::string Part() const { return "Unknown"; }
    virtual std::string Date() const { return "Unknown"; }
    virtual std::string Time() const { return "Unknown"; }

    std::vector<std::uint8_t>& Bytes() { return m_image; }
    const std::vector<std::uint8_t>& Bytes() const { return m_image; }

protected:
    void Progress(int percent) { OnProgress.Fire(ProcessProgressEvent(percent)); }
    void Status(const std::string& text) { OnStatus.Fire(ProcessStatusEvent(text)); }
    void Complete(int result) { OnCompletion.Fire(ProcessCompletionEvent(result)); }

private:
    std::vector<std::uint8_t> m_image;
    std::string m_fileName;
};

// Reads ".exo"/".EXO" files as S-records and every other file as a .bit file, into its own
// buffer. The buffer's size when Load starts bounds an S-record image.
class UniversalFpgaImage : public FpgaImage
{
public:
    enum class Kind { SRecord, BitFile };

    UniversalFpgaImage();
    ~UniversalFpgaImage() override;

    // A reader's exception passes through; this image then keeps the bytes it had before.
    void Load() override;
    Kind ReaderKind() const { return m_kind; }

private:
    void ForwardProgress(ProcessProgressEvent& event);
    void ForwardStatus(ProcessStatusEvent& event);
    void ForwardCompletion(ProcessCompletionEvent& event);

    Kind m_kind = Kind::SRecord;
    std::unique_ptr<FpgaImage> m_reader;
    std::optional<int> m_completion; // the reader's code, fired after its bytes are ours
};

} // namespace Corvane
