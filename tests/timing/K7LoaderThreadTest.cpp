/*
 * Takes a flash image through the loader thread of the K7 loader: file to memory, then erase,
 * program, verify and read back on a simulated ROM. Requests finish asynchronously, and their
 * events are collected in Completions while the test pumps, so a step must be waited for before
 * the next one depends on it. Erase and Reprogram need an Unprotect first, since commands leave
 * the flash protected. The second test makes the flash engine go silent and checks that a failed
 * read back cannot lead to the flash being overwritten.
 */
#include "timing/k7/K7FpaLoader.h"

#include "sim/k7/K7RomModel.h"
#include "support/Bits.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

// Writes `words` as little-endian S3 records at 4-byte steps.
void WriteSRecords(const std::string& path, const std::vector<std::uint32_t>& words)
{
    std::ofstream out(path);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto address = static_cast<std::uint32_t>(4 * i);
        // The leading 9 counts the bytes that follow it: four of address, four of data and one
        // checksum. The address goes high byte first, the data low byte first.
        const unsigned char bytes[] = {9,
                                       static_cast<unsigned char>(address >> 24),
                                       static_cast<unsigned char>(address >> 16),
                                       static_cast<unsigned char>(address >> 8),
                                       static_cast<unsigned char>(address),
                                       static_cast<unsigned char>(words[i]),
                                       static_cast<unsigned char>(words[i] >> 8),
                                       static_cast<unsigned char>(words[i] >> 16),
                                       static_cast<unsigned char>(words[i] >> 24)};
        // The checksum is the inverted low byte of the sum of count, address and data. For i = 1
        // and word 0x9E3779B9 the sum is 0x214, so the record is S30900000004B979379EEB.
        unsigned sum = 0;
        char text[8];
        std::string line = "S3";
        for (unsigned char b : bytes) {
            std::snprintf(text, sizeof text, "%02X", b);
            line += text;
            sum += b;
        }
        // Without the mask the inverted sum would print eight digits instead of two.
        std::snprintf(text, sizeof text, "%02X", ~sum & 0xFF);
        out << line << text << "\n";
    }
}

// Gathers events in arrival order. The tests wait on the vector sizes, so a size tells how many
// requests have finished so far.
struct Completions
{
    std::vector<int> flash, image;
    std::vector<std::string> status;
    void Flash(Corvane::ProcessCompletionEvent& e) { flash.push_back(e.Result()); }
    void Image(Corvane::ProcessCompletionEvent& e) { image.push_back(e.Result()); }
    void Status(Corvane::ProcessStatusEvent& e) { status.push_back(e.Text()); }
};

TEST(K7FpaLoader, LoaderThreadErasesProgramsAndVerifiesAnImageFile)
{
    Corvane::ManualTimeSource clock{1'000'000};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ScratchFolder scratch;
    TestSupport::ModelWindow window{Corvane::K7RomLayout::Words};
    Sim::K7RomModel::Options options;
    options.bytes = 8 * 1024 * 1024;
    auto& model = window.Attach<Sim::K7RomModel>(options);
    Corvane::IRequires_Nothing nothing;
    // Nothing here reads the access log, so recording is switched off.
    window.Board().RecordAccesses(false);
    Corvane::K7FpaLoader loader(nothing, true, window.Space());
    Completions done;
    auto& thread = loader.LoadThread();
    thread.OnFlashComplete.Connect(&done, &Completions::Flash);
    thread.OnImageComplete.Connect(&done, &Completions::Image);
    thread.OnFlashStatus.Connect(&done, &Completions::Status);

    std::vector<std::uint32_t> words(300);
    // The odd multiplier, wrapping at 32 bits, makes all 300 words different, so a misplaced word
    // is noticed.
    for (std::uint32_t i = 0; i < words.size(); ++i)
        words[i] = i * 0x9E3779B9u;
    WriteSRecords(scratch / "image.exo", words);

    thread.LoadImage(scratch / "image.exo");
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return done.image.size() == 1; }));
    // The image event reports 0 for a loaded file, whereas flash events report 1 for success and 0
    // for failure.
    EXPECT_EQ(done.image, std::vector<int>{0});
    ASSERT_EQ(thread.Image().Size(), 1200u);
    // The loader leaves the flash protected after every command; a protected flash is refused.
    thread.Erase();
    (void)loader.Chip().Unprotect();
    thread.Erase();
    // The refused erase gives a status line but no flash event, so the count reaches 1 with the
    // second erase alone.
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return done.flash.size() == 1; }));
    EXPECT_EQ(done.status, std::vector<std::string>{"Can't erase, device is protected!"});
    (void)loader.Chip().Unprotect();
    thread.Reprogram();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return done.flash.size() == 2; }));
    // Verify needs no Unprotect, unlike the erase and the programming before it.
    thread.Verify();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return done.flash.size() == 3; }));
    EXPECT_EQ(done.flash, (std::vector<int>{1, 1, 1})) << ::testing::PrintToString(done.status);
    // The image area is half of the 8 MiB configured above.
    EXPECT_EQ(thread.ImageAreaSize(), 4 * 1024 * 1024);

    const auto stored = model.Bytes(0, 1200);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The flash holds each word with its bits reversed, high byte first. Word 1, 0x9E3779B9,
        // becomes 0x9D9EEC79, so bytes 4 to 7 are 9D 9E EC 79.
        const std::uint32_t flash = Corvane::BitReverse32(words[i]);
        for (int b = 0; b < 4; ++b)
            ASSERT_EQ(stored[4 * i + b], std::uint8_t(flash >> (24 - 8 * b))) << "byte " << 4 * i;
    }
    // The byte just after the 1200 of the image still has its erased value.
    EXPECT_EQ(model.Byte(1200), 0xFF);
    EXPECT_TRUE(model.Protected());
}

// A read back from an engine that answers nothing would fill the image with whatever its data
// register holds; programming that image would write it over the flash.
TEST(K7FpaLoader, ASilentEngineReadsNothingBackAndTheFlashKeepsItsImage)
{
    Corvane::ManualTimeSource clock{1'000'000};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ScratchFolder scratch;
    TestSupport::ModelWindow window{Corvane::K7RomLayout::Words};
    auto& model = window.Attach<Sim::K7RomModel>(Sim::K7RomModel::Options{});
    Corvane::IRequires_Nothing nothing;
    window.Board().RecordAccesses(false);
    Corvane::K7FpaLoader loader(nothing, true, window.Space());
    Completions done;
    auto& thread = loader.LoadThread();
    thread.OnFlashComplete.Connect(&done, &Completions::Flash);
    thread.OnImageComplete.Connect(&done, &Completions::Image);
    thread.OnFlashStatus.Connect(&done, &Completions::Status);
    // Waits for the total number of flash events since the start, not for new ones, so the
    // argument goes up by one with every request.
    const auto flashDone = [&](std::size_t n) {
        return TestSupport::PumpUntil([&] { return done.flash.size() == n; });
    };

    std::vector<std::uint32_t> words(64);
    for (std::uint32_t i = 0; i < words.size(); ++i)
        words[i] = i * 0x9E3779B9u;
    WriteSRecords(scratch / "image.exo", words);
    thread.LoadImage(scratch / "image.exo");
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return done.image.size() == 1; }));
    (void)loader.Chip().Unprotect();
    thread.Erase();
    ASSERT_TRUE(flashDone(1));
    (void)loader.Chip().Unprotect();
    thread.Reprogram();
    ASSERT_TRUE(flashDone(2));
    ASSERT_EQ(done.flash, (std::vector<int>{1, 1})) << ::testing::PrintToString(done.status);
    // Keeps the 256 programmed bytes (64 words of 4) as the reference for the last check.
    const auto image = model.Bytes(0, 256);

    // The faults come on only now, because loading and programming the image had to succeed first.
    model.SetFault(Sim::K7RomModel::Fault::NeverReady, true);
    model.SetFault(Sim::K7RomModel::Fault::NeverReadValid, true);
    // Clearing the status lines limits the next comparison to new ones. The flash results are
    // kept, since flashDone counts them from the start.
    done.status.clear();
    thread.Verify();
    ASSERT_TRUE(flashDone(3));
    thread.ReadBack();
    ASSERT_TRUE(flashDone(4));
    EXPECT_EQ(done.flash, (std::vector<int>{1, 1, 0, 0}));
    // Verify and ReadBack both stop at the first address, hence two equal lines.
    EXPECT_EQ(done.status, std::vector<std::string>(2, "Flash read failed at address 0x0"));
    // What the read back left of the image is no image to compare the flash with.
    done.status.clear();
    // The engine is still silent, yet the line is about the image and not a failed read: the
    // missing image is noticed before the flash is read.
    thread.Verify();
    ASSERT_TRUE(flashDone(5));
    EXPECT_EQ(done.status, std::vector<std::string>{Corvane::FpaLoadThread::kNoImageToVerify});

    // With the engine answering again and the flash unprotected, the missing image is the one
    // reason left to refuse programming.
    model.SetFault(Sim::K7RomModel::Fault::NeverReady, false);
    model.SetFault(Sim::K7RomModel::Fault::NeverReadValid, false);
    (void)loader.Chip().Unprotect();
    done.status.clear();
    thread.Reprogram();
    ASSERT_TRUE(flashDone(6));
    EXPECT_EQ(done.flash.back(), 0);
    EXPECT_EQ(done.status, std::vector<std::string>{Corvane::FpaLoadThread::kNoImage});
    // The refusal must come before any erase, or these bytes would have changed.
    EXPECT_EQ(model.Bytes(0, 256), image);
}

} // namespace
