#include "timing/ModuleSettingsFile.h"

#include "tests/common/ScratchFolder.h"
#include "timing/ClockModules.h"
#include "timing/MelkClockWrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Corvane::LocateModuleSettings;

// A configuration folder ("lumo" below XDG_CONFIG_HOME) and a working folder, both scratch.
class Folders
{
public:
    Folders()
    {
        fs::create_directories(m_scratch / "work");
        m_working.emplace(m_scratch / "work");
    }
    std::string Config(const std::string& name = {}) const
    {
        return m_scratch / ("config/lumo/" + name);
    }
    std::string Work(const std::string& name = {}) const { return m_scratch / ("work/" + name); }
    std::string Other(const std::string& name) const { return m_scratch / name; }

private:
    TestSupport::ScratchFolder m_scratch;
    TestSupport::ScopedEnvironment m_config{"XDG_CONFIG_HOME", m_scratch / "config"};
    std::optional<TestSupport::WorkingFolder> m_working;
};

void Write(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The file's bytes; none when there is no file.
std::optional<std::string> Bytes(const std::string& path)
{
    if (!fs::exists(path))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// No settings text a load and save would keep as it is: line ends, a comment, no last line end.
const std::string Earlier = "; written by an earlier version\r\nPllFrequency=200\r\nGpsEnabled=0";
const std::string Current = "PllFrequency=300\n";

} // namespace

// A settings file found in the working folder goes to the configuration folder, byte for byte,
// when that holds none; one the configuration folder holds is used and the working folder's is
// left as it was; either is said in one line. A link in the working folder is copied through
// and removed, its target left alone. Nothing found, nothing said.
TEST(ModuleSettingsFile, AFileInTheWorkingFolderIsMovedToTheConfigurationFolder)
{
    const std::string name = "ClockSettings0.ini";
    enum class Place { Config, Work };
    struct Case
    {
        const char* name;
        std::optional<std::string> work;   // the working folder's file
        std::optional<std::string> config; // the configuration folder's
        bool link;                         // the working folder's is a link to a file elsewhere
        Place used;
        std::optional<std::string> workAfter, configAfter;
        const char* line; // after "found in the working folder <folder>"; none: no line
    };
    const Case cases[] = {
        {"in the working folder only", Earlier, std::nullopt, false, Place::Config, std::nullopt,
         Earlier, " and moved to "},
        {"in both", Earlier, Current, false, Place::Config, Earlier, Current,
         " and left there: the one in "},
        {"a link in the working folder", Earlier, std::nullopt, true, Place::Config, std::nullopt,
         Earlier, " and moved to "},
        {"in the configuration folder only", std::nullopt, Current, false, Place::Config,
         std::nullopt, Current, nullptr},
        {"nowhere", std::nullopt, std::nullopt, false, Place::Config, std::nullopt, std::nullopt,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders;
        const std::string target = c.link ? folders.Other("elsewhere.ini") : folders.Work(name);
        if (c.work)
            Write(target, *c.work);
        if (c.link)
            fs::create_symlink(fs::path("..") / fs::path(target).filename(), folders.Work(name));
        if (c.config)
            Write(folders.Config(name), *c.config);

        const auto found = LocateModuleSettings(name);
        EXPECT_EQ(found.path, c.used == Place::Config ? folders.Config(name) : folders.Work(name));
        EXPECT_EQ(Bytes(folders.Config(name)), c.configAfter);
        EXPECT_EQ(Bytes(folders.Work(name)), c.workAfter);
        EXPECT_FALSE(fs::is_symlink(folders.Work(name)));
        EXPECT_FALSE(fs::is_symlink(folders.Config(name)));
        if (c.link) {
            EXPECT_EQ(Bytes(target), c.work) << "the link's target is not the settings file";
        }
        if (!c.line) {
            EXPECT_TRUE(found.lines.empty());
            continue;
        }
        ASSERT_EQ(found.lines.size(), 1u);
        const std::string said = "found in the working folder " + fs::current_path().string() +
                                 c.line + fs::path(folders.Config()).parent_path().string();
        EXPECT_EQ(found.lines[0].rfind(said, 0), 0u) << found.lines[0];

        // Found again, the file is where the first look put it, and nothing more is said unless
        // both folders still hold one.
        const auto again = LocateModuleSettings(name);
        EXPECT_EQ(again.path, found.path);
        EXPECT_EQ(again.lines.size(), c.workAfter ? 1u : 0u);
    }
}

// A working folder that is the configuration folder holds one file, the configuration folder's:
// nothing to move and nothing to say.
TEST(ModuleSettingsFile, AWorkingFolderThatIsTheConfigurationFolderHoldsNothingToMove)
{
    Folders folders;
    Write(folders.Config("HarloClockSettings0.ini"), Current);
    TestSupport::WorkingFolder inside(folders.Config());
    const auto found = LocateModuleSettings("HarloClockSettings0.ini");
    EXPECT_EQ(found.path, folders.Config("HarloClockSettings0.ini"));
    EXPECT_TRUE(found.lines.empty());
    EXPECT_EQ(Bytes(found.path), Current);
}

// Each kind of module reads the settings file an earlier version left in the working folder, from
// the configuration folder it moved it to, and says so through its message sink, the way its
// refused values reach the message log.
TEST(ModuleSettingsFile, EachKindOfModuleReadsTheFileItFoundInTheWorkingFolder)
{
    struct Case
    {
        const char* type;
        const char* file;
        const char* rateKey; // the key of the record's sample clock rate
    };
    const Case cases[] = {
        {"melk-timing", "ClockSettings0.ini", "PllFrequency"},
        {"harlo", "HarloClockSettings0.ini", "OutputFrequency"},
        {"quessa", "QuessaClockSettings0.ini", "Clk.SampleRate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Folders folders;
        Write(folders.Work(c.file), std::string(c.rateKey) + "=200\nGpsEnabled=0\n");
        std::vector<std::string> lines;
        {
            auto module = CreateClockModule(c.type, 0);
            module->SetMessageSink([&lines](const std::string& line) { lines.push_back(line); });
            ClockModuleSettings record;
            module->GetSettings(record);
            EXPECT_EQ(record.SampleClockRate, 200.0);
            if (auto* melk = dynamic_cast<MelkClockWrapper*>(module.get())) {
                EXPECT_FALSE(melk->Application().Record().GpsEnabled);
            }
        }
        EXPECT_FALSE(fs::exists(folders.Work(c.file)));
        const auto kept = Bytes(folders.Config(c.file));
        ASSERT_TRUE(kept);
        EXPECT_NE(kept->find(std::string(c.rateKey) + "=200"), std::string::npos) << *kept;
        const std::string said = std::string(c.file) + ": found in the working folder " +
                                 fs::current_path().string() + " and moved to " +
                                 fs::path(folders.Config()).parent_path().string();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), said);
    }
}
