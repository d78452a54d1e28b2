/*
 * Runs the flash loader's thread against a simulated CPLD and flash and checks what its commands
 * report and what they leave in the image and the flash. Commands such as LoadImage, Erase,
 * Reprogram, Verify and ReadBack are raised on the test thread and carried out on the loader's;
 * results return as events that are handled on the test thread while it pumps. A test therefore
 * raises a command, waits for its completion and then looks at the flash, the image and the
 * personality's log. The board is identified when a command first needs it, and that sizes the
 * image to the selected area.
 */
#include "images/flash/FpaLoadThread.h"
#include "images/flash/CpldFpaPersonality.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"
#include "tests/images/CpldFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Corvane::FpaLoadThread;

// Collects the loader's events; every handler must run on the GUI (test) thread.
struct LoaderEvents
{
    // Has to be constructed on the test thread, whose id it takes as the one the handlers are
    // expected on.
    explicit LoaderEvents(Corvane::IFpaLoader& loader) : gui(std::this_thread::get_id())
    {
        loader.OnImageProgress.Connect(this, &LoaderEvents::ImageProgress);
        loader.OnImageComplete.Connect(this, &LoaderEvents::ImageComplete);
        loader.OnImageStatus.Connect(this, &LoaderEvents::ImageStatus);
        loader.OnFlashProgress.Connect(this, &LoaderEvents::FlashProgress);
        loader.OnFlashComplete.Connect(this, &LoaderEvents::FlashComplete);
        loader.OnFlashStatus.Connect(this, &LoaderEvents::FlashStatus);
        loader.OnGoldenImageChange.Connect(this, &LoaderEvents::GoldenChange);
    }
    // Counts handler calls on a wrong thread. The fixture's destructor checks for 0, so the tests
    // that use the fixture need no check of their own.
    void Check() { offGui += std::this_thread::get_id() != gui; }
    void ImageProgress(Corvane::ProcessProgressEvent& e)
    {
        Check(), imageProgress.push_back(e.Percent());
    }
    void ImageComplete(Corvane::ProcessCompletionEvent& e)
    {
        Check(), imageComplete.push_back(e.Result());
    }
    void ImageStatus(Corvane::ProcessStatusEvent& e) { Check(), imageStatus.push_back(e.Text()); }
    void FlashProgress(Corvane::ProcessProgressEvent& e)
    {
        Check(), flashProgress.push_back(e.Percent());
    }
    void FlashComplete(Corvane::ProcessCompletionEvent& e)
    {
        Check(), flashComplete.push_back(e.Result());
    }
    void FlashStatus(Corvane::ProcessStatusEvent& e) { Check(), flashStatus.push_back(e.Text()); }
    void GoldenChange(Corvane::ProcessStatusEvent& e) { Check(), golden.push_back(e.Text()); }

    // The count is the total since the start of the test, as the vectors are not cleared: after
    // two earlier completions the next one is awaited with 3.
    bool WaitFlash(std::size_t count)
    {
        return TestSupport::PumpUntil([&] { return flashComplete.size() >= count; });
    }
    bool WaitImage(std::size_t count)
    {
        return TestSupport::PumpUntil([&] { return imageComplete.size() >= count; });
    }

    std::thread::id gui;
    int offGui = 0;
    std::vector<int> imageProgress, imageComplete, flashProgress, flashComplete;
    std::vector<std::string> imageStatus, flashStatus, golden;
};

// A personality over the simulated CPLD that counts its calls and can be told to fail.
class CountingPersonality final : public Corvane::ITarvoFpaCpldPersonality
{
public:
    using ITarvoFpaCpldPersonality::ITarvoFpaCpldPersonality;

    bool Identify() override
    {
        // Counted before the hold, so a test can wait for the count and know that the loader's
        // thread is inside this call.
        ++identifies;
        // Keeps the loader's thread here until the test thread clears hold. A test that sets it
        // has to clear it, or the thread could not end.
        while (hold)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return failIdentify ? false : ITarvoFpaCpldPersonality::Identify();
    }
    bool EraseSector(std::uint32_t sector) override
    {
        // One 'e' stands for a whole run of sectors: it is logged while erased is still empty, so
        // a later erase adds another only if the test has cleared erased.
        if (erased.empty())
            order.push_back('e');
        erased.push_back(sector);
        ++erasing;
        // The failing sector is recorded before it is refused, so it shows up as the last entry of
        // erased.
        return sector != failSector && ITarvoFpaCpldPersonality::EraseSector(sector);
    }
    bool Program(Corvane::FpgaImage& image) override
    {
        order.push_back('p');
        return recordOnly || ITarvoFpaCpldPersonality::Program(image);
    }
    bool Verify(Corvane::FpgaImage& image) override
    {
        order.push_back('v');
        return recordOnly || ITarvoFpaCpldPersonality::Verify(image);
    }
    bool IsProtected() override { return protect || ITarvoFpaCpldPersonality::IsProtected(); }
    bool Reachable() override { return !unreachable && ITarvoFpaCpldPersonality::Reachable(); }
    // A failing read back has replaced part of the image when it gives up.
    bool ReadBack(Corvane::FpgaImage& image) override
    {
        order.push_back('r');
        if (!failReadBack)
            return ITarvoFpaCpldPersonality::ReadBack(image);
        image.Bytes()[0] ^= 0xFF;
        return false;
    }

    // Atomic because the test thread uses these while the loader's thread runs. The plain fields
    // are set while no command is running and read after a completion or after Terminate.
    std::atomic<int> identifies{0};
    std::atomic<bool> hold{false};
    std::atomic<int> erasing{0};
    bool recordOnly = false;
    bool failIdentify = false;
    bool protect = false;
    bool failReadBack = false;
    std::atomic<bool> unreachable{false};
    std::uint32_t failSector = 0xFFFFFFFF;
    std::vector<std::uint32_t> erased;
    std::string order;
};

// Writes `words` little-endian words as S-records at 4-byte steps.
void WriteExo(const std::string& path, const std::vector<std::uint32_t>& words)
{
    std::ofstream out(path);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint32_t address = static_cast<std::uint32_t>(4 * i);
        // An S3 record: the count 9 covers 4 address bytes, 4 data bytes and the checksum. The
        // address goes highest byte first, the word lowest byte first.
        unsigned char bytes[] = {4 + 4 + 1,
                                 static_cast<unsigned char>(address >> 24),
                                 static_cast<unsigned char>(address >> 16),
                                 static_cast<unsigned char>(address >> 8),
                                 static_cast<unsigned char>(address),
                                 static_cast<unsigned char>(words[i]),
                                 static_cast<unsigned char>(words[i] >> 8),
                                 static_cast<unsigned char>(words[i] >> 16),
                                 static_cast<unsigned char>(words[i] >> 24)};
        unsigned sum = 0;
        char text[40];
        std::string line = "S3";
        for (unsigned char b : bytes) {
            std::snprintf(text, sizeof text, "%02X", b);
            line += text;
            sum += b;
        }
        // The checksum is the complement of the sum's low byte. For the word 7 at address 0 the
        // sum is 9 + 7 = 0x10 and the line reads S3090000000007000000EF.
        std::snprintf(text, sizeof text, "%02X", ~sum & 0xFF);
        out << line << text << "\n";
    }
}

class FpaLoadThreadTest : public ::testing::Test
{
protected:
    FpaLoadThreadTest()
    {
        Sim::FlashPairModel::Config small;
        small.idWord2 = 0x1D22; // 256 sectors: two areas of 128
        // The order matters: the personality works on the board's client, and the loader on the
        // personality. The fixture does not delete the personality; it keeps the raw pointer to
        // steer and inspect it.
        board = std::make_unique<ImagesTest::FlashBoard>(small);
        personality = new CountingPersonality(&board->client);
        loader = std::make_unique<FpaLoadThread>(personality);
        events = std::make_unique<LoaderEvents>(*loader);
    }
    ~FpaLoadThreadTest() override
    {
        // Ends the thread while the board, the personality and the event handlers still exist.
        // After that no running command can add to the count checked next.
        loader->Terminate(true);
        EXPECT_EQ(events->offGui, 0);
    }

    // The clock and its scope come first among the members, so they are destroyed last and the
    // time source stays in place until the loader and the board are gone.
    Corvane::ManualTimeSource clock{200};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ScratchFolder scratch;
    std::unique_ptr<ImagesTest::FlashBoard> board;
    CountingPersonality* personality = nullptr;
    std::unique_ptr<FpaLoadThread> loader;
    std::unique_ptr<LoaderEvents> events;
};

TEST_F(FpaLoadThreadTest, LoadProgramVerifyAndReadBackAnImage)
{
    const std::vector<std::uint32_t> words = {0x11111111, 0x22222222, 0xCAFEF00D, 0x12345678};
    WriteExo(scratch / "image.exo", words);
    loader->LoadImage(scratch / "image.exo");
    ASSERT_TRUE(events->WaitImage(1));
    // Image completions report 0 for success, whereas flash completions report 1.
    EXPECT_EQ(events->imageComplete, std::vector<int>{0});
    EXPECT_EQ(events->imageProgress.back(), 100);
    EXPECT_EQ(personality->identifies.load(), 1);
    ASSERT_EQ(loader->Image().Size(), 16u);

    loader->Reprogram();
    ASSERT_TRUE(events->WaitFlash(1));
    loader->Verify();
    ASSERT_TRUE(events->WaitFlash(2));
    EXPECT_EQ(events->flashComplete, (std::vector<int>{1, 1}));
    for (std::uint32_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(board->flash.Word(i), words[i]);

    // Cleared so that the byte checked afterwards must come from the flash. The test thread may
    // change the image here because no command is running.
    std::fill(loader->Image().Bytes().begin(), loader->Image().Bytes().end(), 0);
    loader->ReadBack();
    ASSERT_TRUE(events->WaitFlash(3));
    EXPECT_EQ(events->flashComplete.back(), 1);
    // Byte 8 is the lowest byte of word 2, 0xCAFEF00D.
    EXPECT_EQ(loader->Image().Bytes()[8], 0x0D);
    EXPECT_EQ(personality->identifies.load(), 1); // identified once

    loader->ResetInitialized();
    loader->Verify();
    ASSERT_TRUE(events->WaitFlash(4));
    EXPECT_EQ(personality->identifies.load(), 2);
    // After a fresh identify the image is the whole area again, mostly erased words.
    EXPECT_EQ(events->flashComplete.back(), 0);
}

TEST_F(FpaLoadThreadTest, EraseCoversTheSelectedAreaWithProgress)
{
    board->flash.SetWord(0, 0);
    loader->Erase();
    ASSERT_TRUE(events->WaitFlash(1));
    EXPECT_EQ(events->flashComplete, std::vector<int>{1});
    ASSERT_EQ(personality->erased.size(), 128u);
    EXPECT_EQ(personality->erased.front(), 0u);
    EXPECT_EQ(personality->erased.back(), 127u);
    EXPECT_EQ(board->flash.Word(0), 0xFFFFFFFFu);
    // k * 100 / 128 for k = 1 .. 127 without repeats, then 100.
    std::vector<int> expected;
    // Starting from 0 leaves out k = 0 and k = 1, since 100 / 128 is 0. k = 4 gives 3, and k = 5
    // gives 500 / 128 = 3 again and is skipped.
    int last = 0;
    for (int k = 0; k < 128; ++k)
        if (k * 100 / 128 != last)
            expected.push_back(last = k * 100 / 128);
    expected.push_back(100);
    EXPECT_EQ(events->flashProgress, expected);

    loader->SetGoldenImageActive(true);
    TestSupport::PumpUntil([&] { return events->golden.size() == 1; });
    loader->SetGoldenImageActive(true); // unchanged: no event
    // With the golden image active the erase covers the second area, which starts at sector 128.
    // Clearing the log makes the check below see this run alone, which stops at the failing sector
    // 130.
    personality->erased.clear();
    personality->failSector = 130;
    loader->Erase();
    ASSERT_TRUE(events->WaitFlash(2));
    EXPECT_EQ(personality->erased, (std::vector<std::uint32_t>{128, 129, 130}));
    EXPECT_EQ(events->flashStatus.back(), "Unable to erase sector 130");
    EXPECT_EQ(events->flashComplete.back(), 0);
    EXPECT_EQ(events->golden, std::vector<std::string>{""});
}

TEST_F(FpaLoadThreadTest, ProtectedFlashRefusesEraseAndProgram)
{
    personality->protect = true;
    loader->Erase();
    loader->Reprogram();
    // A command refused for protection sends a status but no completion, so there is nothing to
    // wait for and events are pumped for a fixed time.
    TestSupport::PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(events->flashStatus,
              (std::vector<std::string>{"Can't erase, device is protected!",
                                        "Can't reprogram - Device is protected!"}));
    EXPECT_TRUE(events->flashComplete.empty());
    EXPECT_EQ(personality->identifies.load(), 0);
}

TEST_F(FpaLoadThreadTest, AMalformedImageFailsTheLoadAndTheThreadGoesOn)
{
    // Both lines have correct checksums (05 + AA + BB = 0x16A gives 95); it is the X in place of S
    // that makes the second one malformed.
    std::ofstream(scratch / "bad.exo") << "S1050000AABB95\nX1050010AABB85\n";
    loader->LoadImage(scratch / "bad.exo");
    ASSERT_TRUE(events->WaitImage(1));
    EXPECT_EQ(events->imageComplete, std::vector<int>{Corvane::FpgaImage::LoadFailed});
    EXPECT_EQ(events->imageStatus.back(), "class CCVSRecordFileFormatException");
    // The image keeps the erased area it was sized to.
    EXPECT_EQ(loader->Image().Size(), 128u * 0x10000);

    WriteExo(scratch / "good.exo", {7});
    loader->LoadImage(scratch / "good.exo");
    ASSERT_TRUE(events->WaitImage(2));
    EXPECT_EQ(events->imageComplete.back(), Corvane::FpgaImage::LoadSucceeded);
}

// After a load or read back that failed part way the image is neither the file nor the flash:
// programming it is refused until a load succeeds.
TEST_F(FpaLoadThreadTest, NoProgramAfterAFailedLoadOrReadBack)
{
    WriteExo(scratch / "good.exo", {0x11111111, 0x22222222});
    std::ofstream(scratch / "bad.exo") << "S1050000AABB95\nX1050010AABB85\n";
    for (const bool load : {true, false}) {
        SCOPED_TRACE(load ? "load" : "read back");
        loader->LoadImage(scratch / "good.exo");
        // Completions add up over both passes, so the number to wait for comes from the present
        // count. It cannot change between the call and the wait, since the handlers run on this
        // thread.
        ASSERT_TRUE(events->WaitImage(events->imageComplete.size() + 1));
        const std::size_t flashes = events->flashComplete.size();
        if (load) {
            loader->LoadImage(scratch / "bad.exo");
            ASSERT_TRUE(events->WaitImage(events->imageComplete.size() + 1));
        } else {
            personality->failReadBack = true;
            loader->ReadBack();
            ASSERT_TRUE(events->WaitFlash(flashes + 1));
            personality->failReadBack = false;
        }
        // Taken after the failing step, as a failed read back adds a flash completion of its own
        // and a failed load does not.
        const std::size_t before = events->flashComplete.size();
        personality->order.clear();
        loader->Reprogram();
        ASSERT_TRUE(events->WaitFlash(before + 1));
        EXPECT_EQ(events->flashComplete.back(), 0);
        EXPECT_EQ(events->flashStatus.back(), FpaLoadThread::kNoImage);
        // Looks for the one letter, so other logged steps do not matter; its absence shows that
        // the personality was not asked to program.
        EXPECT_EQ(personality->order.find('p'), std::string::npos);
        EXPECT_EQ(board->flash.Word(0), 0xFFFFFFFFu);
        // Nor is the board compared with what is left of the image.
        loader->Verify();
        ASSERT_TRUE(events->WaitFlash(before + 2));
        EXPECT_EQ(events->flashComplete.back(), 0);
        EXPECT_EQ(events->flashStatus.back(), FpaLoadThread::kNoImageToVerify);
        EXPECT_EQ(personality->order.find('v'), std::string::npos);

        loader->LoadImage(scratch / "good.exo");
        ASSERT_TRUE(events->WaitImage(events->imageComplete.size() + 1));
        loader->Reprogram();
        ASSERT_TRUE(events->WaitFlash(before + 3));
        EXPECT_EQ(events->flashComplete.back(), 1);
        EXPECT_EQ(board->flash.Word(1), 0x22222222u);
        // Brings the flash back to erased words, which the next pass expects to find after its
        // refused program.
        loader->Erase();
        ASSERT_TRUE(events->WaitFlash(before + 4));
    }
}

// Before any load or read back the image is the erased area it was sized to, in zeros; after a
// fresh identify resized a loaded image, its padding was never loaded either.
TEST_F(FpaLoadThreadTest, NoProgramBeforeAnImageWasLoadedOrReadBack)
{
    WriteExo(scratch / "good.exo", {0x11111111, 0x22222222});
    for (const bool reidentified : {false, true}) {
        SCOPED_TRACE(reidentified ? "after a fresh identify" : "nothing loaded");
        if (reidentified) {
            loader->LoadImage(scratch / "good.exo");
            ASSERT_TRUE(events->WaitImage(1));
            ASSERT_EQ(loader->Image().Size(), 8u);
            // The loaded image has 8 bytes. The next command now identifies again, which sizes the
            // image back to the 128 * 0x10000 bytes of the area.
            loader->ResetInitialized();
        }
        const std::size_t before = events->flashComplete.size();
        personality->order.clear();
        loader->Reprogram();
        ASSERT_TRUE(events->WaitFlash(before + 1));
        EXPECT_EQ(events->flashComplete.back(), 0);
        EXPECT_EQ(events->flashStatus.back(), FpaLoadThread::kNothingLoaded);
        EXPECT_EQ(personality->order.find('p'), std::string::npos);
        loader->Verify();
        ASSERT_TRUE(events->WaitFlash(before + 2));
        EXPECT_EQ(events->flashComplete.back(), 0);
        EXPECT_EQ(events->flashStatus.back(), FpaLoadThread::kNothingToVerify);
        EXPECT_EQ(personality->order.find('v'), std::string::npos);
        EXPECT_EQ(loader->Image().Size(), 128u * 0x10000);
        EXPECT_EQ(board->flash.Word(0), 0xFFFFFFFFu);
        // Word 1000 lies far past the two words of the file, so it would read 0 if the padding had
        // been programmed.
        EXPECT_EQ(board->flash.Word(1000), 0xFFFFFFFFu);
    }
}

// A read back or a load refused while the board cannot be reached leaves the loaded image whole
// and its file named: once the board is back it programs and verifies.
TEST_F(FpaLoadThreadTest, ACommandRefusedWhileUnreachableChangesNothing)
{
    WriteExo(scratch / "good.exo", {0x11111111, 0x22222222});
    WriteExo(scratch / "other.exo", {0x33333333});
    loader->LoadImage(scratch / "good.exo");
    ASSERT_TRUE(events->WaitImage(1));
    ASSERT_EQ(events->imageComplete.back(), 0);

    personality->unreachable = true;
    loader->ReadBack();
    ASSERT_TRUE(events->WaitFlash(1));
    EXPECT_EQ(events->flashComplete.back(), 0);
    EXPECT_EQ(events->flashStatus.back(), FpaLoadThread::kNotReachable);
    // A refused load reports through the image events and a refused read back through the flash
    // events. Both send a completion, unlike the refusal of a protected device.
    loader->LoadImage(scratch / "other.exo");
    ASSERT_TRUE(events->WaitImage(2));
    EXPECT_NE(events->imageComplete.back(), 0);
    EXPECT_EQ(events->imageStatus.back(), FpaLoadThread::kNotReachable);
    EXPECT_EQ(loader->Image().FileName(), scratch / "good.exo");

    personality->unreachable = false;
    loader->Reprogram();
    ASSERT_TRUE(events->WaitFlash(2));
    EXPECT_EQ(events->flashComplete.back(), 1);
    // The other file holds a single word, so word 1 shows that the image programmed is still the
    // first one.
    EXPECT_EQ(board->flash.Word(1), 0x22222222u);
    loader->Verify();
    ASSERT_TRUE(events->WaitFlash(3));
    EXPECT_EQ(events->flashComplete.back(), 1);
}

TEST_F(FpaLoadThreadTest, AnImageLargerThanTheAreaIsRefused)
{
    WriteExo(scratch / "good.exo", {7});
    loader->LoadImage(scratch / "good.exo");
    ASSERT_TRUE(events->WaitImage(1));
    // One word more than the area: 8388608 + 4 bytes. The load before it is needed, since an image
    // that was not loaded is refused for that reason instead.
    loader->Image().Resize(128u * 0x10000 + 4);
    loader->Reprogram();
    ASSERT_TRUE(events->WaitFlash(1));
    EXPECT_EQ(events->flashComplete.back(), 0);
    EXPECT_EQ(events->flashStatus.back(),
              "Image of 8388612 bytes exceeds the image area of 8388608 bytes");
    EXPECT_TRUE(personality->order.find('p') == std::string::npos);
    EXPECT_EQ(board->flash.Word(128u * 0x10000), 0xFFFFFFFFu);
}

TEST_F(FpaLoadThreadTest, FailedIdentifyIsReportedAndTheCommandStillRuns)
{
    personality->failIdentify = true;
    loader->ReadBack();
    ASSERT_TRUE(events->WaitFlash(1));
    EXPECT_EQ(events->flashStatus.front(), "FPA Initialize Failed.");
    EXPECT_EQ(personality->order, "r");
    // The image gets its size from the identify, so it stays empty when that fails.
    EXPECT_EQ(loader->Image().Size(), 0u);
}

TEST_F(FpaLoadThreadTest, CommandsRaisedTogetherRunInTheirOrder)
{
    // The first command is held in its identify while the others are raised.
    WriteExo(scratch / "good.exo", {7});
    personality->recordOnly = true;
    personality->hold = true;
    loader->LoadImage(scratch / "good.exo");
    // Waits until the loader's thread is held inside Identify, so the three commands below are
    // raised while the load is still under way.
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return personality->identifies.load() == 1; }));
    loader->Reprogram();
    loader->Verify();
    loader->Erase();
    personality->hold = false;
    ASSERT_TRUE(events->WaitFlash(3));
    // Goes on pumping for a while so that a surplus completion would still arrive and fail the
    // exact comparison below.
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(events->imageComplete, std::vector<int>{Corvane::FpgaImage::LoadSucceeded});
    EXPECT_EQ(events->flashComplete, (std::vector<int>{1, 1, 1}));
    // The 'e' is logged for the first sector erased. It comes before 'p' and 'v' although Erase
    // was raised last.
    EXPECT_EQ(personality->order, "epv");
}

TEST_F(FpaLoadThreadTest, ACommandRaisedByACompletionHandlerRuns)
{
    // A user who verifies again as soon as a verify completes.
    struct Again
    {
        FpaLoadThread* loader;
        int completions = 0;
        void On(Corvane::ProcessCompletionEvent&)
        {
            // Raises the next verify from inside the handler of the last one. 49 of the 50
            // verifies come from here, so a single lost command would stop the count short.
            if (++completions < 50)
                loader->Verify();
        }
    } again{loader.get()};
    personality->recordOnly = true;
    loader->OnFlashComplete.Connect(&again, &Again::On);
    loader->Verify();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return again.completions == 50; }));
}

TEST_F(FpaLoadThreadTest, TerminatingWhileACommandRunsEndsAfterIt)
{
    Corvane::ManualTimeSource coarse(50'000);
    // Carries the fixture clock's present reading over to the source that replaces it during this
    // test.
    coarse.Advance(clock.Peek());
    Corvane::ScopedTimeSource scopedCoarse(coarse);
    board->flash.SetFault(Sim::FlashPairModel::Fault::EraseNeverCompletes, true);
    loader->Erase();
    // Makes sure that the erase has begun, as terminating earlier might find no command running.
    TestSupport::PumpUntil([&] { return personality->erasing.load() > 0; });
    loader->Terminate(true); // returns once the running sector has timed out
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    // The failed erase still delivers its completion after Terminate, once the test thread pumps.
    EXPECT_EQ(events->flashComplete, std::vector<int>{0});
    EXPECT_EQ(personality->erased.size(), 1u);
}

TEST(FpgaFamily, PartNamesGiveTheirFamilyCode)
{
    // No command is raised in this test, so the personality gets by with a null client.
    FpaLoadThread loader(new Corvane::TarvoFpaCpldPersonality(nullptr));
    // The code is the upper-cased middle of the name. Names starting with 7k, 7a, ku, 6v and 5v
    // lose two characters, 3s1400an just its 3, and an ending such as ffg900 is cut. An empty name
    // returns a message in place of a code.
    const std::pair<const char*, const char*> cases[] = {
        {"7k325tffg900", "325T"},
        {"ku040ffva1156", "040"},
        {"7a200tfbg676", "200T"},
        {"6vlx240tff1156", "LX240T"},
        {"5vsx95tff1136", "SX95T"},
        {"3s1400an", "S1400AN"},
        {"xc7k325t", "UNKNOWN"},
        {"3", ""},
        {"", "No Fpga string defined inside the bit file."},
    };
    for (const auto& [part, code] : cases)
        EXPECT_EQ(loader.FpgaFamily(part), code) << part;
    // MatchesFpgaFamily replaces its first argument with the family code, so a caller that still
    // needs the full name has to keep a copy.
    std::string part = "7k325tffg900";
    EXPECT_TRUE(loader.MatchesFpgaFamily(part, "325T"));
    EXPECT_EQ(part, "325T");
    // There is no fixture here to end the thread, so the test does it before the loader goes out
    // of scope.
    loader.Terminate(true);
}

} // namespace
