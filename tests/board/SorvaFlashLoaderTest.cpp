#include "images/flash/FpaLoadThread.h"
#include "sim/TarvoFpaCpldModel.h"
#include "tests/board/SorvaBoardRig.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace Corvane;
using BoardTest::SorvaBoardRig;

namespace {

// What the board's flash loader reports, on the GUI thread.
struct Reports
{
    explicit Reports(IFpaLoader& loader)
    {
        loader.OnImageComplete.Connect(this, &Reports::Image);
        loader.OnFlashComplete.Connect(this, &Reports::Flash);
        loader.OnImageStatus.Connect(this, &Reports::Status);
        loader.OnFlashStatus.Connect(this, &Reports::Status);
    }
    void Image(ProcessCompletionEvent& e) { image.push_back(e.Result()); }
    void Flash(ProcessCompletionEvent& e) { flash.push_back(e.Result()); }
    void Status(ProcessStatusEvent& e) { status.push_back(e.Text()); }
    bool Said(const std::string& text) const
    {
        for (const auto& s : status)
            if (s.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<int> image, flash;
    std::vector<std::string> status;
};

// `words` words of zeros as S3 records of 16 bytes.
void WriteZeros(const std::string& path, std::uint32_t words)
{
    std::ofstream out(path);
    char line[64];
    for (std::uint32_t address = 0; address < 4 * words; address += 16) {
        // Count, four address bytes and 16 data bytes of zero, then the checksum.
        const unsigned sum = 21 + (address >> 24 & 0xFF) + (address >> 16 & 0xFF) +
                             (address >> 8 & 0xFF) + (address & 0xFF);
        std::snprintf(line, sizeof line, "S315%08X%s%02X\n", address,
                      "00000000000000000000000000000000", ~sum & 0xFF);
        out << line;
    }
}

// Every command of the loader on a board that is not open: each fails at once with the
// message, touches no register and identifies nothing.
void ExpectEveryCommandRefused(SorvaBoardRig& rig, const std::string& imageFile)
{
    FpaLoadThread& thread = rig.board->FpaLoadThread();
    Reports reports(thread);
    rig.Record();
    thread.LoadImage(imageFile);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return reports.image.size() == 1; }));
    EXPECT_EQ(reports.image[0], FpgaImage::LoadFailed);
    const std::vector<void (FpaLoadThread::*)()> commands = {
        &FpaLoadThread::Erase, &FpaLoadThread::Reprogram, &FpaLoadThread::Verify,
        &FpaLoadThread::ReadBack};
    for (auto command : commands)
        (thread.*command)();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return reports.flash.size() == commands.size(); }));
    EXPECT_EQ(reports.flash, std::vector<int>(commands.size(), FpaLoadThread::FlashFailed));
    EXPECT_TRUE(reports.Said(FpaLoadThread::kNotReachable));
    EXPECT_EQ(thread.DeviceId(), 0);
    EXPECT_EQ(thread.Image().Size(), 0u); // never sized to an image area
    EXPECT_TRUE(rig.sim->Accesses().empty());
}

} // namespace

TEST(SorvaFlashLoader, CommandsOnANeverOpenedBoardFailAtOnce)
{
    TestSupport::ScratchFolder scratch;
    std::ofstream(scratch / "image.exo") << "S0030000FC\n";
    SorvaBoardRig rig;
    ExpectEveryCommandRefused(rig, scratch / "image.exo");
}

TEST(SorvaFlashLoader, CommandsOnAClosedBoardFailAtOnce)
{
    TestSupport::ScratchFolder scratch;
    std::ofstream(scratch / "image.exo") << "S0030000FC\n";
    SorvaBoardRig rig;
    rig.board->Open();
    rig.board->Close();
    ExpectEveryCommandRefused(rig, scratch / "image.exo");
}

// Closing the board while the loader programs ends the command at once with a failure, leaves
// the rest of the flash alone, takes the chips out of unlock bypass and lets the board be
// destroyed without waiting on the command. Opened again, the flash identifies as before.
TEST(SorvaFlashLoader, AProgramStopsWhenTheBoardClosesAndTheChipsAreReadyAtTheNextOpen)
{
    SorvaBoardRig rig;
    rig.board->Open();
    Sim::FlashPairModel& flash = rig.Block<Sim::TarvoFpaCpldModel>().Flash();
    FpaLoadThread& thread = rig.board->FpaLoadThread();
    Reports reports(thread);
    // The first command identifies the flash; with nothing loaded it programs nothing. An image
    // of zeros, a quarter of a megabyte, is then loaded and programmed. (A read back of the
    // whole area would take seconds under the sanitizers.)
    thread.Reprogram();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return reports.flash.size() == 1; }));
    ASSERT_EQ(reports.flash[0], FpaLoadThread::FlashFailed);
    ASSERT_TRUE(reports.Said(FpaLoadThread::kNothingLoaded));
    EXPECT_EQ(flash.Word(0), 0xFFFFFFFFu);
    reports.flash.clear();
    TestSupport::ScratchFolder scratch;
    WriteZeros(scratch / "zeros.exo", 0x10000);
    thread.LoadImage(scratch / "zeros.exo");
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return reports.image.size() == 1; }));
    ASSERT_EQ(reports.image[0], FpgaImage::LoadSucceeded);
    ASSERT_EQ(thread.Image().Size(), 0x40000u);
    thread.Reprogram();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return flash.Word(0) == 0; }));
    rig.board->Close();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return reports.flash.size() == 1; }));
    EXPECT_EQ(reports.flash[0], FpaLoadThread::FlashFailed);
    EXPECT_TRUE(reports.Said("Unable to program word"));
    EXPECT_EQ(flash.Word(thread.Image().Size() / 4 - 1), 0xFFFFFFFFu);
    EXPECT_FALSE(flash.UnlockBypassActive());

    // The verify identifies first; it stops at the first word the cut-short program left.
    rig.board->Open();
    thread.Verify();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return reports.flash.size() == 2; }));
    EXPECT_EQ(reports.flash[1], FpaLoadThread::FlashFailed);
    EXPECT_EQ(std::uint32_t(thread.DeviceId()), 0x1D7E1D23u);
    EXPECT_EQ(thread.ImageAreaSize(), 0x1000000);
    rig.board->Close();
    rig.board.reset();
}
