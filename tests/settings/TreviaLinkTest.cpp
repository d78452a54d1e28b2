/*
 * Checks the descriptor that TreviaLink writes and reads, and how the link starts, commands and
 * quits a viewer. The fixture points the configuration, runtime and machine registry folders into
 * a scratch folder, so a link has to be built after it. Descriptors are checked by reading them
 * back through IniFile, IniMemory, MappedDataSet or a second link. The viewer is a stub process
 * that logs its arguments and the messages it gets, and the tests wait on that log because it is
 * filled by another process.
 */
#include "settings/TreviaLink.h"
#include "settings/IniFile.h"
#include "settings/MappedDataSet.h"
#include "support/Registry.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/Waiting.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using Corvane::IniFile;
using Corvane::TreviaLink;

namespace {

// The stand-in viewer built beside the test programs.
std::string StubViewerPath()
{
    // Found from the running program rather than the working directory: from
    // /b/tests/settings/prog, two parent steps give /b/tests, and the stub is
    // /b/tests/common/lumo_stub_viewer.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "common" / "lumo_stub_viewer").string();
}

// The scratch folder is declared first because the members after it build their values from its
// path. Destruction runs in reverse, so the folder also outlives them.
class TreviaViewer : public ::testing::Test
{
protected:
    TestSupport::ScratchFolder scratch;
    TestSupport::ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    TestSupport::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", scratch / "run"};
    TestSupport::ScopedEnvironment log{"LUMO_STUB_VIEWER_LOG", scratch / "viewer.log"};
    // A folder a shell would trip over.
    std::string dataFolder = scratch / "data 1;$(id)";

    TreviaViewer()
    {
        // Keeps machine-wide settings out of the tests. The run folder below gets mode 0700, as
        // the XDG convention asks of a runtime directory.
        Platform::Registry::SetMachineFolder(scratch / "machine");
        ::mkdir((scratch / "run").c_str(), 0700);
        std::filesystem::create_directory(dataFolder);
    }
    ~TreviaViewer() override { Platform::Registry::SetMachineFolder(""); }

    // Call this before NewLink: a link built afterwards holds the stored value in
    // System.ViewerPath. The ASSERT leaves only this helper, so a failed write marks the test as
    // failed but the caller carries on.
    static void SetViewer(const std::string& path)
    {
        Corvane::UserRegistry registry("Trevia", Corvane::Registry::CompanyName());
        ASSERT_TRUE(registry.WriteString("Application", path));
    }

    // Each link gets the same data file and so the same descriptor, which lets a second link read
    // what a first one wrote.
    std::unique_ptr<TreviaLink> NewLink()
    {
        auto link = std::make_unique<TreviaLink>();
        link->FileName = dataFolder + "/Data1.bin";
        return link;
    }

    // Reads the whole log anew on each call; before the stub has written anything the list is
    // empty.
    std::vector<std::string> LogLines() const
    {
        std::ifstream in(scratch / "viewer.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Polls until some line equals the text in full; a line that merely contains it does not
    // count.
    bool WaitForLog(const std::string& line) const
    {
        return TestSupport::WaitUntil([&] {
            const auto lines = LogLines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }
};

} // namespace

TEST_F(TreviaViewer, DescriptorLiesBesideTheDataFileWithItsKeys)
{
    auto link = NewLink();
    EXPECT_EQ(dataFolder + "/Data1.tvx", link->DescriptorPath());
    link->WriteDescriptor();
    IniFile ini(link->DescriptorPath(), false, 100000, false);
    struct Key
    {
        const char* section;
        const char* key;
        std::string value;
    };
    // What a link writes when nothing but its file name was set.
    const Key keys[] = {
        {"System", "Server Slot Name", "Trevia"},
        {"System", "Update Rate", "3"},
        {"Data", "Size", "1000"},
        {"Data", "Units", "mV"},
        {"Data", "File Name", dataFolder + "/Data1.bin"},
        {"Data", "Channel Enable", "0"},
        {"Data", "Channel Enable_", "0"},
        {"Graph", "FFT Points", "3"},
        {"Graph", "Lower Limit", "-32767"},
        {"Graph", "Leap", "100"},
        {"Scsi", "Scsi Device", "-1"},
        {"Comments", "CommentLines", "0"},
    };
    // The "<missing>" fallback tells an absent key from one stored with an empty value.
    for (const auto& k : keys)
        EXPECT_EQ(k.value, ini.Lookup(k.section, k.key, "<missing>")) << k.key;
    EXPECT_FALSE(ini.HasKey("Scsi", "Height")); // the window keys only with a height

    // A nonzero height brings in the window keys, Top among them although it is still 0. Data1.bin
    // and Data1 both lead to Data1.tvx, so this write goes over the first descriptor.
    link->System.Height = 480;
    link->FileName = dataFolder + "/Data1"; // no extension: one is added
    link->WriteDescriptor();
    IniFile second(dataFolder + "/Data1.tvx", false, 100000, false);
    EXPECT_EQ("480", second.Lookup("Scsi", "Height", "<missing>"));
    EXPECT_EQ("0", second.Lookup("Scsi", "Top", "<missing>"));
}

// A descriptor's rates keep every digit they need: the link, a data set reading the link's file,
// and a data set's own descriptor all read back the float that was written.
TEST_F(TreviaViewer, DescriptorRatesReadBackExactly)
{
    struct Case
    {
        float rate;
        const char* text;
    };
    // 1.8e6f / 7 shows why digits matter: floats of that size lie 1/64 apart, the stored value is
    // 257142.859375, and six digits would give 257143, which is another float. 257142.86 is short
    // and still reads back to the same one.
    const Case cases[] = {
        {13281.25f, "13281.25"},      {28125.0f, "28125"}, {1.8e6f, "1.8e+06"},
        {1.8e6f / 7.0f, "257142.86"}, {0.001f, "0.001"},   {1.2345e-20f, "1.2345e-20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto link = NewLink();
        link->SampleRate = c.rate;
        link->WriteDescriptor();
        IniFile file(link->DescriptorPath(), false, TreviaLink::DescriptorLineSize, false);
        EXPECT_EQ(file.Lookup("Data", "Sample Rate", "<missing>"), c.text);
        // Has the same file name as the first link, so it reads the descriptor just written. The
        // comparison is exact, without a tolerance.
        auto other = NewLink();
        other->ReadDescriptor();
        EXPECT_EQ(other->SampleRate, c.rate);

        Corvane::MappedDataSet set;
        set.ReadDescriptor(link->DescriptorPath());
        EXPECT_EQ(set.SampleRate(), c.rate);
        // A separate file, so the data set's own writing is tested and not the link's text read
        // twice.
        const std::string own = scratch / "own.tvx";
        set.WriteDescriptor(own);
        Corvane::MappedDataSet again;
        again.ReadDescriptor(own);
        EXPECT_EQ(again.SampleRate(), c.rate);
    }
}

TEST_F(TreviaViewer, ADescriptorThatCannotBeWrittenIsSaidOnce)
{
    auto link = NewLink();
    // This folder is never created, so opening the descriptor fails with the system's "No such
    // file or directory", which the message has to carry along with the path.
    link->FileName = dataFolder + "/missing/Data1.bin";
    std::vector<std::string> lines;
    const Corvane::SettingsMessageRoute route(
        [&](const std::string& text) { lines.push_back(text); });
    link->WriteDescriptor();
    // An ASSERT, since lines[0] below needs an entry to exist.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find(link->DescriptorPath()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("No such file or directory"), std::string::npos) << lines[0];
}

TEST_F(TreviaViewer, CommentsAreRebuiltAndForeignKeysKept)
{
    auto link = NewLink();
    link->CommentLines.Add("first run");
    link->CommentLines.Add("second line");
    link->WriteDescriptor();
    {
        // The block ends the IniFile's life before the link writes again, so the foreign key is in
        // the file by then.
        IniFile edit(link->DescriptorPath(), false, 100000, true);
        edit.Store("Viewer", "Zoom", "2");
    }
    // Going from two comments to one shows that the old list is removed: CommentLine1 must vanish
    // and not linger beside a count of 1. The Viewer section, which the link does not know, has to
    // survive the same write.
    link->CommentLines.Clear();
    link->CommentLines.Add("only");
    link->SeeAlso = "notes.txt";
    link->WriteDescriptor();

    IniFile ini(link->DescriptorPath(), false, 100000, false);
    EXPECT_EQ("1", ini.Lookup("Comments", "CommentLines", ""));
    EXPECT_EQ("only", ini.Lookup("Comments", "CommentLine0", ""));
    EXPECT_FALSE(ini.HasKey("Comments", "CommentLine1"));
    EXPECT_EQ("notes.txt", ini.Lookup("Comments", "SeeAlso", ""));
    EXPECT_EQ("2", ini.Lookup("Viewer", "Zoom", ""));
}

TEST_F(TreviaViewer, ReadDescriptorTakesOverTheViewersEdits)
{
    auto link = NewLink();
    link->CommentLines.Add("note");
    link->WriteDescriptor();
    {
        IniFile edit(link->DescriptorPath(), false, 100000, true);
        edit.Store("Graph", "FFT Points", "5");
        edit.Store("Data", "File Name", "elsewhere.bin");
        edit.Store("Data", "Channel Enable_", "1");
        edit.RemoveKey("Data", "Units");
    }
    // Set after the write, so memory and file disagree. Units was removed from the file and keeps
    // "V", while the comment list is replaced as a whole and loses "stale".
    link->Units = "V";
    link->CommentLines.Add("stale");
    link->ReadDescriptor();
    EXPECT_EQ(5, link->FftGraph.FftPoints);
    // "Channel Enable_" holds the upper 32 bits of the mask: 1 there and 0 in "Channel Enable"
    // give 1 << 32, or 0x100000000.
    EXPECT_EQ(0x100000000ull, link->ChannelEnable);
    EXPECT_EQ("V", link->Units); // missing key: unchanged
    // The descriptor's "File Name" is not taken over; otherwise an edit could point the link at
    // other data.
    EXPECT_EQ(dataFolder + "/Data1.bin", link->FileName);
    ASSERT_EQ(1u, link->CommentLines.Count());
    EXPECT_EQ("note", link->CommentLines.Item(0));
}

// A store held in memory gets the text the descriptor file gets, and reads back as the file does.
TEST_F(TreviaViewer, DescriptorInMemoryIsTheFilesText)
{
    auto link = NewLink();
    link->CommentLines.Add("note");
    link->FftGraph.FftPoints = 7;
    link->WriteDescriptor();
    Corvane::IniMemory memory;
    link->WriteDescriptor(memory);
    IniFile file(link->DescriptorPath(), false, TreviaLink::DescriptorLineSize, false);
    EXPECT_EQ(file.Text(), memory.Text());

    // Only the memory store is edited. The file still says 7, so the 5 read below can have come
    // from nowhere else.
    memory.Store("Graph", "FFT Points", "5");
    memory.Store("Comments", "CommentLine0", "edited");
    auto other = NewLink();
    other->ReadDescriptor(memory);
    EXPECT_EQ(5, other->FftGraph.FftPoints);
    ASSERT_EQ(1u, other->CommentLines.Count());
    EXPECT_EQ("edited", other->CommentLines.Item(0));
}

TEST_F(TreviaViewer, PlotStartsTheViewerAndThenCommandsIt)
{
    // Must precede NewLink, which picks up the viewer's path.
    SetViewer(StubViewerPath());
    auto link = NewLink();
    ASSERT_TRUE(link->Plot()); // no viewer yet: started with the descriptor
    // Commands are sent only once the stub has reported itself ready.
    ASSERT_TRUE(WaitForLog("READY"));
    EXPECT_TRUE(link->IsViewerRunning());
    auto lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("ARGS 1", lines[0]);
    EXPECT_EQ("ARG " + link->DescriptorPath(), lines[1]);

    EXPECT_TRUE(link->Plot());
    EXPECT_TRUE(link->Refresh());
    // An empty command returns false, yet it does reach the viewer: the log shows a bare "MSG "
    // between REFRESH and QUIT.
    EXPECT_FALSE(link->SendCommand(""));
    EXPECT_TRUE(link->Quit());
    EXPECT_FALSE(link->IsViewerRunning());
    ASSERT_TRUE(WaitForLog("EXIT"));
    lines = LogLines();
    // Skips the three start-up lines, "ARGS 1", the "ARG" line with the descriptor and "READY",
    // which leaves the messages in the order they were sent.
    const std::vector<std::string> commands(lines.begin() + 3, lines.end());
    EXPECT_EQ((std::vector<std::string>{"MSG PLOT " + link->FileName, "MSG REFRESH", "MSG ",
                                        "MSG QUIT", "EXIT"}),
              commands);
    EXPECT_TRUE(link->Quit()); // nothing held any more
    // The second Quit succeeds without sending anything, so the log has not grown.
    EXPECT_EQ(lines, LogLines());
}

TEST_F(TreviaViewer, RunningViewerIsCommandedButNotStartedAgain)
{
    SetViewer(StubViewerPath());
    // Started by the test without arguments, which the log records as "ARGS 0". A viewer started
    // by the link would have logged "ARGS 1".
    auto viewer = Platform::Process::Start(StubViewerPath(), {});
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(WaitForLog("READY"));
    auto link = NewLink();
    EXPECT_TRUE(link->Plot());
    ASSERT_TRUE(WaitForLog("MSG PLOT " + link->FileName));
    EXPECT_FALSE(link->IsViewerRunning()); // not this link's viewer
    EXPECT_TRUE(link->Quit());             // so nothing is asked of it
    // SendCommand reaches whichever viewer is running, unlike Quit, which acts only on one the
    // link started. This ends the process, and the wait below confirms it.
    EXPECT_TRUE(link->SendCommand("QUIT"));
    EXPECT_TRUE(viewer->Wait(std::chrono::seconds(10)));
    EXPECT_EQ("ARGS 0", LogLines().front());
}

TEST_F(TreviaViewer, MissingViewerIsReported)
{
    // A file made by ofstream carries no execute permission, so this one exists but cannot be run.
    std::ofstream(scratch / "plain") << "#!/bin/sh\n";
    struct Case
    {
        const char* name;
        std::string application; // empty: no value in the registry
    };
    // The order matters: a value written by SetViewer stays for the later rounds, so the case
    // without a registry value has to come first.
    const Case cases[] = {
        {"no registry value", ""},
        {"the default", "."},
        {"a folder", scratch.Path()},
        {"not executable", scratch / "plain"},
        {"no such file", scratch / "missing"},
    };
    for (const auto& c : cases) {
        if (!c.application.empty())
            SetViewer(c.application);
        auto link = NewLink();
        // Without a registry value the link falls back to ".", the same text the second case
        // stores explicitly.
        EXPECT_EQ(c.application.empty() ? "." : c.application, link->System.ViewerPath) << c.name;
        EXPECT_FALSE(link->Plot()) << c.name;
        EXPECT_FALSE(link->IsViewerRunning()) << c.name;
        EXPECT_TRUE(link->Quit()) << c.name;
    }
    // The stub creates this log when it runs, so its absence shows that no case started it.
    EXPECT_FALSE(std::filesystem::exists(scratch / "viewer.log"));
}
