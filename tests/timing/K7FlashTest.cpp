/*
 * Exercises the K7 configuration flash code at three levels over one simulated flash: the
 * personality that erases, programs and verifies images, the chip with its geometry and
 * protection, and the engine that issues commands. A rig joins a manual clock, the flash model and
 * a loader; tests then inject model faults and compare return values, status texts, trace lines
 * and the commands the flash received. Identify comes before image work in nearly all image tests,
 * and faults are usually set after it so that a failure belongs to the step under test. The last
 * test covers the page-based flash ROM part on the same model.
 */
#include "timing/k7/K7FpaLoader.h"

#include "sim/k7/K7RomModel.h"
#include "support/Bits.h"
#include "support/TimeSource.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using Corvane::K7FpaLoader;
using Corvane::K7FpaPersonality;
using Corvane::QSpiFpaLoader;
using Sim::K7RomModel;
using L = Corvane::K7RomLayout;

// Fills itself with pseudo-random bytes from a seed, so equal seeds give equal images and a
// failure can be repeated. Load has nothing to do because the constructor has already made the
// contents.
class TestImage final : public Corvane::FpgaImage
{
public:
    explicit TestImage(std::size_t size, std::uint32_t seed = 1)
    {
        Resize(size);
        for (auto& b : Bytes()) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(seed >> 16);
        }
    }
    void Load() override {}
};

// A loader of either kind over a simulated flash, with a test clock whose reads advance 1 ms so
// that time-out polls end quickly.
template <class Loader> struct FlashRig
{
    Corvane::ManualTimeSource clock{1'000'000};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{L::Words};
    // Bound in the constructor because the options arrive there. It is declared after the window,
    // which must exist before a model can be attached to it.
    K7RomModel& model;
    Corvane::IRequires_Nothing nothing;
    std::unique_ptr<Loader> loader;
    std::vector<std::string> statuses;

    explicit FlashRig(K7RomModel::Options options, bool systemChip = true)
        : model(window.Attach<K7RomModel>(options))
    {
        // Only K7FpaLoader takes the systemChip flag. The branch not chosen is discarded at
        // compile time, so the other loader needs no such parameter and the flag has no effect on
        // it.
        if constexpr (std::is_same_v<Loader, K7FpaLoader>)
            loader = std::make_unique<Loader>(nothing, systemChip, window.Space());
        else
            loader = std::make_unique<Loader>(nothing, window.Space());
    }

    // Each call makes a new personality over the same chip, with its status texts gathered in this
    // rig. The connection holds a pointer to the rig, so the rig must outlive the personality.
    std::unique_ptr<K7FpaPersonality> Personality()
    {
        auto personality = std::make_unique<K7FpaPersonality>(loader->Chip());
        personality->OnStatus.Connect(this, &FlashRig::Status);
        return personality;
    }
    void Status(Corvane::ProcessStatusEvent& e) { statuses.push_back(e.Text()); }
    std::size_t CommandsOf(std::uint32_t code) const
    {
        const auto all = model.Commands();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [code](const auto& c) { return c.code == code; }));
    }
};

K7RomModel::Options Flash(std::uint32_t megabytes)
{
    K7RomModel::Options options;
    options.bytes = megabytes * 1024 * 1024;
    return options;
}

// Programs `image` through the loader's chip and checks the flash byte for byte.
template <class Loader> void LoadAndVerify(FlashRig<Loader>& rig, std::size_t size)
{
    auto personality = rig.Personality();
    ASSERT_TRUE(personality->Identify());
    // Identify leaves the flash protected, yet no unprotect follows here: the erase and program
    // calls below have to lift the protection themselves.
    EXPECT_TRUE(rig.model.Protected());
    TestImage image(size);
    // Rounds up to whole 64 KiB sectors: 70'002 + 65'535 = 135'537, which divided by 65'536 gives
    // 2.
    const auto sectors = static_cast<std::uint32_t>((size + 0xFFFF) / 0x10000);
    for (std::uint32_t s = 0; s < sectors; ++s)
        ASSERT_TRUE(personality->EraseSector(s));
    ASSERT_TRUE(personality->Program(image));
    EXPECT_TRUE(rig.model.Protected()) << "programming ends protected";

    // Rounds the size up to a whole word, 70'002 to 70'004. The loop compares only the whole words
    // of the image, 17'500 of them, and leaves the last two bytes to the read-back comparison
    // further down.
    const auto stored = rig.model.Bytes(0, static_cast<std::uint32_t>(size + 3) & ~3u);
    for (std::size_t i = 0; i < size / 4; ++i) {
        std::uint32_t word = 0;
        for (int b = 3; b >= 0; --b)
            word = word << 8 | image.Bytes()[4 * i + b];
        // The image word is built low byte first, reversed bit by bit and stored high byte first.
        // Image bytes 01 00 00 00 make 0x00000001, reversed 0x80000000, stored as 80 00 00 00:
        // each byte keeps its place with its bits mirrored.
        const std::uint32_t flash = Corvane::BitReverse32(word);
        for (int b = 0; b < 4; ++b)
            ASSERT_EQ(stored[4 * i + b], std::uint8_t(flash >> (24 - 8 * b))) << "byte " << 4 * i;
    }
    EXPECT_TRUE(personality->Verify(image));
    // Another seed than that of the image, so the buffer starts out different and can become equal
    // only through ReadBack.
    TestImage back(size, 99);
    EXPECT_TRUE(personality->ReadBack(back));
    EXPECT_EQ(back.Bytes(), image.Bytes());
    EXPECT_EQ(rig.statuses, std::vector<std::string>{});
}

TEST(K7FpaLoader, ImageLoadsAndVerifiesThroughEachLoader)
{
    {
        FlashRig<K7FpaLoader> rig(Flash(8), true);
        // The size is no multiple of the word, page or sector size and reaches into a second
        // sector, hence the two sector erases expected.
        LoadAndVerify(rig, 70'002);
        EXPECT_EQ(rig.CommandsOf(L::Erase64K), 2u);
    }
    {
        FlashRig<K7FpaLoader> rig(Flash(32), false);
        LoadAndVerify(rig, 4096);
    }
    {
        K7RomModel::Options options = Flash(8);
        options.initialStatus = 0xFC;
        FlashRig<QSpiFpaLoader> rig(options);
        TestSupport::TraceCapture capture;
        LoadAndVerify(rig, 1024);
        const auto lines = capture.Bodies();
        // 1024 bytes are four pages of 256 bytes, all within sector 0, so four page programs and
        // one erase are traced.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "QSpi_RomControl::PageProgram:"), 4);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "QSpi_RomControl::EraseSector:0"), 1);
    }
}

TEST(K7FpaLoader, ImageLargerThanItsAreaIsRefused)
{
    FlashRig<K7FpaLoader> rig(Flash(8), true);
    auto personality = rig.Personality();
    ASSERT_TRUE(personality->Identify());
    EXPECT_EQ(personality->ImageAreaSize(), 4u * 1024 * 1024);
    // One word more than the area holds: 4'194'304 + 4 = 4'194'308 bytes. The refusal has to come
    // before the first page is sent.
    TestImage image(4 * 1024 * 1024 + 4);
    EXPECT_FALSE(personality->Program(image));
    EXPECT_FALSE(personality->Verify(image));
    EXPECT_EQ(rig.CommandsOf(L::PageProgram), 0u);
    ASSERT_FALSE(rig.statuses.empty());
    EXPECT_EQ(rig.statuses.front(),
              "Image of 4194308 bytes exceeds the image area of 4194304 bytes");
}

// A 24-bit address ends at 0xFFFFFF. Sector 256 starts at 256 * 65'536 = 0x1000000, whose low 24
// bits are 0, so an address cut to the field would erase or program the start of the first image.
TEST(K7FpaLoader, AddressesFromSixteenMebibytesAreRefusedNotWrapped)
{
    FlashRig<K7FpaLoader> rig(Flash(32), false);
    TestSupport::TraceCapture capture;
    auto personality = rig.Personality();
    ASSERT_TRUE(personality->Identify());
    EXPECT_EQ(personality->GoldenImageSector(), 256u);
    TestImage image(256);
    ASSERT_TRUE(personality->EraseSector(0));
    ASSERT_TRUE(personality->Program(image));
    const auto first = rig.model.Bytes(0, 256);

    // Reaches the engine below the personality, so that its own address check is tested apart from
    // the sector check above it.
    auto& engine = static_cast<Corvane::K7_RomControl&>(*rig.loader);
    EXPECT_FALSE(personality->EraseSector(256));
    EXPECT_EQ(rig.statuses.back(), "Sector 256 lies beyond the flash address range");
    (void)rig.loader->Unprotect();
    // With the protection lifted beforehand, a wrapped command would really change the flash, so
    // unchanged contents do prove the refusal.
    engine.EraseSector(256);
    engine.ProgramWord(0x1000000, 0);
    // A refused read returns 0, which could also be a stored word; LastReadFailed tells the two
    // apart.
    EXPECT_EQ(engine.ReadWord(0x1000000), 0u);
    EXPECT_TRUE(engine.LastReadFailed());
    engine.SetPageMode(true);
    engine.SetPageAddress(0x1000000);
    // Fills a whole page of 64 words with zeros. Programming flash clears bits, so a page wrapped
    // to address 0 would visibly destroy the image there.
    for (int i = 0; i < 64; ++i)
        engine.WritePageData(0);
    engine.PageProgram();
    engine.SetPageMode(false);
    EXPECT_EQ(rig.model.Bytes(0, 256), first) << "nothing reached the first image";
    // The one erase is that of sector 0, sent before the snapshot was taken.
    EXPECT_EQ(rig.CommandsOf(L::Erase64K), 1u);
    const auto lines = capture.Bodies();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         " FlashRom address 0x1000000 beyond the 24-bit address field refused"),
              4);
}

TEST(K7FpaLoader, ChipGeometry)
{
    struct Case
    {
        bool systemChip;
        std::uint32_t second;
        std::uint32_t area;
    };
    // The area of the first image ends where the second begins: 64 sectors of 64 KiB are 4 MiB,
    // and 256 are 16 MiB.
    for (const Case c : {Case{true, 64, 4u << 20}, Case{false, 256, 16u << 20}}) {
        FlashRig<K7FpaLoader> rig(Flash(1), c.systemChip);
        auto& chip = rig.loader->Chip();
        EXPECT_EQ(chip.SecondImageFirstSector(), c.second);
        EXPECT_EQ(chip.ImageAreaSize(), c.area);
        EXPECT_EQ(chip.SectorAddress(3), 196608u);
        // SwapData mirrors the whole word, so bit 0 becomes bit 31.
        EXPECT_EQ(chip.SwapData(0x00000001), 0x80000000u);
    }
    FlashRig<QSpiFpaLoader> rig(Flash(1));
    EXPECT_EQ(rig.loader->Chip().SecondImageFirstSector(), 64u);
}

TEST(K7_RomControl, IdromPagesAndEraseAddresses)
{
    FlashRig<K7FpaLoader> rig(Flash(1));
    auto& engine = static_cast<Corvane::K7_RomControl&>(*rig.loader);
    (void)engine.Unprotect();
    engine.ErasePage(3);
    engine.EraseSector(3);
    const auto commands = rig.model.Commands();
    // Finds the address of the first command with the given code. ~0u stands for a command that
    // was not sent and lies far outside this 1 MiB flash.
    const auto at = [&commands](std::uint32_t code) {
        for (const auto& c : commands)
            if (c.code == code)
                return c.address;
        return ~0u;
    };
    // Pages count in 4 KiB and sectors in 64 KiB, so the same index 3 gives 3 * 4096 = 12288 and 3
    // * 65'536 = 196608.
    EXPECT_EQ(at(L::Erase4K), 12288u);
    EXPECT_EQ(at(L::Erase64K), 196608u);

    std::vector<std::uint32_t> words(1100, 0x12345678);
    // Every word differs from its neighbours, so words stored out of place would show. The 1100
    // words exceed a page by 76.
    for (std::uint32_t i = 0; i < 1100; ++i)
        words[i] = i * 3;
    engine.WritePage(2, words.data(), 1100);
    // 7 is no multiple of 3 and so matches none of the words written; finding it at index 1024
    // shows that the read stopped at the end of the page.
    std::vector<std::uint32_t> back(1100, 7);
    EXPECT_TRUE(engine.ReadPage(2, back.data(), 1100));
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 1024, words.begin()));
    EXPECT_EQ(back[1024], 7u) << "a page holds 1024 words";
    // Page 2 starts at byte 8192 and words are stored high byte first. Word 1 has the value 3 and
    // fills bytes 4 to 7 of the page, with its low byte at offset 7.
    EXPECT_EQ(rig.model.Byte(2 * 4096 + 7), 3u);

    rig.window.ClearAccesses();
    // Reading no words succeeds without touching a register.
    EXPECT_TRUE(engine.ReadPage(2, back.data(), 0));
    EXPECT_TRUE(rig.window.Accesses().empty());

    rig.model.SetFault(K7RomModel::Fault::NeverReadValid, true);
    TestSupport::TraceCapture capture;
    EXPECT_FALSE(engine.ReadPage(2, back.data(), 1));
    EXPECT_EQ(capture.Bodies(), std::vector<std::string>{" FlashRom Read Valid Failure (>200us)"});
}

TEST(K7FpaChip, UnprotectReportsTheRemainingProtection)
{
    FlashRig<K7FpaLoader> rig(Flash(1));
    auto& chip = rig.loader->Chip();
    ASSERT_TRUE(chip.Identify());
    EXPECT_EQ(chip.DeviceId(), K7RomModel::Options{}.deviceId);
    EXPECT_EQ(chip.Unprotect(), 0u);
    EXPECT_FALSE(chip.Protected());

    // A flash whose status write never lands keeps 0x9C.
    chip.Protect();
    // Set only after Protect, whose own status write must still land for there to be protection to
    // remove.
    rig.model.SetFault(K7RomModel::Fault::StuckBusy, true);
    // The result is 0x9C without its top bit 0x80. Anything but 0 means that some protection
    // remains.
    EXPECT_EQ(chip.Unprotect(), 0x1Cu);
    EXPECT_TRUE(chip.Protected());

    auto personality = rig.Personality();
    rig.model.SetFault(K7RomModel::Fault::StuckBusy, false);
    rig.model.SetFault(K7RomModel::Fault::NeverReady, true);
    EXPECT_FALSE(personality->EraseSector(5));
    EXPECT_EQ(rig.statuses, std::vector<std::string>{"ROM is write protected @ sector 5"});
    // The erase is held back when the flash cannot be seen to be unprotected; reporting the
    // failure alone would not be enough.
    EXPECT_EQ(rig.CommandsOf(L::Erase64K), 0u);
}

// A flash engine whose device-id read never becomes valid has nothing behind it to program:
// Identify says so (the loader thread then reports its failed initialisation) and protects
// nothing.
TEST(K7FpaChip, IdentifyFailsOnAnEngineThatNeverAnswers)
{
    struct Case
    {
        std::vector<K7RomModel::Fault> faults;
        bool identified;
    };
    const Case cases[] = {
        {{}, true},
        {{K7RomModel::Fault::NeverReadValid}, false},
        {{K7RomModel::Fault::NeverReady, K7RomModel::Fault::NeverReadValid}, false},
    };
    for (const auto& c : cases) {
        // The cases carry 0, 1 and 2 faults, so the count is enough to name the failing one.
        SCOPED_TRACE(c.faults.size());
        FlashRig<K7FpaLoader> rig(Flash(1));
        for (auto fault : c.faults)
            rig.model.SetFault(fault, true);
        TestSupport::TraceCapture capture;
        auto personality = rig.Personality();
        EXPECT_EQ(personality->Identify(), c.identified);
        EXPECT_EQ(personality->DeviceId(), c.identified ? K7RomModel::Options{}.deviceId : 0u);
        EXPECT_EQ(personality->IsProtected(), c.identified);
        // The one status write is the protection that ends a successful Identify. Without a device
        // id the sequence stops before it.
        EXPECT_EQ(rig.CommandsOf(L::WriteStatus), c.identified ? 1u : 0u);
        const auto lines = capture.Bodies();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), " FlashRom does not answer: no device id"),
                  c.identified ? 0 : 1);
    }
}

// Identify, verify, read back and program a small image with each read of the engine (data,
// status, identifiers) failing in turn.
TEST(K7FpaPersonality, EveryEngineReadFailingInTurn)
{
    struct SweepRig : FlashRig<K7FpaLoader>
    {
        static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::Timeout}; }
        static std::vector<Sim::BusFault> WriteFaults() { return {}; }
        SweepRig() : FlashRig(Flash(1)) {}
        Sim::TransferFaults& Faults() { return model.Faults(); }
        std::vector<TestSupport::ChipWrite> ChipWrites() const
        {
            // Keeps only commands that alter cells or the status register; reads and write enables
            // change nothing stored and are left out.
            std::vector<TestSupport::ChipWrite> out;
            for (const auto& c : model.Commands())
                if (c.code == L::PageProgram || c.code == L::Erase4K || c.code == L::Erase64K ||
                    c.code == L::WriteStatus)
                    out.push_back({c.address, c.code});
            return out;
        }
        // Belongs to the derived rig, so it is made after the loader it uses and destroyed before
        // it.
        std::unique_ptr<K7FpaPersonality> personality = Personality();
        TestImage image{64};
        // Starts as false, so an operation that does not reach its assignment counts as failed.
        bool ok = false;
    };
    const auto identified = [](SweepRig& r) { ASSERT_TRUE(r.personality->Identify()); };
    const auto programmed = [](SweepRig& r) {
        ASSERT_TRUE(r.personality->Identify());
        ASSERT_TRUE(r.personality->EraseSector(0));
        ASSERT_TRUE(r.personality->Program(r.image));
    };
    const auto reported = [](SweepRig& r, bool failed) {
        EXPECT_EQ(r.ok, !failed);
        EXPECT_EQ(r.statuses.empty(), !failed) << "a failure is said";
    };
    const std::vector<std::string> says = {" FlashRom Read Valid Failure"};
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        // An identifier not read, or a protection not seen through, fails the identify.
        {"identify", nullptr, [](SweepRig& r) { r.ok = r.personality->Identify(); },
         [](SweepRig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             if (r.ok) {
                 EXPECT_EQ(r.personality->DeviceId(), K7RomModel::Options{}.deviceId);
                 EXPECT_TRUE(r.model.Protected()) << "an identified flash is left protected";
             }
         },
         says},
        {"verify", programmed, [](SweepRig& r) { r.ok = r.personality->Verify(r.image); }, reported,
         says},
        {"read back", programmed,
         [](SweepRig& r) {
             TestImage back(64, 99);
             r.ok = r.personality->ReadBack(back);
             if (r.ok) {
                 EXPECT_EQ(back.Bytes(), r.image.Bytes());
             }
         },
         reported, says},
        // A status poll without data leaves the erase, the page or the protection not known
        // done; a word read without data is no erased word.
        {"erase and program", identified,
         [](SweepRig& r) {
             // Program is not tried after a failed erase, which is one reason why a single status
             // text is expected per failure.
             r.ok = r.personality->EraseSector(0) && r.personality->Program(r.image);
         },
         [](SweepRig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             EXPECT_EQ(r.statuses.size(), failed ? 1u : 0u) << "a failure is said once";
             EXPECT_TRUE(r.model.Protected()) << "the flash is left protected";
             if (r.ok) {
                 EXPECT_TRUE(r.personality->Verify(r.image)) << "the flash holds the image";
             }
         },
         says},
        // A word whose program status was not seen is no word programmed, though it reads back.
        {"program word",
         [](SweepRig& r) {
             ASSERT_TRUE(r.personality->Identify());
             // Lifts the protection in the preparation, so that the operation itself consists of
             // the word program alone.
             r.loader->Chip().Unprotect();
             ASSERT_FALSE(r.loader->Chip().Protected());
         },
         [](SweepRig& r) { r.ok = r.personality->ProgramWord(0x10, 0x12345678); },
         [](SweepRig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             if (r.ok) {
                 EXPECT_EQ(r.loader->Chip().ReadWord(0x10), 0x12345678u);
             }
         },
         says},
    };
    TestSupport::Sweep<SweepRig>("K7 configuration flash", cases);
}

// A read the engine does not answer is no flash word, whatever the data register holds: an
// engine that never marks a result valid still reads the cells, one that is never ready shows
// an earlier result.
TEST(K7FpaPersonality, ReadsTheEngineDoesNotAnswerFailVerifyReadBackAndProgramChecks)
{
    for (const auto fault : {K7RomModel::Fault::NeverReadValid, K7RomModel::Fault::NeverReady}) {
        SCOPED_TRACE(static_cast<int>(fault));
        FlashRig<K7FpaLoader> rig(Flash(1));
        auto personality = rig.Personality();
        ASSERT_TRUE(personality->Identify());
        ASSERT_TRUE(personality->EraseSector(0));
        TestImage image(64);
        ASSERT_TRUE(personality->Program(image));
        ASSERT_TRUE(personality->Verify(image));

        // Comes after a program and verify that passed, so the failures below can only be due to
        // the unanswered reads.
        rig.model.SetFault(fault, true);
        const std::vector<std::string> failed = {"Flash read failed at address 0x0"};
        rig.statuses.clear();
        EXPECT_FALSE(personality->Verify(image));
        EXPECT_EQ(rig.statuses, failed);
        TestImage back(64, 99);
        // Keeps the bytes from seed 99. A ReadBack that fails at the first word must leave the
        // caller's image as it was.
        const auto before = back.Bytes();
        rig.statuses.clear();
        EXPECT_FALSE(personality->ReadBack(back));
        EXPECT_EQ(rig.statuses, failed);
        EXPECT_EQ(back.Bytes(), before) << "no word stored";
        // Programs the very value the data register shows under the fault. A check that compared
        // data alone would match and pass; only the failed read can make ProgramWord return false.
        const std::uint32_t stored = rig.loader->Chip().ReadWord(0);
        EXPECT_FALSE(personality->ProgramWord(0, stored));
    }
    // A flash whose status is never answered is not known unprotected: no erase goes out.
    FlashRig<K7FpaLoader> rig(Flash(1));
    auto personality = rig.Personality();
    ASSERT_TRUE(personality->Identify());
    rig.model.SetFault(K7RomModel::Fault::NeverReadValid, true);
    EXPECT_FALSE(personality->EraseSector(0));
    EXPECT_EQ(rig.statuses, std::vector<std::string>{"ROM is write protected @ sector 0"});
    EXPECT_EQ(rig.CommandsOf(L::Erase64K), 0u);
}

TEST(K7_RomControl, FlashThatNeverAnswersCostsBoundedWaits)
{
    FlashRig<K7FpaLoader> rig(Flash(1));
    auto& engine = static_cast<Corvane::K7_RomControl&>(*rig.loader);
    TestSupport::TraceCapture capture;
    rig.model.SetFault(K7RomModel::Fault::StuckBusy, true);
    const auto slept = rig.clock.SleptNs();
    engine.EraseSector(1);
    // Measured as a difference, because earlier steps may have slept too; 20 * 250 ms = 5 s.
    EXPECT_EQ(rig.clock.SleptNs() - slept, 5'000'000'000LL) << "20 sleeps of 250 ms";
    auto lines = capture.Bodies();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), " FlashRom Not Busy Failure (>5000ms)"), 1);

    rig.model.SetFault(K7RomModel::Fault::StuckBusy, false);
    rig.model.SetFault(K7RomModel::Fault::NeverReady, true);
    // The other fault was cleared first, so the last trace line belongs to the wait for readiness.
    engine.SendCommand(L::WriteEnable);
    lines = capture.Bodies();
    EXPECT_EQ(lines.back(), " FlashRom Ready Failure (>200us)");

    // An erase that never reads back erased gives up after 10 s.
    rig.model.SetFault(K7RomModel::Fault::NeverReady, false);
    auto personality = rig.Personality();
    ASSERT_TRUE(personality->Identify());
    ASSERT_TRUE(personality->EraseSector(0));
    // The sector has to hold data before erases are ignored. A blank one would read back as erased
    // at once and the time-out would not be reached.
    TestImage image(64);
    ASSERT_TRUE(personality->Program(image));
    rig.model.SetFault(K7RomModel::Fault::EraseIgnored, true);
    rig.statuses.clear();
    const auto before = rig.clock.Peek();
    EXPECT_FALSE(personality->EraseSector(0));
    EXPECT_EQ(rig.statuses, std::vector<std::string>{"Timeout erasing sector"});
    // Clock reads advance the time by 1 ms each, so only the lower limit of 10 s is checked and
    // not an exact total.
    EXPECT_GT(rig.clock.Peek() - before, 10'000'000'000LL);
}

TEST(K7RomModel, ContentsPersistInTheStateFolder)
{
    TestSupport::ScratchFolder state;
    // Set before either rig is made, and kept for both, so that the two models share one state
    // folder.
    TestSupport::ScopedEnvironment folder{"LUMO_SIM_STATE", state.Path()};
    K7RomModel::Options options = Flash(1);
    options.stateName = "k7-flash.bin";
    {
        // This rig ends with its block before the second is made, so the word can reach the second
        // model only through the saved state.
        FlashRig<K7FpaLoader> rig(options);
        auto& engine = static_cast<Corvane::K7_RomControl&>(*rig.loader);
        (void)engine.Unprotect();
        engine.ProgramWord(0x100, 0xCAFEF00D);
        EXPECT_EQ(engine.ReadWord(0x100), 0xCAFEF00Du);
    }
    FlashRig<K7FpaLoader> rig(options);
    EXPECT_EQ(static_cast<Corvane::K7_RomControl&>(*rig.loader).ReadWord(0x100), 0xCAFEF00Du);
    // The word fills bytes 0x100 to 0x103; the next byte still has the erased value.
    EXPECT_EQ(rig.model.Byte(0x104), 0xFF);
}

} // namespace

namespace {

TEST(K7FlashRom, ResetUnprotectsAndPagesRoundTrip)
{
    Corvane::ManualTimeSource clock{1'000'000};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{L::Words};
    auto& model = window.Attach<K7RomModel>(Flash(1));
    Corvane::IRequires_Nothing nothing;
    Corvane::K7FlashRom rom(nothing, 0, window.Space());
    // Construction alone leaves the protection in place; it is Reset that removes it.
    EXPECT_TRUE(model.Protected());
    rom.Reset();
    EXPECT_FALSE(model.Protected());
    EXPECT_TRUE(rom.IsUnprotected());
    EXPECT_EQ(rom.JedecId(), K7RomModel::Options{}.jedecId);

    const std::uint32_t words[] = {0x01020304, 0xA5A5A5A5, 7};
    rom.ErasePage(1);
    rom.WritePage(1, words, 3);
    std::uint32_t back[3] = {};
    EXPECT_TRUE(rom.ReadPage(1, back, 3));
    EXPECT_TRUE(std::equal(std::begin(words), std::end(words), back));
    // Page 1 starts at byte 4096, and the high byte of 0x01020304 is stored first.
    EXPECT_EQ(model.Byte(4096), 0x01);

    rom.SetEnabled(false);
    // Protects first, so that a Reset that was not skipped would show as the protection lifted.
    rom.Protect();
    rom.Reset();
    EXPECT_TRUE(model.Protected()) << "a disabled flash ROM skips its reset";
}

} // namespace
