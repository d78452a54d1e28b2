#include "images/FpgaImage.h"

#include "images/BitFile.h"
#include "images/SRecord.h"
#include "support/FilePath.h"

#include <utility>

namespace Corvane {

namespace {

constexpr std::size_t kInitialSRecordBytes = 1000;
constexpr std::size_t kSRecordBytes = 0x400000;

// Lends `image` a copy of `owner`'s bytes for one load and gives the reader its own buffer
// back afterwards, also when the load throws. Only a completed load changes `owner`.
class LentBuffer
{
public:
    LentBuffer(FpgaImage& owner, FpgaImage& reader)
        : m_owner(owner), m_reader(reader), m_readerOwn(std::move(reader.Bytes()))
    {
        reader.Bytes() = owner.Bytes();
    }
    ~LentBuffer() { m_reader.Bytes() = std::move(m_readerOwn); }
    LentBuffer(const LentBuffer&) = delete;
    LentBuffer& operator=(const LentBuffer&) = delete;

    void Commit() { std::swap(m_owner.Bytes(), m_reader.Bytes()); }

private:
    FpgaImage& m_owner;
    FpgaImage& m_reader;
    std::vector<std::uint8_t> m_readerOwn;
};

} // namespace

UniversalFpgaImage::UniversalFpgaImage() : m_reader(std::make_unique<SRecord>(kInitialSRecordBytes))
{
}

UniversalFpgaImage::~UniversalFpgaImage() = default;

void UniversalFpgaImage::Load()
{
    const std::string extension = FilePath(FileName()).Extension();
    const Kind kind = (extension == ".exo" || extension == ".EXO") ? Kind::SRecord : Kind::BitFile;
    if (kind != m_kind) {
        if (kind == Kind::SRecord)
            m_reader = std::make_unique<SRecord>(kSRecordBytes);
        else
            m_reader = std::make_unique<BitFile>();
        m_kind = kind;
    }
    m_reader->SetFileName(FileName());
    m_reader->OnProgress.Connect(this, &UniversalFpgaImage::ForwardProgress);
    m_reader->OnStatus.Connect(this, &UniversalFpgaImage::ForwardStatus);
    m_reader->OnCompletion.Connect(this, &UniversalFpgaImage::ForwardCompletion);

    // The completion goes out once the bytes are this image's, so its handler sees them.
    m_completion.reset();
    LentBuffer lent(*this, *m_reader);
    m_reader->Load();
    lent.Commit();
    if (m_completion)
        OnCompletion.Fire(ProcessCompletionEvent(*m_completion));
}

void UniversalFpgaImage::ForwardProgress(ProcessProgressEvent& event)
{
    OnProgress.Fire(ProcessProgressEvent(event.Percent()));
}

void UniversalFpgaImage::ForwardStatus(ProcessStatusEvent& event)
{
    OnStatus.Fire(ProcessStatusEvent(event.Text()));
}

void UniversalFpgaImage::ForwardCompletion(ProcessCompletionEvent& event)
{
    m_completion = event.Result();
}

} // namespace Corvane
