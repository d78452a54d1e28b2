/*
 * Turns packets and raw words into one sequential file, and tracks how many bytes are on it, where
 * its last whole packet ends and where its last whole frame ends. Writes meet in Put, which
 * applies the limit, checks the file's length and advances those positions. Coalesced packets wait
 * in a staging area and leave in multiples of a chunk, while a queue of their ends tells which
 * packets a write completed. A failed write cuts the file back to the last frame end; a file
 * changed by others is left alone and only the counters go back. Open resets this state and must
 * precede writing.
 */
#include "settings/DataFileWriter.h"

#include "platform/Os.h"

#include "streaming/BlockCopy.h"
#include "support/TraceLog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace Corvane {

namespace {

constexpr std::uint64_t StagingWords = 16777216; // 64 MiB
constexpr std::uint64_t ChunkWords = 65536;      // 256 KiB per file write
// Fits the 32-bit count that Put takes and is a multiple of 4, so a split never falls inside a
// word.
constexpr std::uint64_t MaxPieceBytes = 1u << 30;

// Stores seven bits a byte, lowest first, with the top bit set on all but the last byte: 300
// becomes 0xAC 0x02.
void PutVarint(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    for (; value >= 0x80; value >>= 7)
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Reads one number as PutVarint stored it and leaves `at` on the byte after it: 0xAC 0x02 gives
// 0x2C + (2 << 7) = 300. There is no end check, so `at` must stand at the start of a complete
// number.
std::uint64_t GetVarint(const std::uint8_t*& at)
{
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = *at++;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80)
            return value;
    }
}

// FastCopy32 takes an int count, so longer runs are split at INT_MAX words. A count of zero copies
// nothing, as for a packet without a trailer.
void CopyRun(const std::uint32_t* source, std::uint32_t* destination, std::uint64_t count)
{
    while (count > 0) {
        const auto piece = std::min<std::uint64_t>(count, INT_MAX);
        FastCopy32(source, destination, static_cast<int>(piece));
        source += piece;
        destination += piece;
        count -= piece;
    }
}

} // namespace

// Both go together: the first delta after a clear is taken from zero, which is also where Within
// starts adding.
void DataFileWriter::FrameMarks::Clear()
{
    m_packed.clear();
    m_last = {};
}

// The deltas are unsigned and Within stops at the first mark that is too far, so marks must come
// in ascending order. A frame that ends at 1300 after one at 1000 stores its end as 300, in two
// bytes.
void DataFileWriter::FrameMarks::Add(const Mark& mark)
{
    if (mark.end == m_last.end && mark.packets == m_last.packets)
        return;
    PutVarint(m_packed, mark.end - m_last.end);
    PutVarint(m_packed, mark.packets - m_last.packets);
    PutVarint(m_packed, mark.tally.count - m_last.tally.count);
    PutVarint(m_packed, mark.tally.span - m_last.tally.span);
    m_last = mark;
}

// Replays the deltas from the start, since no mark is stored absolutely. With frames ending at 400
// and 1000, 999 bytes give the mark at 400 and 1000 bytes the one at 1000.
DataFileWriter::FrameMarks::Mark DataFileWriter::FrameMarks::Within(std::uint64_t bytes) const
{
    if (bytes >= m_last.end)
        return m_last;
    Mark within;
    const std::uint8_t* at = m_packed.data();
    const std::uint8_t* const end = at + m_packed.size();
    while (at < end) {
        Mark next = within;
        next.end += GetVarint(at);
        next.packets += GetVarint(at);
        next.tally.count += GetVarint(at);
        next.tally.span += GetVarint(at);
        if (next.end > bytes)
            break;
        within = next;
    }
    return within;
}

DataFileWriter::DataFileWriter() : m_staging(StagingWords, 0, 0) {}

DataFileWriter::DataFileWriter(const DataFileWriter& other)
{
    CopyFrom(other);
}

DataFileWriter& DataFileWriter::operator=(const DataFileWriter& other)
{
    // Without this test, assigning a writer to itself would close its own file.
    if (this != &other) {
        // The open file gets its staged words and its OnClose before it is let go.
        (void)Close();
        CopyFrom(other);
        m_allowOverrun = other.m_allowOverrun;
    }
    return *this;
}

// Leaves m_allowOverrun to the caller; m_writeFailed and m_lost are not taken over either, and
// Open resets both.
void DataFileWriter::CopyFrom(const DataFileWriter& other)
{
    m_limit = other.m_limit;
    m_enabled = other.m_enabled;
    m_coalesce = other.m_coalesce;
    m_bytesWritten = other.m_bytesWritten;
    m_wholeEnd = other.m_wholeEnd;
    m_wholePackets = other.m_wholePackets;
    m_whole = other.m_whole;
    m_frameEnd = other.m_frameEnd;
    m_framePackets = other.m_framePackets;
    m_frame = other.m_frame;
    m_frameOpen = other.m_frameOpen;
    m_marks = other.m_marks;
    m_pendingWords = other.m_pendingWords;
    m_pendingOffset = 0;
    m_stagedBase = other.m_stagedBase;
    m_stagedEnds = other.m_stagedEnds;
    m_staging = other.m_staging;
    m_file = other.m_file;
    m_limitReported = other.m_limitReported;
    // The old binding goes even when `other` has none; otherwise the clone is made for this
    // writer's own handler.
    OnProgress.Disconnect();
    if (const auto* binding = other.OnProgress.Binding())
        OnProgress.Connect(binding->Clone(&OnProgress));
}

DataFileWriter::~DataFileWriter()
{
    (void)Close();
}

std::string DataFileWriter::KeptText() const
{
    return std::to_string(m_wholePackets) +
           (m_wholePackets == 1 ? " whole packet, " : " whole packets, ") +
           std::to_string(m_bytesWritten) + " bytes";
}

// Lose lowers the counters that KeptText reads, so the text it saved before doing so is used once
// the file is lost.
std::string DataFileWriter::WroteText() const
{
    return m_lost ? m_wrote : KeptText();
}

void DataFileWriter::ReportFailure(const char* what) const
{
    TraceLog(true, 0).Log("Data file " + m_file.FileName() + " " + what + ": " +
                          Platform::ErrorText(m_file.LastError()));
}

bool DataFileWriter::Open()
{
    if (m_file.IsOpen() || m_file.FileName().empty())
        return false;
    // Fires only once the name and the closed state are checked, but before Create, so a create
    // that fails has been announced too.
    OnStartBuffer.Fire(StartBufferEvent(m_file.FileName().size()));
    if (!m_file.Create())
        return false;
    if (m_limit != 0 && !m_file.PreSize(m_limit))
        ReportFailure("not pre-sized"); // only a hint to the file system; writing goes on
    // PreSize writes its byte at the far end; the first words belong at the start.
    m_file.Seek(0);
    // Counts the bytes written, not the pre-sized length.
    m_bytesWritten = 0;
    m_wholeEnd = 0;
    m_wholePackets = 0;
    m_whole = {};
    m_frameEnd = 0;
    m_framePackets = 0;
    m_frame = {};
    m_frameOpen = false;
    m_marks.Clear();
    m_lost.reset();
    m_wrote.clear();
    m_pendingWords = 0; // words staged for an earlier file are dropped
    m_pendingOffset = 0;
    m_stagedBase = 0;
    m_stagedEnds.clear();
    m_limitReported = false;
    m_writeFailed = false;
    OnProgress.Fire(ProgressEvent(0));
    return true;
}

// The order matters: staged words go out first because they may end the open frame, then an
// unfinished frame is cut off, and only then is the file closed. OnClose handlers therefore find
// it closed.
bool DataFileWriter::Close()
{
    if (!m_file.IsOpen())
        return false;
    bool ok = true;
    // A file changed under the writer takes neither the staged words nor a cut.
    const bool asWritten = Unchanged();
    if (asWritten && m_pendingWords > 0) {
        m_closing = true; // reaching the limit here must not close again
        ok = WriteStaged(m_pendingWords);
        m_closing = false;
    }
    // A frame under way goes: the file ends on its last whole frame.
    if (asWritten && m_frameOpen && m_file.IsOpen() && !m_writeFailed && !m_lost && !CutToFrame())
        ok = false;
    if (!m_file.Close()) {
        ReportFailure("not closed");
        ok = false;
    }
    OnClose.Fire(Tether::NotifyEvent());
    // Takes in failures of earlier writes as well, not just those of this close.
    return ok && !m_writeFailed && !m_lost;
}

void DataFileWriter::Abandon(const Platform::OpenFileFate& fate)
{
    if (!m_file.IsOpen())
        return;
    // A loss found earlier keeps its own fate and its saved text.
    if (!m_lost)
        Lose(fate);
    (void)m_file.Close();
    OnClose.Fire(Tether::NotifyEvent());
}

// The length is compared first because this runs before each write; Fate is asked only when the
// length differs. Once lost, the file stays lost until Open.
bool DataFileWriter::Unchanged()
{
    if (m_lost)
        return false;
    if (m_file.SizeAsWritten())
        return true;
    const Platform::OpenFileFate fate = m_file.Fate();
    if (fate.kind == Platform::OpenFileFate::Kind::InPlace)
        return true;
    Lose(fate);
    return false;
}

void DataFileWriter::Lose(const Platform::OpenFileFate& fate)
{
    m_lost = fate;
    // Must come before the counters are lowered below, or it would tell what is left instead of
    // what was written.
    m_wrote = KeptText();
    m_pendingWords = 0;
    m_pendingOffset = 0;
    m_stagedEnds.clear();
    m_frameOpen = false;
    if (!fate.Changed())
        return;
    // What is left of the file's start holds the frames that end within it.
    const FrameMarks::Mark kept = m_marks.Within(fate.kept);
    // With frames ending at 400 and 1000 and 700 bytes kept, all three positions become 400 and
    // the packets and tallies those of the first frame.
    m_bytesWritten = m_wholeEnd = m_frameEnd = kept.end;
    m_wholePackets = m_framePackets = kept.packets;
    m_whole = m_frame = kept.tally;
    TraceLog(true, 0).Log("Data file " + m_file.FileName() +
                          " changed under the writer; it keeps " + KeptText());
}

bool DataFileWriter::WriteBytes(const void* bytes, std::uint32_t count)
{
    return Put(bytes, count, Piece::Whole);
}

// The one way to the file for all writes. An empty piece returns false, which is how a packet with
// an empty part comes to report failure though its other parts are written.
bool DataFileWriter::Put(const void* bytes, std::uint32_t count, Piece piece,
                         std::uint64_t stagedAt)
{
    if (!m_file.IsOpen() || !m_enabled || count == 0 || m_writeFailed || m_lost)
        return false;
    // Widened to 64 bits for the sums and for clipping: with a limit of 1000 and 900 bytes
    // written, a raw write of 200 is clipped to 100.
    std::uint64_t size = count;
    if (m_limit != 0 && !m_allowOverrun && m_bytesWritten + size > m_limit) {
        // A limit lowered below what is written already clips to nothing and ends the file.
        size = m_bytesWritten < m_limit ? m_limit - m_bytesWritten : 0;
    }
    if (size > 0) {
        // Right before the write, so that a cut made before it is found before it lands.
        if (!Unchanged())
            return false;
        const auto at = m_bytesWritten;
        const auto written = m_file.Write(bytes, static_cast<std::uint32_t>(size));
        // Added before the short-write test, so that CutBack knows how far the file really
        // reaches.
        m_bytesWritten += written;
        // Done for a short write too: packets that lie wholly in the part that arrived still
        // count.
        if (piece == Piece::Staged)
            PassStagedEnds(stagedAt, at, written);
        else if (piece == Piece::Whole && written == size) {
            // A raw write ends a frame of its own, so a later cut does not go behind it.
            m_frameEnd = m_wholeEnd = m_bytesWritten;
            m_framePackets = m_wholePackets;
            m_frame = m_whole;
            m_marks.Add({m_frameEnd, m_framePackets, m_frame});
        }
        if (written != size) {
            CutBack();
            return false;
        }
    }
    if (m_limit == 0)
        return true;
    if (m_bytesWritten >= m_limit) {
        // While closing, several staged pieces can pass the limit; 100 is still fired once.
        if (!m_limitReported) {
            m_limitReported = true;
            OnProgress.Fire(ProgressEvent(100));
        }
        // Close is already under way when m_closing is set; otherwise reaching the limit ends the
        // file here, and the result is that of the close.
        return m_closing ? true : Close();
    }
    // The fraction is dropped: 999 of 1000 bytes fires 99.
    OnProgress.Fire(ProgressEvent(static_cast<int>(m_bytesWritten * 100.0 / m_limit)));
    return true;
}

// Staged and file positions differ once raw writes go in between, hence the conversion. With
// stagedAt 100, fileAt 400 and 82 bytes, 20 whole words arrived and `reached` is 120: a packet
// ending at 118 is complete and ends at byte 472, one ending at 130 stays queued.
void DataFileWriter::PassStagedEnds(std::uint64_t stagedAt, std::uint64_t fileAt,
                                    std::uint64_t bytes)
{
    const std::uint64_t reached = stagedAt + bytes / 4;
    while (!m_stagedEnds.empty() && m_stagedEnds.front().end <= reached) {
        m_wholeEnd = fileAt + (m_stagedEnds.front().end - stagedAt) * 4;
        PacketOnFile(m_stagedEnds.front().endsFrame, m_stagedEnds.front().tally);
        m_stagedEnds.pop_front();
    }
}

// The caller sets m_wholeEnd first, since a packet that ends its frame copies it into m_frameEnd.
void DataFileWriter::PacketOnFile(bool endsFrame, Tally tally)
{
    ++m_wholePackets;
    m_whole.count += tally.count;
    m_whole.span += tally.span;
    if (endsFrame) {
        m_frameEnd = m_wholeEnd;
        m_framePackets = m_wholePackets;
        m_frame = m_whole;
        m_marks.Add({m_frameEnd, m_framePackets, m_frame});
    }
}

bool DataFileWriter::CutToFrame()
{
    if (m_frameEnd >= m_bytesWritten)
        return true;
    if (!m_file.Truncate(m_frameEnd)) {
        // Taken at once, before building the message can change errno. LastError would give the
        // earlier write's error instead.
        const int error = errno;
        TraceLog(true, 0).Log(
            "Data file " + m_file.FileName() +
            " not cut back to its last whole frame: " + Platform::ErrorText(error));
        return false;
    }
    // Moved only after the cut succeeded; after a failed one the counters still describe the
    // longer file.
    m_bytesWritten = m_wholeEnd = m_frameEnd;
    m_wholePackets = m_framePackets;
    m_whole = m_frame;
    return true;
}

void DataFileWriter::CutBack()
{
    // Makes Put refuse everything until the next Open, and keeps Close from trying the cut again.
    m_writeFailed = true;
    // Staged words could only follow a gap now.
    m_pendingWords = 0;
    m_stagedEnds.clear();
    (void)CutToFrame();
    // LastError still names the write that failed, because Truncate leaves it alone.
    TraceLog(true, 0).Log("Data file " + m_file.FileName() + " not written: " +
                          Platform::ErrorText(m_file.LastError()) + "; kept " + KeptText());
}

bool DataFileWriter::WriteWords(const std::uint32_t* words, int count)
{
    // Widened before multiplying, as an int product would overflow from 536870912 words on.
    return count > 0 && WriteLong(words, static_cast<std::uint64_t>(count) * 4, Piece::Whole);
}

bool DataFileWriter::WriteLong(const void* bytes, std::uint64_t count, Piece piece)
{
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    bool ok = count > 0;
    for (std::uint64_t done = 0; ok && done < count && m_file.IsOpen();) {
        const auto size = std::min<std::uint64_t>(count - done, MaxPieceBytes);
        // Advanced before Put so that the last piece can be recognised. 2.5 GiB go out as 1, 1 and
        // 0.5 GiB, and only the last carries the caller's `piece`; the others are parts.
        done += size;
        // A whole write is whole once its last piece is on the file.
        ok = Put(at + done - size, static_cast<std::uint32_t>(size),
                 done == count ? piece : Piece::Part);
    }
    return ok;
}

bool DataFileWriter::WriteStaged(std::uint64_t words)
{
    const auto* staged = m_staging.DataArray().Words();
    bool ok = true;
    for (std::uint64_t done = 0; ok && done < words && m_file.IsOpen();) {
        const auto piece = std::min<std::uint64_t>(words - done, MaxPieceBytes / 4);
        const auto at = m_pendingOffset;
        // Taken off before Put, which may close the file at the limit: that close calls
        // WriteStaged again and has to start behind this piece, not repeat it.
        m_pendingOffset += piece;
        m_pendingWords -= piece;
        ok = Put(staged + at, static_cast<std::uint32_t>(piece * 4), Piece::Staged,
                 m_stagedBase + at);
        done += piece;
    }
    return ok;
}

bool DataFileWriter::WriteData(const Buffer& buffer)
{
    return WriteWords(buffer.DataArray().Words(), static_cast<int>(buffer.DataSizeInWords()));
}

bool DataFileWriter::Write(const Buffer& buffer, bool endsFrame, std::uint64_t count,
                           std::uint64_t span)
{
    // Set before writing, because the write itself may reach the limit and close the file, and
    // Close decides by this flag whether to cut.
    m_frameOpen = !endsFrame;
    const Tally tally{count, span};
    return m_coalesce ? WriteCoalesced(buffer, endsFrame, tally)
                      : WriteDirect(buffer, endsFrame, tally);
}

bool DataFileWriter::WriteDirect(const Buffer& buffer, bool endsFrame, Tally tally)
{
    // Lets the packet run past the limit instead of being clipped in the middle.
    m_allowOverrun = true;
    const auto start = m_bytesWritten;
    bool ok = Put(buffer.HeaderArray().Words(),
                  static_cast<std::uint32_t>(buffer.HeaderSizeInBytes()), Piece::Part);
    // `ok` stands last so that the data is still written when an empty header has made it false.
    ok = WriteLong(buffer.DataArray().Words(), buffer.DataSizeInWords() * 4, Piece::Part) && ok;
    if (buffer.TrailerSizeInWords() > 0)
        ok = Put(buffer.TrailerArray().Words(),
                 static_cast<std::uint32_t>(buffer.TrailerSizeInBytes()), Piece::Part) &&
             ok;
    // Whole when every part reached the file, also where an empty part failed the packet.
    const auto bytes =
        (buffer.HeaderSizeInWords() + buffer.DataSizeInWords() + buffer.TrailerSizeInWords()) * 4;
    if (m_file.IsOpen() && !m_writeFailed && !m_lost && m_bytesWritten - start == bytes) {
        m_wholeEnd = m_bytesWritten;
        PacketOnFile(endsFrame, tally);
    }
    return ok;
}

bool DataFileWriter::WriteCoalesced(const Buffer& buffer, bool endsFrame, Tally tally)
{
    // Nothing is staged that could never reach a file.
    if (!m_file.IsOpen() || !m_enabled || m_writeFailed || m_lost)
        return false;
    const auto header = buffer.HeaderSizeInWords();
    const auto data = buffer.DataSizeInWords();
    const auto trailer = buffer.TrailerSizeInWords();
    const auto total = m_pendingWords + header + data + trailer;

    auto& staging = m_staging.DataArray();
    // The words may be shared with a copy of this writer, which must not see them change.
    staging.MakeUnique();
    // Only a packet that does not fit gets here; the pending words start at 0 between calls, so
    // copying them from the front is enough.
    if (staging.Size() < total) {
        SharedWordArray grown(total);
        CopyRun(staging.Words(), grown.Words(), m_pendingWords);
        staging = std::move(grown);
    }
    auto* at = staging.Words() + m_pendingWords;
    CopyRun(buffer.HeaderArray().Words(), at, header);
    CopyRun(buffer.DataArray().Words(), at + header, data);
    CopyRun(buffer.TrailerArray().Words(), at + header + data, trailer);
    m_allowOverrun = true;
    m_pendingWords = total;
    // Queued before anything is written, so that PassStagedEnds finds this packet if the chunk
    // below completes it.
    m_stagedEnds.push_back({m_stagedBase + total, endsFrame, tally});

    // With 60000 words pending and a packet of 10000, total is 70000 and 65536 words go out; 4464
    // stay, and the packet remains queued until its end at 70000 is on the file.
    const auto chunk = total - total % ChunkWords;
    // True here means staged, not yet on the file.
    if (chunk == 0)
        return true;
    // A chunk that reaches the limit closes the file, and that close writes the words staged
    // after the part written so far. Chunks go out in pieces only when they are enormous.
    const bool ok = WriteStaged(chunk);
    if (m_pendingWords > 0)
        std::memmove(staging.Words(), staging.Words() + m_pendingOffset, m_pendingWords * 4);
    // The offset also covers words that a close at the limit wrote, so the base stays the count of
    // staged words that have left the area.
    m_stagedBase += m_pendingOffset;
    m_pendingOffset = 0;
    return ok;
}

} // namespace Corvane
