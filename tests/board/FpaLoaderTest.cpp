#include "board/flash/FpaLoader.h"
#include "images/flash/CpldFpaPersonality.h"
#include "images/flash/NorFlashCommands.h"
#include "sim/FlashPairModel.h"
#include "sim/TarvoFpaCpldModel.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelBus.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace Corvane;
using Layout = TarvoFpaCpldLayout;
using Access = TestSupport::ModelBus::Access;

namespace {

constexpr std::uint32_t A = Layout::WindowOffset + Layout::Address;
constexpr std::uint32_t D = Layout::WindowOffset + Layout::Data;
constexpr std::uint32_t C = Layout::WindowOffset + Layout::Command;

// The loader on the CPLD words of a logic space; the CPLD model answers them unless `attach`
// is false, when they are plain memory that never sets a status bit.
struct LoaderRig
{
    explicit LoaderRig(const Sim::TarvoFpaCpldModel::Config& config = {}, bool attach = true)
        : flash(Small()), cpld(flash, config)
    {
        if (attach)
            bus.Attach(Layout::WindowOffset, Layout::WindowWords, cpld);
    }
    static Sim::FlashPairModel::Config Small()
    {
        Sim::FlashPairModel::Config c;
        c.idWord2 = 0x1D22; // 256 sectors
        return c;
    }
    std::vector<Access> Writes() const
    {
        std::vector<Access> writes = bus.Writes();
        for (auto& w : writes)
            if (w.index == C)
                w.value &= Layout::CommandMask;
        return writes;
    }
    std::size_t Lines(const std::string& text) const
    {
        const auto lines = trace.Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const auto& l) { return l.text.find(text) != std::string::npos; });
    }

    ManualTimeSource clock{100000}; // 0.1 ms per reading
    ScopedTimeSource useClock{clock};
    TestSupport::TraceCapture trace;
    Sim::FlashPairModel flash;
    Sim::TarvoFpaCpldModel cpld;
    TestSupport::ModelBus bus;
    WishboneBusSpace window{bus.Space(), std::int32_t(Layout::WindowOffset)};
    IRequires_Nothing nothing;
    TarvoFpaLoader loader{nothing, window};
};

constexpr std::uint32_t Pair(std::uint32_t byte)
{
    return byte * 0x10001;
}

} // namespace

TEST(FpaLoader, WriteWordLoadsAddressDataThenCommandEachAfterBusyClears)
{
    Sim::TarvoFpaCpldModel::Config config;
    config.busyReads = 2;
    LoaderRig rig(config);
    rig.loader.SetCommand(Layout::Poll); // leaves the CPLD busy for two reads
    rig.bus.Record(true);
    rig.loader.Cpld().Write(0x55, Pair(NorFlashCommands::Query));

    const auto writes = rig.Writes();
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(writes[0], (Access{A, 0x55, true}));
    EXPECT_EQ(writes[1], (Access{D, Pair(NorFlashCommands::Query), true}));
    EXPECT_EQ(writes[2], (Access{C, Layout::WriteWord, true}));
    EXPECT_EQ(writes[3], (Access{C, Layout::Poll, true})); // flash-ready poll
    // Each load comes after a command-word read that showed the CPLD idle; the address load
    // waited out the two busy reads.
    const auto accesses = rig.bus.Accesses();
    std::size_t from = 0;
    for (int load = 0; load < 3; ++load) {
        std::size_t i = from;
        while (i < accesses.size() &&
               !(accesses[i].write && accesses[i].index == writes[load].index))
            ++i;
        ASSERT_LT(i, accesses.size());
        std::size_t r = i;
        while (r > 0 && (accesses[r].write || accesses[r].index != C))
            --r;
        ASSERT_FALSE(accesses[r].write) << "load " << load;
        EXPECT_EQ(accesses[r].value & Layout::Busy, 0u) << "load " << load;
        if (load == 0) {
            const auto busyReads =
                std::count_if(accesses.begin(), accesses.begin() + i, [](const Access& a) {
                    return !a.write && a.index == C && (a.value & Layout::Busy);
                });
            EXPECT_EQ(busyReads, 2);
        }
        from = i + 1;
    }

    // The query reached the flash: its CFI word reads back through the handshake.
    EXPECT_EQ(rig.loader.Cpld().Read(0x10), 0x00510051u);
    EXPECT_EQ(rig.Lines("Timeout"), 0u);
}

TEST(FpaLoader, SetLockSendsTheUnlockWordsThenTheLockWord)
{
    struct Case
    {
        bool lock;
        std::uint32_t fifth;
    };
    for (const Case c : {Case{true, 0x07000000}, Case{false, 0}}) {
        SCOPED_TRACE(c.lock);
        LoaderRig rig;
        if (!c.lock)
            rig.loader.SetLock(true);
        rig.bus.Record(true);
        rig.loader.SetLock(c.lock);

        std::vector<Access> expected;
        for (const std::uint32_t word : Layout::UnlockWords)
            expected.push_back({A, word, true});
        expected.push_back({A, c.fifth, true});
        expected.push_back({C, Layout::LockControl, true});
        EXPECT_EQ(rig.Writes(), expected);
        EXPECT_EQ(rig.cpld.Locked(), c.lock);
        EXPECT_EQ(rig.loader.Cpld().ReadStatus(), c.lock ? Layout::StatusLocked : 0u);

        // A locked flash ignores the query; an unlocked one answers it.
        rig.loader.Cpld().Write(0x55, Pair(NorFlashCommands::Query));
        EXPECT_EQ(rig.loader.Cpld().Read(0x10), c.lock ? 0xFFFFFFFFu : 0x00510051u);
    }
}

TEST(FpaLoader, EachWaitGivesUpAtItsBoundWithItsMessage)
{
    struct Case
    {
        const char* name;
        bool stuckBusy; // else the CPLD words are memory that never raises a status bit
        bool write;
        const char* message;
        std::size_t count;
        double seconds; // time the operation takes
    };
    const Case cases[] = {
        // Three loads and the flash-ready poll each wait 1 ms.
        {"busy", true, true, "Timeout waiting for CPLD Busy OFF", 4, 0.004},
        {"read valid", false, false, "Timeout waiting for CPLD Read Valid ON", 1, 0.5},
        {"flash ready", false, true, "Timeout waiting for CPLD Flash Ready ON", 1, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderRig rig({}, c.stuckBusy);
        rig.cpld.SetFault(Sim::TarvoFpaCpldModel::Fault::StuckBusy, c.stuckBusy);
        rig.bus.Word(D) = 0x1234;
        rig.bus.Record(true);
        const std::int64_t before = rig.clock.Peek();
        std::uint32_t read = 0;
        if (c.write)
            rig.loader.Cpld().Write(0x55, Pair(NorFlashCommands::Query));
        else
            read = rig.loader.Cpld().Read(7);
        const double took = double(rig.clock.Peek() - before) * 1e-9;

        EXPECT_EQ(rig.Lines(c.message), c.count);
        EXPECT_EQ(rig.Lines("Timeout"), c.count);
        EXPECT_GE(took, c.seconds);
        EXPECT_LT(took, c.seconds + 0.002 * double(c.count)); // clock steps of 0.1 ms
        // The operation goes on as if the condition had been met.
        const auto writes = rig.Writes();
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes[0], (Access{A, c.write ? 0x55u : 7u, true}));
        if (c.write)
            EXPECT_EQ(writes[2], (Access{C, Layout::WriteWord, true}));
        else
            EXPECT_EQ(read, 0x1234u); // the data register as it reads
    }
}

TEST(FpaLoader, CpldFieldsAndModeReachThePersonality)
{
    struct Case
    {
        std::uint32_t type, revision;
        bool bit19, bit23;
    };
    for (const Case c : {Case{0x3, 0x2, false, false}, Case{0xA, 0xF, true, true}}) {
        Sim::TarvoFpaCpldModel::Config config;
        config.type = c.type;
        config.revision = c.revision;
        config.bit19 = c.bit19;
        config.bit23 = c.bit23;
        LoaderRig rig(config);
        TarvoFpaCpldPersonality personality(&rig.loader.Cpld());
        EXPECT_EQ(personality.CpldType(), c.type);
        EXPECT_EQ(personality.CpldField28(), c.revision);
        EXPECT_EQ(personality.Bit23Clear(), !c.bit23);
        EXPECT_EQ(rig.loader.Bit19Clear(), !c.bit19);
        EXPECT_EQ(rig.loader.LoadThread().HardwareType(), int(c.type));
        EXPECT_EQ(rig.loader.LoadThread().CpldRevision(), int(c.revision));
    }
    LoaderRig rig;
    TarvoFpaCpldPersonality personality(&rig.loader.Cpld());
    EXPECT_EQ(personality.CpldMode(), 0);
    personality.SetCpldMode(0x1FF);
    EXPECT_EQ(personality.CpldMode(), 0xFF);
    EXPECT_EQ(rig.loader.Mode(), 0xFF);
}

namespace {

// Writes `words` little-endian as S3 records at 4-byte steps.
void WriteExo(const std::string& path, const std::vector<std::uint32_t>& words)
{
    std::ofstream out(path);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto address = std::uint32_t(4 * i);
        const unsigned char bytes[] = {9,
                                       (unsigned char)(address >> 24),
                                       (unsigned char)(address >> 16),
                                       (unsigned char)(address >> 8),
                                       (unsigned char)address,
                                       (unsigned char)words[i],
                                       (unsigned char)(words[i] >> 8),
                                       (unsigned char)(words[i] >> 16),
                                       (unsigned char)(words[i] >> 24)};
        std::string line = "S3";
        unsigned sum = 0;
        char text[4];
        for (unsigned char b : bytes) {
            std::snprintf(text, sizeof text, "%02X", b);
            line += text;
            sum += b;
        }
        std::snprintf(text, sizeof text, "%02X", ~sum & 0xFF);
        out << line << text << "\n";
    }
}

struct Completions
{
    explicit Completions(IFpaLoader& loader)
    {
        loader.OnImageComplete.Connect(this, &Completions::Image);
        loader.OnFlashComplete.Connect(this, &Completions::Flash);
    }
    void Image(ProcessCompletionEvent& e) { image.push_back(e.Result()); }
    void Flash(ProcessCompletionEvent& e) { flash.push_back(e.Result()); }
    std::vector<int> image, flash;
};

// Whether the recorded accesses sent the flash its CFI query, which starts an identify.
bool Identified(const std::vector<Access>& writes)
{
    return std::find(writes.begin(), writes.end(),
                     Access{D, Pair(NorFlashCommands::Query), true}) != writes.end();
}

} // namespace

TEST(FpaLoader, LoaderThreadProgramsTheFlashAndResetMakesItIdentifyAgain)
{
    TestSupport::ScratchFolder scratch;
    LoaderRig rig;
    FpaLoadThread& thread = rig.loader.LoadThread();
    Completions done(thread);
    const std::vector<std::uint32_t> words = {0x11111111, 0xCAFEF00D, 0x12345678};
    WriteExo(scratch / "image.exo", words);

    auto load = [&] {
        rig.bus.Record(true);
        const std::size_t n = done.image.size();
        thread.LoadImage(scratch / "image.exo");
        EXPECT_TRUE(TestSupport::PumpUntil([&] { return done.image.size() > n; }));
        return Identified(rig.bus.Writes());
    };
    EXPECT_TRUE(load()); // the first command identifies
    EXPECT_FALSE(load());
    rig.loader.SetEnabled(false);
    rig.loader.Reset();
    EXPECT_FALSE(load());
    rig.loader.SetEnabled(true);
    rig.loader.Reset();
    EXPECT_TRUE(load());
    EXPECT_EQ(done.image, (std::vector<int>{0, 0, 0, 0}));

    thread.Reprogram();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return done.flash.size() == 1; }));
    EXPECT_EQ(done.flash, std::vector<int>{FpaLoadThread::FlashSucceeded});
    for (std::uint32_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(rig.flash.Word(i), words[i]);
    EXPECT_EQ(rig.Lines("Timeout"), 0u);
}

// A read whose valid bit never sets holds no flash word: a zero word programmed into a CPLD that
// answers nothing does not read back as programmed, however the data word reads.
TEST(FpaLoader, AReadThatTimedOutNeverMatchesTheProgrammedWord)
{
    LoaderRig rig({}, false);
    TarvoFpaCpldPersonality personality(&rig.loader.Cpld());
    EXPECT_FALSE(personality.ProgramWord(0x10, 0));
    EXPECT_GE(rig.Lines("Timeout waiting for CPLD Read Valid ON"), 1u);
}

// A CPLD that answers no read leaves its data register as it was: what it holds is no flash
// word, so identify, verify and read back fail where they took it before.
TEST(FpaLoader, ReadsWithoutDataFailIdentifyVerifyAndReadBack)
{
    struct Image final : FpgaImage
    {
        explicit Image(std::uint8_t fill)
        {
            Resize(8);
            std::fill(Bytes().begin(), Bytes().end(), fill);
        }
        void Load() override {}
    };
    struct Statuses
    {
        void Status(ProcessStatusEvent& e) { texts.push_back(e.Text()); }
        std::vector<std::string> texts;
    } statuses;
    LoaderRig rig({}, false);
    TarvoFpaCpldPersonality personality(&rig.loader.Cpld());
    personality.OnStatus.Connect(&statuses, &Statuses::Status);
    EXPECT_FALSE(personality.Identify());
    ASSERT_FALSE(statuses.texts.empty());
    EXPECT_EQ(statuses.texts.back(), "Flash does not answer: identification failed");

    rig.loader.WriteData(0); // every read now gives 0, the words of an all-zero image
    Image zeros(0);
    EXPECT_FALSE(personality.Verify(zeros));
    EXPECT_EQ(statuses.texts.back(), "Flash read failed at address 0x0");
    Image back(0xAB);
    EXPECT_FALSE(personality.ReadBack(back));
    EXPECT_EQ(statuses.texts.back(), "Flash read failed at address 0x0");
    EXPECT_EQ(back.Bytes(), Image(0xAB).Bytes()) << "no word stored";
}

namespace {

// A small image of words unlike one another and unlike the erased flash.
struct WordImage final : FpgaImage
{
    explicit WordImage(const std::vector<std::uint32_t>& words)
    {
        Resize(4 * words.size());
        for (std::size_t i = 0; i < words.size(); ++i)
            for (int b = 0; b < 4; ++b)
                Bytes()[4 * i + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    }
    void Load() override {}
    std::uint32_t Word(std::size_t i) const
    {
        std::uint32_t w = 0;
        for (int b = 3; b >= 0; --b)
            w = w << 8 | Bytes()[4 * i + std::size_t(b)];
        return w;
    }
};

const std::vector<std::uint32_t> SweepWords{0x11223344, 0xCAFEF00D, 0x0BADBEEF};

// The personality over the loader's handshake, on a CPLD whose reads fail one at a time.
struct SweepRig : LoaderRig
{
    static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::Timeout}; }
    static std::vector<Sim::BusFault> WriteFaults() { return {}; }
    SweepRig() { bus.Record(true); }
    Sim::TransferFaults& Faults() { return cpld.Faults(); }
    // The flash write cycles: the address and data words in force at each write command.
    std::vector<TestSupport::ChipWrite> ChipWrites() const
    {
        std::vector<TestSupport::ChipWrite> out;
        std::uint32_t address = 0;
        std::uint32_t data = 0;
        for (const auto& a : bus.Writes()) {
            if (a.index == A)
                address = a.value;
            else if (a.index == D)
                data = a.value;
            else if (a.index == C && (a.value & Layout::CommandMask) == Layout::WriteWord)
                out.push_back({address, data});
        }
        return out;
    }

    TarvoFpaCpldPersonality personality{&loader.Cpld()};
    WordImage image{SweepWords};
    bool ok = false;
};

void Identify(SweepRig& r)
{
    ASSERT_TRUE(r.personality.Identify());
}

} // namespace

// Identify, verify, program and read back, each with every flash read of it failing in turn.
TEST(FpaLoader, EveryFlashReadFailingInTurn)
{
    const auto programmed = [](SweepRig& r) {
        Identify(r);
        ASSERT_TRUE(r.personality.Program(r.image));
    };
    const std::vector<std::string> says{"Timeout waiting for CPLD Read Valid ON"};
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        {"identify", nullptr, [](SweepRig& r) { r.ok = r.personality.Identify(); },
         [](SweepRig& r, bool failed) { EXPECT_EQ(r.ok, !failed); }, says},
        {"verify", programmed, [](SweepRig& r) { r.ok = r.personality.Verify(r.image); },
         [](SweepRig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed) << "a word never read is no match";
         },
         says},
        {"read back", programmed,
         [](SweepRig& r) {
             std::fill(r.image.Bytes().begin(), r.image.Bytes().end(), 0xAB);
             r.ok = r.personality.ReadBack(r.image);
         },
         [](SweepRig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             for (std::size_t i = 0; i < SweepWords.size(); ++i) {
                 const std::uint32_t word = r.image.Word(i);
                 EXPECT_TRUE(word == SweepWords[i] || (failed && word == 0xABABABAB))
                     << "word " << i << " holds 0x" << std::hex << word;
             }
         },
         says},
        // A program polls each word until it reads back; a poll without data outlasts the
        // word's time, and a word not seen programmed fails the program.
        {"program", Identify, [](SweepRig& r) { r.ok = r.personality.Program(r.image); },
         [](SweepRig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             if (r.ok) {
                 EXPECT_TRUE(r.personality.Verify(r.image)) << "the flash holds the image";
             }
         },
         says},
    };
    TestSupport::Sweep<SweepRig>("configuration flash", cases);
}
