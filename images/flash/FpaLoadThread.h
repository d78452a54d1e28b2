#pragma once

#include "images/FpgaImage.h"
#include "images/flash/FpaPersonality.h"
#include "support/Event.h"
#include "support/EventHandler.h"
#include "support/ProcessEvents.h"
#include "support/Thread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Corvane {

class IFpaPromPort;

// The command interface of a configuration-flash loader. Commands only raise their request and
// return; results come back on the pins, which hand their events to the GUI thread.
class IFpaLoader
{
public:
    Tether::ThunkedEventHandler<ProcessProgressEvent> OnImageProgress;
    Tether::ThunkedEventHandler<ProcessCompletionEvent> OnImageComplete;
    Tether::ThunkedEventHandler<ProcessStatusEvent> OnImageStatus;
    Tether::ThunkedEventHandler<ProcessProgressEvent> OnFlashProgress;
    // 1 when an erase, program, verify or read back succeeded, 0 when it failed.
    Tether::ThunkedEventHandler<ProcessCompletionEvent> OnFlashComplete;
    Tether::ThunkedEventHandler<ProcessStatusEvent> OnFlashStatus;
    // An empty text whenever the golden-image selection changes.
    Tether::ThunkedEventHandler<ProcessStatusEvent> OnGoldenImageChange;

    virtual ~IFpaLoader() = default;

    virtual void LoadImage(const std::string& path) = 0;
    virtual void Erase() = 0;
    // Programs the loaded image; does not erase first.
    virtual void Reprogram() = 0;
    virtual void Verify() = 0;
    virtual void ReadBack() = 0;
    // Replaces `part` by its family code and compares that with `family`.
    virtual bool MatchesFpgaFamily(std::string& part, const std::string& family) = 0;
    virtual std::string FpgaFamily(const std::string& part) = 0;
    virtual bool SupportsGoldenImage() = 0;
    virtual bool StatusFlag() = 0;
    virtual bool GoldenImageActive() = 0;
    virtual void SetGoldenImageActive(bool active) = 0;
    virtual int CpldRevision() = 0;
    virtual int DeviceId() = 0;
    virtual int ImageAreaSize() = 0;
    virtual int HardwareType() = 0;
    virtual UniversalFpgaImage& Image() = 0;
};

// Loads an FPGA image file and erases, programs, verifies and reads back a board's
// configuration flash through its personality, one command at a time on its own thread. The
// first command after construction or ResetInitialized identifies the flash first. Commands
// raised together run in the order erase, load, program, verify, read back; a command raised
// again while it runs is absorbed, one raised once its completion is out runs. A command that
// throws ends with a failure completion and the thread stays ready; so does every command while
// the personality cannot reach the flash (its board is not open), and such a refused command
// changes neither the image nor what is known of it. Reprogram and Verify refuse the image
// until a load or read back has filled it whole: before the first one it holds only the erased
// area it was sized to, after a failed one part of a file or of the flash. A load takes the
// file named last when it runs.
class FpaLoadThread final : public IFpaLoader, public Thread
{
public:
    enum CommandId : int {
        LoadCommand = 1001,
        ProgramCommand = 1002,
        EraseCommand = 1003,
        VerifyCommand = 1004,
        ReadBackCommand = 1005,
    };
    enum FlashResult : int { FlashFailed = 0, FlashSucceeded = 1 };
    // Status of a command refused because the personality cannot reach the flash.
    static constexpr const char* kNotReachable = "Flash not reachable: board not open";
    // Status of a program refused after a failed load or read back.
    static constexpr const char* kNoImage =
        "Can't reprogram - the last image load or read back failed";
    // Status of a program refused before any image was loaded or read back.
    static constexpr const char* kNothingLoaded =
        "Can't reprogram - no image was loaded or read back";
    // The same two for a verify.
    static constexpr const char* kNoImageToVerify =
        "Can't verify - the last image load or read back failed";
    static constexpr const char* kNothingToVerify =
        "Can't verify - no image was loaded or read back";

    // Takes ownership of the personality. The thread runs at once and waits for commands.
    explicit FpaLoadThread(IFpaPersonality* personality);
    // A standard byte-wide personality over a serial PROM port.
    explicit FpaLoadThread(IFpaPromPort* port);
    ~FpaLoadThread() override;

    void LoadImage(const std::string& path) override;
    void Erase() override;
    void Reprogram() override;
    void Verify() override;
    void ReadBack() override;
    bool MatchesFpgaFamily(std::string& part, const std::string& family) override;
    std::string FpgaFamily(const std::string& part) override;
    bool SupportsGoldenImage() override;
    bool StatusFlag() override;
    bool GoldenImageActive() override;
    void SetGoldenImageActive(bool active) override;
    int CpldRevision() override;
    int DeviceId() override;
    int ImageAreaSize() override;
    int HardwareType() override;
    UniversalFpgaImage& Image() override { return m_image; }

    // The next command identifies the flash again.
    void ResetInitialized() { m_initialized = false; }

protected:
    void RegisterWaits() override;
    void Execute() override;

private:
    void Initialize();
    void RunCommand(int id);
    // Ends a command that cannot reach the flash with a failure.
    void Refuse(int id);
    void LoadStep();
    // True when the image is whole; else the command fails with the status for an image never
    // filled (`nothing`) or filled in part (`partial`).
    bool WholeImage(const char* nothing, const char* partial);
    void ProgramStep();
    void EraseStep();
    void FlashResultStep(bool succeeded);
    // What the image holds after a load or read back.
    void NoteImageResult(int id);
    // Completions wait until the command's request is cleared, so a request raised by a
    // completion handler is never taken for one raised while the command ran.
    void CompleteFlash(int result) { m_flashResult = result; }
    void FireCompletions();

    void ForwardImageProgress(ProcessProgressEvent& event);
    void ForwardImageStatus(ProcessStatusEvent& event);
    void ForwardImageComplete(ProcessCompletionEvent& event);
    void ForwardFlashProgress(ProcessProgressEvent& event);
    void ForwardFlashStatus(ProcessStatusEvent& event);

    UniversalFpgaImage m_image;
    std::unique_ptr<IFpaPersonality> m_personality;
    Event m_erase{true, false};
    Event m_load{true, false};
    Event m_program{true, false};
    Event m_verify{true, false};
    Event m_readBack{true, false};
    std::atomic<bool> m_initialized{false}; // cleared by owners, set by the worker
    std::optional<int> m_imageResult;       // worker only
    std::optional<int> m_flashResult;
    // What the image holds; worker only.
    enum class ImageState { Empty, Whole, Partial };
    ImageState m_imageState = ImageState::Empty;
    std::mutex m_pathLock; // guards the file the next load reads
    std::string m_pendingPath;
};

} // namespace Corvane
