#pragma once

#include "settings/BinaryFile.h"
#include "streaming/Buffer.h"
#include "support/EventHandler.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace Corvane {

// Progress of a data file towards its byte limit, in percent (0 to 100).
class ProgressEvent : public Tether::NotifyEvent
{
public:
    explicit ProgressEvent(int percent = 0) : m_percent(percent) {}
    int Percent() const { return m_percent; }

private:
    int m_percent;
};

// Fired before a data file is created; carries the length of its file name.
class StartBufferEvent : public Tether::NotifyEvent
{
public:
    explicit StartBufferEvent(std::uint64_t value = 0) : m_value(value) {}
    std::uint64_t Value() const { return m_value; }

private:
    std::uint64_t m_value;
};

// Writes packets into a raw file of little-endian 32-bit words: per packet its header, data and
// trailer words, nothing else. Optionally stops at a byte limit, reporting progress towards it,
// and gathers packets into 256 KiB chunks before they reach the disk. A write that fails (a full
// disk, a file size limit) cuts the file back to the end of its last whole packet, wherever in a
// packet or a chunk the disk gave out, drops the staged words and ends writing to that file: a
// reader never meets a packet that runs past the end. Packets may belong to frames that span
// several of them: a packet written as not ending its frame is cut off again, with the others of
// its frame, by a close or a failed write that comes before the packet that ends the frame, so
// the file ends on its last whole frame without any packet held back in memory. Each packet may
// carry a count of what it stands for to the caller (its samples, its bins) and a span (the time
// it adds to what the file covers), which the writer sums over the packets the file holds, so
// that what a file holds is counted where it is written. Right before each write (a packet's part,
// a raw write, a chunk) the writer checks that the file is as long as it made it: a file cut,
// emptied or made longer under it takes no word more and is left as it was made, and its counts
// become those of the whole frames still at its start (it remembers where each frame ended, a few
// bytes a frame). A cut that falls between that check and its write leaves the write past a hole,
// which Fate tells, as it tells a hole punched. Not locked: one thread uses a writer at a time.
class DataFileWriter
{
public:
    Tether::EventHandler<ProgressEvent> OnProgress;
    Tether::EventHandler<StartBufferEvent> OnStartBuffer;
    Tether::EventHandler<Tether::NotifyEvent> OnClose;

    DataFileWriter();
    // Copies take the settings, the counters, the staged words (shared until written) and the
    // file's place, never an open file; of the pins only OnProgress's binding is copied.
    DataFileWriter(const DataFileWriter& other);
    // An open file is closed first (staged words written, OnClose fired).
    DataFileWriter& operator=(const DataFileWriter& other);
    ~DataFileWriter();

    void SetFileName(const std::string& name) { m_file.SetFileName(name); }
    std::string FileName() const { return m_file.FileName(); }
    // Byte limit of the file; 0 means none.
    void SetLimit(std::uint64_t bytes) { m_limit = bytes; }
    std::uint64_t Limit() const { return m_limit; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool Enabled() const { return m_enabled; }
    // When set, raw writes are not clipped at the limit. Every Write sets it.
    void SetAllowOverrun(bool allow) { m_allowOverrun = allow; }
    bool AllowOverrun() const { return m_allowOverrun; }
    void SetWriteThrough(bool writeThrough) { m_file.SetWriteThrough(writeThrough); }
    bool WriteThrough() const { return m_file.WriteThrough(); }
    void SetWriteCoalesce(bool coalesce) { m_coalesce = coalesce; }
    bool WriteCoalesce() const { return m_coalesce; }
    // Bytes that reached the file since the last Open (after a failed write, those kept); kept
    // after Close.
    std::uint64_t BytesWritten() const { return m_bytesWritten; }
    // Packets wholly on the file since the last Open (after a close, those of its whole frames);
    // kept after Close.
    std::uint64_t WholePackets() const { return m_wholePackets; }
    // The counts given with those packets, summed; kept after Close.
    std::uint64_t KeptCount() const { return m_whole.count; }
    // Their spans, summed alike.
    std::uint64_t KeptSpan() const { return m_whole.span; }
    // "<n> whole packet(s), <bytes> bytes": what the file holds.
    std::string KeptText() const;
    // The same of what the writer had put in the file when it found it changed (Lost), else
    // KeptText.
    std::string WroteText() const;

    // Creates the file (throws OstrelException "Unable to create file" when it cannot) and
    // pre-sizes it to the limit. False when a file is open or no name is set.
    bool Open();
    // Writes the staged words, cuts off the packets of a frame not ended and closes; false when
    // no file was open or when any write since Open, the staged words, the cut or the close
    // failed (each failure is traced with the file name and the OS reason).
    // OnClose fires once per Open.
    bool Close();
    // Closes without another word or cut: the file changed under the writer as `fate` says (cut,
    // holed, made longer: Platform::OpenFileFate::Changed) and is no longer the writer's to shape.
    // The counts become those of the whole frames in the part of what was written that it kept
    // (or stay, for a fate that tells nothing of that); OnClose fires.
    void Abandon(const Platform::OpenFileFate& fate);
    bool IsOpen() const { return m_file.IsOpen(); }
    // What became of the open file at its path (BinaryFile::Fate).
    Platform::OpenFileFate Fate() const { return m_file.Fate(); }
    // Another descriptor of the open file, which outlives Close (BinaryFile::Duplicate).
    Platform::FileDescriptor Duplicate() const { return m_file.Duplicate(); }
    // The file as the writer found it changed, or gone with no name left, before a write or at
    // its close: it takes no more words (Abandon's counts). Cleared by Open.
    const std::optional<Platform::OpenFileFate>& Lost() const { return m_lost; }
    // The OS error number of the last create, write or close that failed (BinaryFile::LastError).
    int LastError() const { return m_file.LastError(); }

    // False when the file is not open, writing is disabled, a write failed since Open, the file
    // changed under the writer (Lost), or not every byte reached the file (traced with the file
    // name, the OS reason and what is kept).
    // Each call's bytes are whole: a later failure keeps them.
    bool WriteBytes(const void* bytes, std::uint32_t count);
    bool WriteWords(const std::uint32_t* words, int count);
    // The buffer's data words only.
    bool WriteData(const Buffer& buffer);
    // One whole packet: header, data, trailer. `endsFrame` false: the packets after it up to one
    // that ends the frame belong to its frame, which the file keeps only whole. `count` is what
    // the packet stands for (KeptCount), `span` what it adds (KeptSpan). A raw write is whole in
    // itself.
    bool Write(const Buffer& buffer, bool endsFrame = true, std::uint64_t count = 0,
               std::uint64_t span = 0);

private:
    // What bytes handed to Put are: a caller's whole write, part of a packet, or staged words.
    enum class Piece {
        Whole,
        Part,
        Staged,
    };

    // WriteBytes of one piece; `stagedAt` is where staged words start, counted in words staged
    // since Open.
    bool Put(const void* bytes, std::uint32_t count, Piece piece, std::uint64_t stagedAt = 0);
    // Put in pieces that fit its count, while the file stays open; false for no bytes.
    bool WriteLong(const void* bytes, std::uint64_t count, Piece piece);
    // Writes the first `words` pending words. Each piece leaves the pending words after it, which
    // a close that the limit causes writes.
    bool WriteStaged(std::uint64_t words);
    // The staged packets that `bytes` written from `fileAt` on have completed.
    void PassStagedEnds(std::uint64_t stagedAt, std::uint64_t fileAt, std::uint64_t bytes);
    // After a failed write: back to the last whole frame, nothing more for this file.
    void CutBack();
    // What packets stand for to the caller, summed.
    struct Tally
    {
        std::uint64_t count = 0;
        std::uint64_t span = 0;
    };
    // Where each frame ends on the file, with the packets and tallies up to it, packed as
    // variable-length deltas, so that what a file cut anywhere keeps can be told.
    class FrameMarks
    {
    public:
        struct Mark
        {
            std::uint64_t end = 0;
            std::uint64_t packets = 0;
            Tally tally;
        };
        void Clear();
        // A mark at or after the last one.
        void Add(const Mark& mark);
        // The last mark at or before `bytes`; none: all zero.
        Mark Within(std::uint64_t bytes) const;

    private:
        std::vector<std::uint8_t> m_packed;
        Mark m_last;
    };
    // The file is as the writer made it; else it is lost (Lose) and false.
    bool Unchanged();
    // The file changed under the writer, or went with no name left: nothing more goes into it.
    void Lose(const Platform::OpenFileFate& fate);
    // A packet of `tally` has reached the file whole, up to m_wholeEnd.
    void PacketOnFile(bool endsFrame, Tally tally);
    // Cuts the file back to the end of its last whole frame; false when the cut failed.
    bool CutToFrame();
    bool WriteDirect(const Buffer& buffer, bool endsFrame, Tally tally);
    bool WriteCoalesced(const Buffer& buffer, bool endsFrame, Tally tally);
    void CopyFrom(const DataFileWriter& other);
    void ReportFailure(const char* what) const;

    std::uint64_t m_bytesWritten = 0;
    std::uint64_t m_limit = 0;
    bool m_enabled = true;
    bool m_allowOverrun = false;
    bool m_coalesce = true;
    std::uint64_t m_pendingWords = 0;
    // Where the pending words start in the staging area: 0 between calls.
    std::uint64_t m_pendingOffset = 0;
    Buffer m_staging;
    BinaryFile m_file;
    bool m_limitReported = false; // OnProgress 100 fired for this file
    bool m_closing = false;
    bool m_writeFailed = false; // some bytes since Open never reached the file
    std::optional<Platform::OpenFileFate> m_lost;
    // What the file held when it was lost.
    std::string m_wrote;
    FrameMarks m_marks;
    // Where the last whole packet (or whole raw write) on the file ends, the packets up to it and
    // their tallies.
    std::uint64_t m_wholeEnd = 0;
    std::uint64_t m_wholePackets = 0;
    Tally m_whole;
    // The same for the last packet that ends a frame.
    std::uint64_t m_frameEnd = 0;
    std::uint64_t m_framePackets = 0;
    Tally m_frame;
    // The last packet handed in does not end its frame.
    bool m_frameOpen = false;
    // Words staged since Open before the first word of the staging area.
    std::uint64_t m_stagedBase = 0;
    // Each staged packet not yet wholly on the file: where it ends, in words staged since Open,
    // whether it ends a frame, and its tally.
    struct StagedEnd
    {
        std::uint64_t end = 0;
        bool endsFrame = true;
        Tally tally;
    };
    std::deque<StagedEnd> m_stagedEnds;
};

} // namespace Corvane
