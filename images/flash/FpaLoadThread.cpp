/*
 * Runs image and flash commands one at a time on a worker thread. A public call such as Erase sets
 * an Event and returns; Execute waits for it and RunCommand carries it out through the
 * personality. Meanwhile a result is only stored, in m_imageResult or m_flashResult, and
 * FireCompletions sends it once the request is reset. m_imageState, touched by the worker alone,
 * decides whether ProgramStep and Verify may use m_image. The Forward methods pass events of the
 * image and the personality on to the public pins.
 */
#include "images/flash/FpaLoadThread.h"

#include "images/flash/PromFpaPersonality.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace Corvane {

namespace {

constexpr int kPromDataWidth = 8;

// Part-name prefix -> where the family code starts in the name and its longest length.
struct FamilyRule
{
    const char* prefix;
    std::size_t start;
    std::size_t length;
};

// The first matching prefix wins, and case matters. "7k325t" matches "7k", so its code is the 4
// characters from index 2, "325t".
constexpr FamilyRule kFamilyRules[] = {
    {"ku", 2, 3}, {"7a", 2, 4}, {"7k", 2, 4}, {"6v", 2, 6}, {"5v", 2, 5}, {"3", 1, 7},
};

std::string ExceptionText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

} // namespace

FpaLoadThread::FpaLoadThread(IFpaPersonality* personality)
    : Thread("FpaLoadThread"), m_personality(personality)
{
    // The handlers are connected before Start, so no event of the worker's first command is
    // missed. The personality is dereferenced here and must not be null.
    m_image.OnProgress.Connect(this, &FpaLoadThread::ForwardImageProgress);
    m_image.OnStatus.Connect(this, &FpaLoadThread::ForwardImageStatus);
    m_image.OnCompletion.Connect(this, &FpaLoadThread::ForwardImageComplete);
    m_personality->OnProgress.Connect(this, &FpaLoadThread::ForwardFlashProgress);
    m_personality->OnStatus.Connect(this, &FpaLoadThread::ForwardFlashStatus);
    Start();
}

FpaLoadThread::FpaLoadThread(IFpaPromPort* port)
    : FpaLoadThread(new StandardFpaPersonality(port, kPromDataWidth))
{
}

FpaLoadThread::~FpaLoadThread()
{
    // Done in the destructor body, while the events, image and personality the worker uses still
    // exist.
    Terminate(true);
}

// The ids given here are those Wait returns to Execute. The registration order matches the order
// promised for commands raised together, so keep it when adding one.
void FpaLoadThread::RegisterWaits()
{
    Thread::RegisterWaits();
    AddWaitObject(&m_erase, EraseCommand);
    AddWaitObject(&m_load, LoadCommand);
    AddWaitObject(&m_program, ProgramCommand);
    AddWaitObject(&m_verify, VerifyCommand);
    AddWaitObject(&m_readBack, ReadBackCommand);
}

void FpaLoadThread::Execute()
{
    for (;;) {
        if (IsTerminating())
            return;
        const int id = Wait(-1);
        if (IsTerminating() || id == WaitTerminate)
            return;
        RunCommand(id);
    }
}

void FpaLoadThread::RunCommand(int id)
{
    Event* request = nullptr;
    switch (id) {
    case LoadCommand:
        request = &m_load;
        break;
    case ProgramCommand:
        request = &m_program;
        break;
    case EraseCommand:
        request = &m_erase;
        break;
    case VerifyCommand:
        request = &m_verify;
        break;
    case ReadBackCommand:
        request = &m_readBack;
        break;
    default:
        return;
    }
    try {
        if (!m_personality->Reachable()) {
            // Nothing to identify or program: the command fails at once, the image and its
            // file stay as they were, and the flash is identified at the first command that
            // reaches it.
            Refuse(id);
            request->Reset();
            FireCompletions();
            return;
        }
        if (!m_initialized) {
            // Set before Initialize runs, so a ResetInitialized call made meanwhile is kept for
            // the next command. A failed identification is not repeated by itself, and the current
            // command still goes on.
            m_initialized = true;
            Initialize();
        }
        switch (id) {
        case LoadCommand:
            LoadStep();
            break;
        case ProgramCommand:
            ProgramStep();
            break;
        case EraseCommand:
            EraseStep();
            break;
        case VerifyCommand:
            if (WholeImage(kNothingToVerify, kNoImageToVerify))
                FlashResultStep(m_personality->Verify(m_image));
            break;
        case ReadBackCommand:
            // Needs no whole image, since it overwrites the buffer; its result then decides
            // whether the image may be used.
            FlashResultStep(m_personality->ReadBack(m_image));
            break;
        }
    } catch (...) {
        // The loop outlives any command: the failure ends the command like any other.
        const std::string text = ExceptionText(std::current_exception());
        if (id == LoadCommand) {
            OnImageStatus.Fire(ProcessStatusEvent(text));
            m_imageResult = FpgaImage::LoadFailed;
        } else {
            OnFlashStatus.Fire(ProcessStatusEvent(text));
            CompleteFlash(FlashFailed);
        }
    }
    request->Reset();
    // Has to come before FireCompletions, which clears the results read here.
    NoteImageResult(id);
    FireCompletions();
}

// The other commands leave the image as it is, so they keep its state. A load that stored no
// result compares unequal to LoadSucceeded and counts as Partial.
void FpaLoadThread::NoteImageResult(int id)
{
    bool whole = false;
    if (id == LoadCommand)
        whole = m_imageResult == FpgaImage::LoadSucceeded;
    else if (id == ReadBackCommand)
        whole = m_flashResult == FlashSucceeded;
    else
        return;
    m_imageState = whole ? ImageState::Whole : ImageState::Partial;
}

void FpaLoadThread::Refuse(int id)
{
    ProcessStatusEvent text(kNotReachable);
    if (id == LoadCommand) {
        OnImageStatus.Fire(text);
        m_imageResult = FpgaImage::LoadFailed;
    } else {
        OnFlashStatus.Fire(text);
        CompleteFlash(FlashFailed);
    }
}

void FpaLoadThread::FireCompletions()
{
    // An empty optional sends nothing, so the pin a command did not use stays quiet.
    if (m_imageResult)
        OnImageComplete.Fire(ProcessCompletionEvent(*m_imageResult));
    if (m_flashResult)
        OnFlashComplete.Fire(ProcessCompletionEvent(*m_flashResult));
    m_imageResult.reset();
    m_flashResult.reset();
}

void FpaLoadThread::Initialize()
{
    if (m_personality->Identify()) {
        // Sized to the area for a read back; what the padding holds was never loaded.
        const std::size_t area = m_personality->ImageAreaSize();
        // An image of another size, even one loaded whole, is resized and must be loaded or read
        // back again before it can be programmed. One of equal size keeps its contents and state.
        if (m_image.Size() != area) {
            m_image.Resize(area);
            m_imageState = ImageState::Empty;
        }
    } else
        OnFlashStatus.Fire(ProcessStatusEvent("FPA Initialize Failed."));
}

void FpaLoadThread::LoadStep()
{
    std::string path;
    {
        std::lock_guard hold(m_pathLock);
        path = m_pendingPath;
    }
    m_image.SetFileName(path);
    // The outcome arrives through m_image.OnCompletion, which ForwardImageComplete stores for
    // RunCommand.
    m_image.Load();
}

bool FpaLoadThread::WholeImage(const char* nothing, const char* partial)
{
    if (m_imageState == ImageState::Whole)
        return true;
    // On false the status is out and the failure stored, so a caller just returns.
    OnFlashStatus.Fire(ProcessStatusEvent(m_imageState == ImageState::Empty ? nothing : partial));
    CompleteFlash(FlashFailed);
    return false;
}

void FpaLoadThread::ProgramStep()
{
    if (!WholeImage(kNothingLoaded, kNoImage))
        return;
    // Whatever follows the image area (the golden image) is never written.
    const std::size_t area = m_personality->ImageAreaSize();
    // An image as large as the area passes: with an area of 0x80000, 524288 bytes are accepted and
    // 524289 refused.
    if (m_image.Size() > area) {
        OnFlashStatus.Fire(ProcessStatusEvent("Image of " + std::to_string(m_image.Size()) +
                                              " bytes exceeds the image area of " +
                                              std::to_string(area) + " bytes"));
        CompleteFlash(FlashFailed);
        return;
    }
    FlashResultStep(m_personality->Program(m_image));
}

void FpaLoadThread::EraseStep()
{
    const bool golden = m_personality->SupportsGoldenImage() && m_personality->GoldenImageActive();
    const std::uint32_t first =
        golden ? m_personality->GoldenImageSector() : m_personality->FirstImageSector();
    const std::uint32_t count =
        golden ? m_personality->GoldenImageSectorCount() : m_personality->ImageSectorCount();
    int last = 0;
    // Stops at the first failure, leaving the sectors before it erased. With a count of 0 nothing
    // is erased and the command succeeds.
    for (std::uint32_t k = 0; k < count; ++k) {
        if (!m_personality->EraseSector(first + k)) {
            OnFlashStatus.Fire(
                ProcessStatusEvent("Unable to erase sector " + std::to_string(first + k)));
            CompleteFlash(FlashFailed);
            return;
        }
        // Leaves out sector k itself and uses 64 bits so the product cannot overflow. With 8
        // sectors, k = 0 gives 0 and is not sent, k = 1 gives 12 and k = 7 gives 87; the 100
        // follows after the loop.
        const int percent = static_cast<int>(std::uint64_t{k} * 100 / count);
        if (percent != last) {
            last = percent;
            OnFlashProgress.Fire(ProcessProgressEvent(percent));
        }
    }
    OnFlashProgress.Fire(ProcessProgressEvent(100));
    CompleteFlash(FlashSucceeded);
}

void FpaLoadThread::FlashResultStep(bool succeeded)
{
    CompleteFlash(succeeded ? FlashSucceeded : FlashFailed);
}

void FpaLoadThread::LoadImage(const std::string& path)
{
    {
        std::lock_guard hold(m_pathLock);
        m_pendingPath = path;
    }
    // Set only after the path is stored, so the worker it wakes finds the new name.
    m_load.Set();
}

void FpaLoadThread::Erase()
{
    // Tested on the calling thread. A protected device gets the status only: no request is raised,
    // so no completion follows.
    if (m_personality->IsProtected()) {
        OnFlashStatus.Fire(ProcessStatusEvent("Can't erase, device is protected!"));
        return;
    }
    m_erase.Set();
}

void FpaLoadThread::Reprogram()
{
    if (m_personality->IsProtected()) {
        OnFlashStatus.Fire(ProcessStatusEvent("Can't reprogram - Device is protected!"));
        return;
    }
    m_program.Set();
}

void FpaLoadThread::Verify()
{
    m_verify.Set();
}

void FpaLoadThread::ReadBack()
{
    m_readBack.Set();
}

// An empty part yields a sentence, returned as it stands. A part that matches no rule yields
// "UNKNOWN", because the fallback is put in upper case too.
std::string FpaLoadThread::FpgaFamily(const std::string& part)
{
    if (part.empty())
        return "No Fpga string defined inside the bit file.";
    std::string code = "Unknown";
    for (const auto& rule : kFamilyRules) {
        if (part.rfind(rule.prefix, 0) == 0) {
            // substr stops at the end of the name: "ku5" gives "5", and a bare "7k" gives an empty
            // code.
            code = part.substr(std::min(rule.start, part.size()), rule.length);
            break;
        }
    }
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return code;
}

bool FpaLoadThread::MatchesFpgaFamily(std::string& part, const std::string& family)
{
    part = FpgaFamily(part);
    // The code is in upper case by now, so "7k325t" matches the family "325T" but not "325t".
    return part == family;
}

bool FpaLoadThread::SupportsGoldenImage()
{
    return m_personality->SupportsGoldenImage();
}

bool FpaLoadThread::StatusFlag()
{
    return m_personality->StatusFlag();
}

bool FpaLoadThread::GoldenImageActive()
{
    return m_personality->GoldenImageActive();
}

void FpaLoadThread::SetGoldenImageActive(bool active)
{
    // Read before the setter changes it; setting the current value again sends no event.
    const bool before = GoldenImageActive();
    m_personality->SetGoldenImageActive(active);
    if (active != before)
        OnGoldenImageChange.Fire(ProcessStatusEvent(std::string()));
}

int FpaLoadThread::CpldRevision()
{
    return static_cast<int>(m_personality->CpldRevision());
}

int FpaLoadThread::DeviceId()
{
    return static_cast<int>(m_personality->DeviceId());
}

int FpaLoadThread::ImageAreaSize()
{
    return static_cast<int>(m_personality->ImageAreaSize());
}

int FpaLoadThread::HardwareType()
{
    return static_cast<int>(m_personality->HardwareType());
}

void FpaLoadThread::ForwardImageProgress(ProcessProgressEvent& event)
{
    OnImageProgress.Fire(ProcessProgressEvent(event.Percent()));
}

void FpaLoadThread::ForwardImageStatus(ProcessStatusEvent& event)
{
    OnImageStatus.Fire(ProcessStatusEvent(event.Text()));
}

void FpaLoadThread::ForwardImageComplete(ProcessCompletionEvent& event)
{
    // Only stored here; RunCommand sends it after resetting the load request.
    m_imageResult = event.Result();
}

void FpaLoadThread::ForwardFlashProgress(ProcessProgressEvent& event)
{
    OnFlashProgress.Fire(ProcessProgressEvent(event.Percent()));
}

void FpaLoadThread::ForwardFlashStatus(ProcessStatusEvent& event)
{
    OnFlashStatus.Fire(ProcessStatusEvent(event.Text()));
}

} // namespace Corvane
