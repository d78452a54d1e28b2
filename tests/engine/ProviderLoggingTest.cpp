#include "engine/ProviderLogging.h"

#include "platform/FileDescriptor.h"
#include "platform/Registry.h"
#include "settings/IniProtocol.h"
#include "streaming/Buffer.h"
#include "streaming/OvraHeaderLayout.h"
#include "support/Registry.h"
#include "tests/common/DescriptorCheck.h"
#include "tests/common/EventPump.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/RefusingPath.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/Waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <utility>

namespace {

using Corvane::Drc_ProviderSettings;
using Corvane::OvraBuffer;
using Corvane::PlotDescriptorInputs;
using Corvane::ProviderLogging;
using TestSupport::ScopedEnvironment;
using TestSupport::ScratchFolder;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The descriptor's path beside a data file.
std::string Tvx(const std::string& data)
{
    return std::filesystem::path(data).replace_extension(".tvx").string();
}

OvraBuffer Packet(std::uint32_t words, std::uint32_t tag)
{
    OvraBuffer packet(words);
    std::fill_n(packet.HeaderArray().Words(), packet.HeaderSizeInWords(), 0u);
    packet.HeaderArray().Words()[0] = Corvane::OvraHeaderLayout::Id.Put(tag);
    for (std::uint32_t i = 0; i < words; ++i)
        packet.Words()[i] = i;
    return packet;
}

// Descriptors this process holds on files unlinked from `path`.
int HeldDeleted(const std::string& path)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == path + " (deleted)")
            ++count;
    }
    return count;
}

class Logging : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", scratch / "run"};
    Drc_ProviderSettings settings{scratch / "Settings.ini"};
    std::vector<std::string> posted;
    ProviderLogging logging{0, [this](const std::string& text) { posted.push_back(text); }};

    Logging()
    {
        Platform::Registry::SetMachineFolder(scratch / "machine");
        ::mkdir((scratch / "run").c_str(), 0700);
        settings.DestinationDirectory = scratch.Path();
        settings.PlotEnable = false;
        settings.LoggerWriteCoalesce = false;
    }
    ~Logging() override { Platform::Registry::SetMachineFolder(""); }

    std::string DataPath() const { return scratch / "Data0.bin"; }
    std::string Descriptor() const { return ReadFile(scratch / "Data0.tvx"); }
    // The stop finishes once the writer thread has closed the files: the GUI thread's events
    // run meanwhile.
    void StopAndFinish(const PlotDescriptorInputs& inputs = {})
    {
        bool done = false;
        logging.Stop(inputs, [&] { done = true; });
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return done; }));
    }
};

TEST(ProviderLoggingNames, DataFileNamesAndDateText)
{
    ScratchFolder scratch;
    Drc_ProviderSettings settings(scratch / "Settings.ini");
    // The folder in native form, whatever its separators.
    EXPECT_EQ(ProviderLogging::DataFileName(settings, 0, 0), "./Data0.bin");
    settings.DestinationDirectory = "";
    EXPECT_EQ(ProviderLogging::DataFileName(settings, 3, 0), "Data3.bin");
    settings.DestinationDirectory = "/data/";
    EXPECT_EQ(ProviderLogging::DataFileName(settings, 3, 0), "/data/Data3.bin");
    settings.DestinationDirectory = "/data";
    settings.EnableDateTimeLogging = true;
    ScopedEnvironment zone("TZ", "UTC");
    ::tzset();
    EXPECT_EQ(ProviderLogging::DataFileName(settings, 1, 1700000000),
              "/data/Data1_2023-11-14@22.13.20.bin");
}

// The largest power of two a packet holds: a DDC packet's 4104 words (4096 samples), or a framed
// stream's 16416, take the power of two below them; a packet below 128 points takes the least.
TEST(ProviderLoggingNames, FftPointsFromThePacketSize)
{
    const std::pair<int, int> cases[] = {{0x60000, 9}, {65536, 9}, {4096, 5}, {1024, 3}, {4104, 5},
                                         {16416, 7},   {8191, 5},  {128, 0},  {100, 0},  {0, 0}};
    for (const auto& [size, points] : cases)
        EXPECT_EQ(ProviderLogging::FftPoints(size), points) << size;
}

TEST_F(Logging, RunWritesPacketsVerbatimAndADescriptorWithAFiniteRate)
{
    settings.EnableFFTLogging = true;
    logging.Open();
    logging.StartStream(settings, 0);
    EXPECT_TRUE(logging.WriteData(Packet(16, 0x10)));
    EXPECT_TRUE(logging.WriteData(Packet(16, 0x10)));
    EXPECT_TRUE(logging.WriteSpectrum(Packet(8, 0x40)));
    PlotDescriptorInputs inputs;
    inputs.ClockRate = 1.8e9;
    inputs.DecimationFactor = 0.0f; // no DDC channel enabled
    inputs.PacketPayloadWords = 16;
    inputs.SourceName = "Adc[0]";
    StopAndFinish(inputs);

    EXPECT_TRUE(posted.empty()) << posted.front();
    EXPECT_EQ(std::filesystem::file_size(DataPath()), 2 * 20 * 4u);
    EXPECT_EQ(logging.DataWriter().BytesWritten(), 2 * 20 * 4u);
    EXPECT_EQ(std::filesystem::file_size(scratch / "share/lumo/FFTData0.bin"), 12 * 4u);
    const std::string descriptor = Descriptor();
    EXPECT_NE(descriptor.find("Sample Rate=1.8e+06"), std::string::npos) << descriptor;
    EXPECT_EQ(descriptor.find("inf"), std::string::npos) << descriptor;
    EXPECT_NE(descriptor.find("Seam Size=64"), std::string::npos) << descriptor;
    EXPECT_NE(descriptor.find("Server Slot Name=Stream0"), std::string::npos) << descriptor;
    EXPECT_NE(descriptor.find("Adc[0]"), std::string::npos) << descriptor;
}

// The descriptor says what the data file holds: without a DDC channel the enabled inputs'
// samples, each input a device; with DDC channels their streams' values; the bits and limits
// of the samples its words carry, the bits such that a reader takes each value in its slot (an
// 8-bit ADC's samples in 16-bit halves as 16); the rate in every digit it has.
TEST_F(Logging, DescriptorDescribesTheDataInItsFile)
{
    using Corvane::SampleFormat;
    struct Case
    {
        const char* name;
        int channels; // the values of a sample time of the DDC streams, and their devices
        int devices;
        unsigned inputs;
        bool configBit7;
        double clockHz;
        float decimation;
        SampleFormat format;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"raw, two inputs",
         0,
         0,
         2,
         false,
         1.8e9,
         0.0f,
         SampleFormat::Raw(12, 2),
         {"Number of Channels=2", "Number of Devices=2", "Significant Bits=12",
          "Sample Rate=1.8e+06", "Lower Limit=-2048", "Upper Limit=2048"}},
        // Bit 7 of the DDC configuration says nothing about raw samples.
        {"raw, one input, bit 7",
         0,
         0,
         1,
         true,
         1.7e9,
         0.0f,
         SampleFormat::Raw(8, 2),
         {"Number of Channels=1", "Number of Devices=1", "Significant Bits=16",
          "Sample Rate=1.7e+06", "Lower Limit=-128", "Upper Limit=128"}},
        // Four channels of one core, each its I and Q.
        {"one DDC core",
         8,
         1,
         2,
         false,
         1.7e9,
         128.0f,
         SampleFormat::Ddc(16, true),
         {"Number of Channels=8", "Number of Devices=1", "Significant Bits=16",
          "Sample Rate=13281.25", "Lower Limit=-32768", "Upper Limit=32768"}},
        {"two DDC cores, bit 7",
         16,
         2,
         2,
         true,
         1.8e9,
         7.0f,
         SampleFormat::Ddc(8, true),
         {"Number of Channels=16", "Number of Devices=1", "Significant Bits=8",
          "Sample Rate=257142.86", "Lower Limit=-128", "Upper Limit=128"}},
        {"one DDC core bypassed",
         1,
         1,
         2,
         false,
         1.8e9,
         1.0f,
         SampleFormat::Bypassed(12),
         {"Number of Channels=1", "Number of Devices=1", "Significant Bits=12",
          "Sample Rate=1.8e+06", "Lower Limit=-2048", "Upper Limit=2048"}},
        {"one DDC core, 24-bit real samples",
         4,
         1,
         2,
         false,
         1.8e9,
         8.0f,
         SampleFormat::Ddc(24, false),
         {"Number of Channels=4", "Number of Devices=1", "Significant Bits=24",
          "Sample Rate=225000", "Lower Limit=-8388608", "Upper Limit=8388608"}},
        {"one DDC core, 32-bit I/Q",
         8,
         1,
         2,
         false,
         1.8e9,
         8.0f,
         SampleFormat::Ddc(32, true),
         {"Number of Channels=8", "Number of Devices=1", "Significant Bits=32",
          "Sample Rate=225000", "Lower Limit=-2147483648", "Upper Limit=2147483647"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logging.Open();
        logging.StartStream(settings, 0);
        ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
        PlotDescriptorInputs inputs;
        inputs.ChannelCount = c.channels;
        inputs.DeviceCount = c.devices;
        inputs.EnabledInputs = c.inputs;
        inputs.DdcConfigBit7 = c.configBit7;
        inputs.ClockRate = c.clockHz;
        inputs.DecimationFactor = c.decimation;
        inputs.Format = c.format;
        StopAndFinish(inputs);
        const std::string descriptor = Descriptor();
        for (const std::string& line : c.lines)
            EXPECT_NE(descriptor.find("\n" + line + "\n"), std::string::npos) << line << "\n"
                                                                              << descriptor;
    }
}

// The data folder cannot be made (a file holds its place): the spectrum file goes to the
// working folder, and the line says where.
TEST_F(Logging, SpectrumFileOutsideTheDataFolderIsReported)
{
    std::ofstream(scratch / "share") << "not a folder";
    logging.Open();
    const std::string where = (std::filesystem::current_path() / "FFTData0.bin").string();
    EXPECT_EQ(logging.SpectrumWriter().FileName(), where);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NE(posted[0].find(where), std::string::npos) << posted[0];
    EXPECT_NE(posted[0].find(scratch / "share/lumo"), std::string::npos) << posted[0];
}

// The writer thread writes the descriptor, with the settings the run started with, once it has
// closed the data file; the stop finishes on the GUI thread's events after that.
TEST_F(Logging, TheWriterWritesTheDescriptorBeforeTheStopFinishes)
{
    settings.PacketSize = 1024;
    logging.Open();
    logging.StartStream(settings, 0);
    ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
    bool done = false;
    logging.Stop({}, [&] { done = true; });
    settings.PacketSize = 4096;
    logging.Writer().Drain();
    EXPECT_FALSE(done);
    EXPECT_NE(Descriptor().find("Leap=1024"), std::string::npos) << Descriptor();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return done; }));
    EXPECT_TRUE(posted.empty()) << posted.front();
}

// A start while the writer still closes the last run's files is refused with a line and waits
// for nothing; the last run's file stays whole and its stop finishes once the writer goes on.
TEST_F(Logging, StartWhileTheLastRunIsClosedIsRefusedWithoutWaiting)
{
    logging.Open();
    logging.StartStream(settings, 0);
    ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
    std::promise<void> release;
    logging.Writer().After([held = release.get_future().share()] { held.wait(); });
    ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
    bool done = false;
    logging.Stop({}, [&] { done = true; });
    logging.StartStream(settings, 0);
    EXPECT_EQ(posted, std::vector<std::string>{
                          "Logging not started: the last run's files are still being written"});
    EXPECT_FALSE(logging.WriteData(Packet(16, 0x10)));
    EXPECT_TRUE(logging.Stopping());
    release.set_value();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return done; }));
    EXPECT_EQ(std::filesystem::file_size(DataPath()), 2 * 20 * 4u);
}

// A stop closes what its run's start opened, whatever the settings say by then: logging switched
// off during the run still closes the file and writes its descriptor, and the next run logs into
// a file of its own. Logging switched on during a run that opened nothing opens nothing.
TEST_F(Logging, AStopClosesWhatItsStartOpened)
{
    settings.OverwriteTvx = true;
    logging.Open();
    logging.StartStream(settings, 0);
    ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
    settings.LoggerEnable = false;
    settings.OverwriteTvx = false;
    std::ofstream(scratch / "Data0.tvx") << "old";
    PlotDescriptorInputs inputs;
    inputs.PacketPayloadWords = 16;
    StopAndFinish(inputs);
    EXPECT_NE(Descriptor().find("Leap=16"), std::string::npos) << Descriptor();
    EXPECT_EQ(std::filesystem::file_size(DataPath()), 20 * 4u);
    logging.StartStream(settings, 0);
    EXPECT_FALSE(logging.WriteData(Packet(8, 0x10)));
    settings.LoggerEnable = true;
    StopAndFinish();
    logging.StartStream(settings, 0);
    ASSERT_TRUE(logging.WriteData(Packet(8, 0x10)));
    StopAndFinish();
    EXPECT_EQ(std::filesystem::file_size(DataPath()), 12 * 4u);
    // Started with Overwrite tvx off, the last run keeps the first run's descriptor and says so.
    EXPECT_EQ(posted, std::vector<std::string>{"Plot descriptor kept (Overwrite tvx off): " +
                                               logging.Link().DescriptorPath() +
                                               " is an earlier run's and says Leap 16 (this "
                                               "run's file: 393216)"});
}

TEST_F(Logging, NothingOpensWithoutLoggingOrPlotting)
{
    settings.LoggerEnable = false;
    settings.EnableFFTLogging = true;
    logging.Open();
    logging.StartStream(settings, 0);
    EXPECT_FALSE(logging.WriteData(Packet(4, 0)));
    EXPECT_FALSE(logging.WriteSpectrum(Packet(4, 0x41)));
    bool done = false;
    logging.Stop({}, [&] { done = true; });
    EXPECT_TRUE(done); // nothing to wait for
    EXPECT_FALSE(std::filesystem::exists(DataPath()));
    EXPECT_FALSE(std::filesystem::exists(scratch / "Data0.tvx"));
}

// A start without Data Logging Enable after a logged run: the last run's data file and
// descriptor keep their bytes and times, Plot Enable on or off, and no viewer is handed a file.
// The spectrum file is opened only for spectra logged (FFT logging while logging or plotting);
// otherwise it stays as the last run left it too.
TEST_F(Logging, AStartWithoutLoggingLeavesTheLastRunsFilesAsTheyWere)
{
    struct Case
    {
        bool plot;
        bool fft;
    };
    const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    const std::string spectrum = scratch / "share/lumo/FFTData0.bin";
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plot ? "plot" : "no plot") + (c.fft ? ", FFT logging" : ""));
        settings.LoggerEnable = true;
        settings.PlotEnable = false;
        settings.EnableFFTLogging = true;
        logging.Open();
        logging.StartStream(settings, 0);
        ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
        ASSERT_TRUE(logging.WriteSpectrum(Packet(8, 0x40)));
        StopAndFinish();
        const std::string files[] = {DataPath(), scratch / "Data0.tvx", spectrum};
        std::vector<std::string> bytes;
        for (const std::string& file : files) {
            std::filesystem::last_write_time(file, old);
            bytes.push_back(ReadFile(file));
        }

        settings.LoggerEnable = false;
        settings.PlotEnable = c.plot;
        settings.EnableFFTLogging = c.fft;
        logging.StartStream(settings, 0);
        EXPECT_FALSE(logging.WriteData(Packet(16, 0x10)));
        const bool spectra = c.plot && c.fft;
        EXPECT_EQ(logging.WriteSpectrum(Packet(4, 0x40)), spectra);
        StopAndFinish();
        EXPECT_TRUE(posted.empty()) << posted.front();
        for (std::size_t i = 0; i < 3; ++i) {
            if (i == 2 && spectra) {
                EXPECT_EQ(std::filesystem::file_size(files[i]), 8 * 4u);
                continue;
            }
            EXPECT_TRUE(ReadFile(files[i]) == bytes[i]) << files[i];
            EXPECT_EQ(std::filesystem::last_write_time(files[i]), old) << files[i];
        }
    }
}

// Overwrite tvx off keeps a descriptor that is there; where none is, the run's is written.
TEST_F(Logging, ExistingDescriptorStaysWithoutOverwrite)
{
    settings.OverwriteTvx = false;
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "an earlier run's descriptor" : "no descriptor");
        std::filesystem::remove(scratch / "Data0.tvx");
        if (earlier)
            std::ofstream(scratch / "Data0.tvx") << "old";
        logging.Open();
        logging.StartStream(settings, 0);
        ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
        PlotDescriptorInputs inputs;
        inputs.PacketPayloadWords = 16;
        StopAndFinish(inputs);
        if (earlier) {
            EXPECT_EQ(Descriptor(), "old");
        } else {
            EXPECT_NE(Descriptor().find("\nLeap=16\n"), std::string::npos) << Descriptor();
        }
    }
}

// A start in a folder that refuses its removals says each one it could not make, with the path and
// the system's reason: the earlier data file, which the run writes over, and its descriptor, which
// stays, as the stop says again, and does not describe the file. Earlier data it can neither
// remove nor write over (a file the user cannot write, a link that would take the run's words
// into its target) keep their descriptor, and the run is not logged.
class LoggingInARefusingFolder : public Logging
{
protected:
    using Refusing = TestSupport::RefusingPath;
    enum class Earlier { DataAndDescriptor, Data, Descriptor, UnwritableData, Link, ImmutableData };
    void StartIn(Refusing::Kind kind);
};

void LoggingInARefusingFolder::StartIn(Refusing::Kind kind)
{
    namespace fs = std::filesystem;
    const std::string folder = scratch / "out";
    const std::string data = folder + "/Data0.bin";
    const std::string descriptor = folder + "/Data0.tvx";
    const std::string target = scratch / "target.bin";
    settings.DestinationDirectory = folder;
    std::vector<Earlier> cases = {Earlier::DataAndDescriptor, Earlier::Data, Earlier::Descriptor,
                                  Earlier::UnwritableData, Earlier::Link};
    // The data file alone refuses, in a folder that does not.
    if (kind == Refusing::Kind::Immutable)
        cases.push_back(Earlier::ImmutableData);
    PlotDescriptorInputs inputs;
    inputs.PacketPayloadWords = 16;
    for (const Earlier earlier : cases) {
        SCOPED_TRACE(static_cast<int>(earlier));
        posted.clear();
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(target) << "a user's";
        fs::permissions(target, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                    ~fs::perms::others_exec);
        if (earlier == Earlier::Link)
            fs::create_symlink(target, data);
        else if (earlier != Earlier::Descriptor)
            std::ofstream(data) << "earlier data";
        if (earlier != Earlier::Data)
            std::ofstream(descriptor) << "earlier";
        const bool unwritable =
            earlier == Earlier::UnwritableData || earlier == Earlier::ImmutableData;
        std::optional<Refusing> file;
        if (unwritable)
            file.emplace(data, kind);
        std::optional<Refusing> refusing;
        if (earlier != Earlier::ImmutableData)
            refusing.emplace(folder, kind);
        if ((file && !file->Refuses()) || (refusing && !refusing->Refuses()))
            GTEST_SKIP() << "the file system keeps no immutable flag here, or this is no root";
        {
            logging.Open();
            // The GUI thread and the writer meet a read-only folder as the user does.
            struct AsUser
            {
                ProviderLogging& logging;
                bool user;
                AsUser(ProviderLogging& with, bool readOnly) : logging(with), user(readOnly)
                {
                    if (!user)
                        return;
                    Refusing::Enter();
                    logging.Writer().After([] { Refusing::Enter(); });
                }
                ~AsUser()
                {
                    if (!user)
                        return;
                    logging.Writer().After([] { Refusing::Leave(); });
                    logging.Writer().Drain();
                    Refusing::Leave();
                }
            } user(logging, kind == Refusing::Kind::ReadOnly);
            logging.StartStream(settings, 0);
            const bool logged = earlier == Earlier::DataAndDescriptor || earlier == Earlier::Data;
            EXPECT_EQ(logging.WriteData(Packet(16, 0x10)), logged);
            StopAndFinish(inputs);
        }
        const std::string reason = Refusing::Reason(kind);
        const std::string writesOver = "Data file of the earlier run not removed: " + data + ": " +
                                       reason + "; this run writes over it";
        const std::string notWritten = "Plot descriptor not written: " + descriptor + ": " + reason;
        std::vector<std::string> lines;
        switch (earlier) {
        case Earlier::DataAndDescriptor:
            lines = {writesOver,
                     "Plot descriptor of the earlier run not removed: " + descriptor + ": " +
                         reason + "; it stays and does not describe this run's data file",
                     notWritten + "; " + descriptor +
                         " of an earlier run stays (it could not be removed) and does not "
                         "describe " +
                         data};
            break;
        case Earlier::Data:
            lines = {writesOver, notWritten};
            break;
        default:
            lines = {"LOGGING FAILED !!! " + data + ": " + reason};
            break;
        }
        EXPECT_EQ(posted, lines);
        if (earlier == Earlier::DataAndDescriptor || earlier == Earlier::Data) {
            EXPECT_EQ(fs::file_size(data), 20 * 4u);
        } else if (earlier == Earlier::Link) {
            EXPECT_TRUE(fs::is_symlink(data));
        } else if (unwritable) {
            EXPECT_EQ(TestSupport::FileText(data), "earlier data");
        }
        EXPECT_EQ(TestSupport::FileText(target), "a user's");
        // A descriptor the start could not remove, or one whose data stay, is as it was.
        EXPECT_EQ(fs::exists(descriptor), earlier != Earlier::Data);
        if (earlier != Earlier::Data) {
            EXPECT_EQ(TestSupport::FileText(descriptor), "earlier");
        }
    }
}

TEST_F(LoggingInARefusingFolder, ReadOnlyToTheUser)
{
    StartIn(Refusing::Kind::ReadOnly);
}

TEST_F(LoggingInARefusingFolder, Immutable)
{
    StartIn(Refusing::Kind::Immutable);
}

// With Overwrite tvx off an earlier run's descriptor stays, and the stop says so in one line
// with the keys the viewer reads the samples by where it says otherwise than this run's file:
// another rate and packet size name both, a file of another sample format (a bypassed run after
// a decimating one) its bits, a run alike names none.
TEST_F(Logging, AKeptDescriptorIsSaidWithWhatItSaysOtherwise)
{
    using Corvane::SampleFormat;
    struct Case
    {
        const char* name;
        float decimation;
        unsigned words;
        SampleFormat format;
        std::string differs;
    };
    const SampleFormat iq = SampleFormat::Ddc(16, true);
    const Case cases[] = {
        {"another rate and packet size", 256.0f, 16416, iq,
         " and says Sample Rate 28125 (this run's file: 7031.25), Leap 4104 (this run's file: "
         "16416)"},
        {"another sample format", 64.0f, 4104, SampleFormat::Bypassed(12),
         " and says Significant Bits 16 (this run's file: 12)"},
        {"alike", 64.0f, 4104, iq, ""},
    };
    const auto inputs = [](float decimation, unsigned words, SampleFormat format) {
        PlotDescriptorInputs values;
        values.ClockRate = 1.8e9;
        values.DecimationFactor = decimation;
        values.PacketPayloadWords = words;
        values.Format = format;
        return values;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.OverwriteTvx = true;
        logging.Open();
        logging.StartStream(settings, 0);
        ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
        StopAndFinish(inputs(64.0f, 4104, iq));
        const std::string earlier = Descriptor();
        ASSERT_NE(earlier.find("Leap=4104"), std::string::npos) << earlier;
        ASSERT_TRUE(posted.empty()) << posted.front();

        settings.OverwriteTvx = false;
        logging.StartStream(settings, 0);
        ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
        StopAndFinish(inputs(c.decimation, c.words, c.format));
        EXPECT_EQ(Descriptor(), earlier);
        EXPECT_EQ(posted, std::vector<std::string>{"Plot descriptor kept (Overwrite tvx off): " +
                                                   logging.Link().DescriptorPath() +
                                                   " is an earlier run's" + c.differs});
        posted.clear();
    }
}

// How a file of the run leaves its path during the run, as a user's shell would do it; a file
// shortened is written over in place (`echo text > file`), one cut is given a length there
// (`truncate -s`) by the caller.
enum class Gone { Removed, FolderRemoved, Replaced, Renamed, FolderRenamed, Shortened, Cut };

// Applies `how` to the file at `path`; `put` is what goes at the path afterwards, if anything
// (a file replaced always gets one). The new path of a renamed file.
std::string LeavePath(const std::string& path, Gone how, const char* put)
{
    namespace fs = std::filesystem;
    const fs::path file(path);
    const fs::path folder = file.parent_path();
    std::string now;
    switch (how) {
    case Gone::Removed:
    case Gone::Replaced:
        fs::remove(file);
        break;
    case Gone::FolderRemoved:
        fs::remove_all(folder);
        break;
    case Gone::Renamed:
        now = (folder / "moved.bin").string();
        fs::rename(file, now);
        break;
    case Gone::FolderRenamed:
        now = (fs::path(folder.string() + "-moved") / file.filename()).string();
        fs::rename(folder, folder.string() + "-moved");
        break;
    case Gone::Shortened:
    case Gone::Cut:
        break;
    }
    if (put != nullptr)
        std::ofstream(path) << put;
    return now.empty() ? now : fs::canonical(now).string();
}

// A descriptor describes its file or is not there. A data file gone from its path during the run
// (removed, replaced, cut short), found by a check or at the stop, gets no descriptor, is handed
// to no viewer and counts nothing, and the stop says so; the earlier run's descriptor went with
// the earlier data file at the start, unless Overwrite tvx off keeps it, as the line then says.
// A file renamed holds the run's packets: its descriptor goes beside it, naming it. What was put
// at the path stays as it was.
TEST_F(Logging, ADataFileGoneFromItsPathDuringTheRunGetsNoDescriptor)
{
    struct Case
    {
        bool checked; // a check found it gone, else the stop
        bool earlier; // an earlier run's descriptor is there
        bool overwrite;
        Gone how = Gone::Removed;
        const char* put = nullptr;
    };
    const std::string descriptor = scratch / "Data0.tvx";
    const Case cases[] = {
        {true, false, true},
        {false, false, true},
        {true, true, true},
        {false, true, false},
        {false, false, true, Gone::Replaced, "a text"},
        {true, true, true, Gone::Replaced, ""},
        {false, true, true, Gone::Shortened, "text"},
        {true, false, true, Gone::Shortened, "text"},
        {false, true, false, Gone::Shortened, ""},
        {false, true, true, Gone::Renamed},
        {true, false, true, Gone::Renamed, ""},
        {false, true, false, Gone::Renamed},
    };
    using File = ProviderLogging::LoggedFile;
    std::vector<std::pair<File, Corvane::LoggedKept>> failures;
    logging.SetFailureHandler(
        [&](File file, Corvane::LoggedKept kept) { failures.emplace_back(file, kept); });
    const std::string held = "1 whole packet, 80 bytes";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.checked ? "checked" : "at the stop") +
                     (c.earlier ? ", earlier descriptor" : "") +
                     (c.overwrite ? ", overwrite" : "") + ", gone " +
                     std::to_string(static_cast<int>(c.how)));
        posted.clear();
        failures.clear();
        std::filesystem::remove(descriptor);
        std::filesystem::remove(scratch / "moved.bin");
        std::filesystem::remove(scratch / "moved.tvx");
        if (c.earlier)
            std::ofstream(descriptor) << "earlier";
        settings.OverwriteTvx = c.overwrite;
        logging.Open();
        logging.StartStream(settings, 0);
        // The start makes the data file anew: the descriptor of the earlier one goes with it.
        EXPECT_EQ(std::filesystem::exists(descriptor), c.earlier && !c.overwrite);
        ASSERT_TRUE(logging.WriteData(Packet(16, 0x10), true, 5, 7));
        logging.Writer().Drain();
        const std::string now = LeavePath(DataPath(), c.how, c.put);
        std::vector<std::string> lines;
        if (c.checked) {
            logging.CheckFiles();
            ASSERT_TRUE(TestSupport::PumpUntil([&] { return !posted.empty(); }));
            posted.clear();
        } else if (c.how == Gone::Removed) {
            lines.push_back("Data file removed while logging: " + DataPath() +
                            ": No such file or directory; kept nothing of the run's " + held);
        } else if (c.how == Gone::Replaced) {
            lines.push_back("Data file replaced while logging: another file is at " + DataPath() +
                            "; kept nothing of the run's " + held);
        } else if (c.how == Gone::Shortened) {
            lines.push_back(
                "Data file made shorter while logging: " + DataPath() +
                (*c.put ? " no longer starts with the bytes the run wrote" : " is now 0 bytes") +
                "; kept nothing of the run's " + held);
        } else {
            lines.push_back("Data file renamed while logging: " + DataPath() + " is now " + now +
                            ", which holds " + held +
                            (c.put ? "; another file is at " + DataPath() : ""));
        }
        PlotDescriptorInputs inputs;
        inputs.PacketPayloadWords = 16;
        StopAndFinish(inputs);
        const std::string kept =
            c.earlier && !c.overwrite
                ? "; " + descriptor + " of an earlier run stays (Overwrite tvx off)"
                : "";
        if (c.how == Gone::Renamed) {
            lines.push_back("Plot descriptor written beside the data file " + DataPath() +
                            " renamed to " + now + ": " + scratch / "moved.tvx");
        } else {
            const std::string was = c.how == Gone::Removed    ? "removed"
                                    : c.how == Gone::Replaced ? "replaced"
                                                              : "made shorter";
            lines.push_back("Plot descriptor not written: the data file " + DataPath() + " was " +
                            was + kept);
        }
        EXPECT_EQ(posted, lines);
        // What the file holds where it is now, once: nothing unless renamed.
        const Corvane::LoggedKept counted =
            c.how == Gone::Renamed ? Corvane::LoggedKept{5, 7} : Corvane::LoggedKept{};
        EXPECT_EQ(failures,
                  (std::vector<std::pair<File, Corvane::LoggedKept>>{{File::Data, counted}}));
        // A descriptor the run does not write stays as it was.
        EXPECT_EQ(std::filesystem::exists(descriptor), c.earlier && !c.overwrite);
        if (c.earlier && !c.overwrite) {
            EXPECT_EQ(TestSupport::FileText(descriptor), "earlier");
        }
        if (c.put) {
            EXPECT_EQ(TestSupport::FileText(DataPath()), c.put);
        }
        EXPECT_EQ(std::filesystem::exists(scratch / "moved.tvx"), c.how == Gone::Renamed);
        if (!now.empty()) {
            EXPECT_EQ(std::filesystem::file_size(now), 80u);
            const std::string beside = TestSupport::FileText(scratch / "moved.tvx");
            EXPECT_NE(beside.find("File Name=" + now + "\n"), std::string::npos) << beside;
            EXPECT_NE(beside.find("\nLeap=16\n"), std::string::npos) << beside;
        }
    }
}

// A data file renamed during the run beside a file that has its descriptor's name: that file is
// not the run's and stays; the stop says the descriptor was not written.
TEST_F(Logging, ARenamedDataFileIsNotDescribedOverAnotherFile)
{
    logging.Open();
    logging.StartStream(settings, 0);
    ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
    logging.Writer().Drain();
    std::ofstream(scratch / "moved.tvx") << "a user's";
    const std::string now = LeavePath(DataPath(), Gone::Renamed, nullptr);
    posted.clear();
    StopAndFinish();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1], "Plot descriptor not written: the data file " + DataPath() +
                             " was renamed to " + now + ", beside which " + scratch / "moved.tvx" +
                             " is another file");
    EXPECT_EQ(TestSupport::FileText(scratch / "moved.tvx"), "a user's");
}

// A data file a check found renamed, and moved again before the stop, has its descriptor where it
// is at the close, naming it there: back at its path, or moved on. One removed since has none
// anywhere, as the stop says, and keeps nothing; a check after its removal frees its blocks.
TEST_F(Logging, ARenamedDataFileIsDescribedWhereItIsAtTheClose)
{
    namespace fs = std::filesystem;
    enum class Then { Back, MovedOn, Removed, RemovedBeforeACheck };
    using File = ProviderLogging::LoggedFile;
    std::vector<std::pair<File, Corvane::LoggedKept>> failures;
    logging.SetFailureHandler(
        [&](File file, Corvane::LoggedKept kept) { failures.emplace_back(file, kept); });
    const std::string folder = fs::canonical(scratch.Path()).string();
    const std::string moved = folder + "/moved.bin";
    const std::string on = folder + "/on/further.bin";
    fs::create_directories(scratch / "on");
    PlotDescriptorInputs inputs;
    inputs.PacketPayloadWords = 16;
    for (const Then then : {Then::Back, Then::MovedOn, Then::Removed, Then::RemovedBeforeACheck}) {
        SCOPED_TRACE(static_cast<int>(then));
        posted.clear();
        failures.clear();
        for (const std::string& file : {Tvx(DataPath()), Tvx(moved), Tvx(on), on})
            fs::remove(file);
        logging.Open();
        logging.StartStream(settings, 0);
        ASSERT_TRUE(logging.WriteData(Packet(16, 0x10), true, 5, 7));
        logging.Writer().Drain();
        fs::rename(DataPath(), moved);
        logging.CheckFiles();
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !posted.empty(); }));
        ASSERT_EQ(posted, std::vector<std::string>{"Data file renamed while logging, logging "
                                                   "stopped: " +
                                                   DataPath() + " is now " + moved +
                                                   ", which holds 1 whole packet, 80 bytes"});
        posted.clear();
        switch (then) {
        case Then::Back:
            fs::rename(moved, DataPath());
            break;
        case Then::MovedOn:
            fs::rename(moved, on);
            break;
        case Then::Removed:
            fs::remove(moved);
            break;
        case Then::RemovedBeforeACheck:
            fs::remove(moved);
            EXPECT_EQ(HeldDeleted(moved), 1);
            logging.CheckFiles();
            logging.Writer().Drain();
            EXPECT_EQ(HeldDeleted(moved), 0);
            break;
        }
        StopAndFinish(inputs);
        const Corvane::LoggedKept kept{5, 7};
        EXPECT_FALSE(fs::exists(Tvx(moved)));
        if (then == Then::Back) {
            EXPECT_EQ(posted, std::vector<std::string>{
                                  "Plot descriptor written beside the data file " + DataPath() +
                                  ", back at its path after it was renamed to " + moved + ": " +
                                  Tvx(DataPath())});
            EXPECT_NE(Descriptor().find("File Name=" + DataPath() + "\n"), std::string::npos)
                << Descriptor();
            EXPECT_EQ(failures,
                      (std::vector<std::pair<File, Corvane::LoggedKept>>{{File::Data, kept}}));
        } else if (then == Then::MovedOn) {
            EXPECT_EQ(posted,
                      std::vector<std::string>{"Plot descriptor written beside the data file " +
                                               DataPath() + " renamed to " + on + ": " + Tvx(on)});
            const std::string beside = TestSupport::FileText(Tvx(on));
            EXPECT_NE(beside.find("File Name=" + on + "\n"), std::string::npos) << beside;
            EXPECT_NE(beside.find("\nLeap=16\n"), std::string::npos) << beside;
            EXPECT_FALSE(fs::exists(Tvx(DataPath())));
        } else {
            EXPECT_EQ(posted, std::vector<std::string>{"Plot descriptor not written: the data "
                                                       "file " +
                                                       DataPath() + ", renamed to " + moved +
                                                       ", was removed"});
            EXPECT_FALSE(fs::exists(Tvx(DataPath())));
            // What it kept is gone with it.
            EXPECT_EQ(failures, (std::vector<std::pair<File, Corvane::LoggedKept>>{
                                    {File::Data, kept}, {File::Data, {}}}));
        }
        EXPECT_EQ(HeldDeleted(moved), 0);
    }
}

// A data file renamed to its own stem in its folder (Data0.bak, Data0, or through another path to
// the folder) would have its descriptor at the data file's own descriptor path, which a start that
// makes the data file anew removes as its own: it gets none, and the stop says why. The next run
// leaves the renamed file as it is and describes its own data file.
TEST_F(Logging, ADataFileRenamedToItsOwnStemGetsNoDescriptorAStartWouldTake)
{
    namespace fs = std::filesystem;
    struct Case
    {
        const char* name;
        bool checked; // a check found it renamed, else the stop
        bool alias;   // the run names its folder through a link
    };
    const Case cases[] = {
        {"Data0.bak", true, false}, {"Data0", false, false}, {"Data0.bak", false, true}};
    const std::string real = scratch / "real";
    fs::create_directories(real);
    fs::create_directory_symlink(real, scratch / "alias");
    const std::string canonical = fs::canonical(real).string();
    PlotDescriptorInputs inputs;
    inputs.PacketPayloadWords = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.checked ? ", checked" : "") +
                     (c.alias ? ", through a link" : ""));
        posted.clear();
        fs::remove(real + "/" + c.name);
        fs::remove(real + "/Data0.tvx");
        settings.DestinationDirectory = c.alias ? scratch / "alias" : real;
        logging.Open();
        logging.StartStream(settings, 0);
        const std::string data = logging.DataWriter().FileName();
        ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
        logging.Writer().Drain();
        const std::string now = canonical + "/" + c.name;
        fs::rename(data, now);
        if (c.checked) {
            logging.CheckFiles();
            ASSERT_TRUE(TestSupport::PumpUntil([&] { return !posted.empty(); }));
            posted.clear();
        }
        StopAndFinish(inputs);
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.back(), "Plot descriptor not written: the data file " + data +
                                     " was renamed to " + now + ", whose descriptor would be " +
                                     canonical +
                                     "/Data0.tvx, which is the data file's own and "
                                     "goes when a start makes it anew");
        EXPECT_FALSE(fs::exists(real + "/Data0.tvx"));

        posted.clear();
        logging.StartStream(settings, 0);
        ASSERT_TRUE(logging.WriteData(Packet(4, 0x10)));
        StopAndFinish(inputs);
        EXPECT_TRUE(posted.empty()) << ::testing::PrintToString(posted);
        EXPECT_EQ(fs::file_size(now), 80u);
        const std::string own = TestSupport::FileText(real + "/Data0.tvx");
        EXPECT_NE(own.find("File Name=" + data + "\n"), std::string::npos) << own;
    }
}

// A data file cut short under the writer is no longer the run's to shape: found at the stop, it
// takes neither the words still staged nor a cut, and holds what was put in it.
TEST_F(Logging, AFileCutShortTakesNoWordMore)
{
    settings.LoggerWriteCoalesce = true;
    logging.Open();
    logging.StartStream(settings, 0);
    // 280 KiB: a chunk of 256 KiB reaches the file, the rest stays staged.
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(logging.WriteData(Packet(1020, 0x10)));
    logging.Writer().Drain();
    const auto onFile = std::filesystem::file_size(DataPath());
    ASSERT_GT(onFile, 0u);
    ASSERT_LT(onFile, 70u * 4096);
    std::ofstream(DataPath()) << "text";
    StopAndFinish();
    EXPECT_EQ(TestSupport::FileText(DataPath()), "text");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].rfind("Data file made shorter while logging: " + DataPath(), 0), 0u)
        << posted[0];
}

// A run whose data file kept no packet (a board on its external clock with no clock at its
// input sends none) leaves no descriptor of that empty file, and says so.
TEST_F(Logging, ADataFileThatKeptNothingGetsNoDescriptor)
{
    std::ofstream(scratch / "Data0.tvx") << "earlier";
    logging.Open();
    logging.StartStream(settings, 0);
    StopAndFinish();
    EXPECT_EQ(posted, std::vector<std::string>{"Plot descriptor not written: the data file " +
                                               DataPath() + " holds no data"});
    EXPECT_EQ(std::filesystem::file_size(DataPath()), 0u);
    EXPECT_FALSE(std::filesystem::exists(scratch / "Data0.tvx"));
}

// A run's files are named by the absolute folder they were opened in: the process's working
// folder changed during the run (the console's cd) is no move, even where the new folder holds
// a file of the same name, so logging goes on and the descriptor is written beside the file.
TEST_F(Logging, AChangeOfTheWorkingFolderIsNoMove)
{
    namespace fs = std::filesystem;
    const fs::path was = fs::current_path();
    struct Back
    {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{was};
    fs::create_directories(scratch / "run");
    fs::create_directories(scratch / "elsewhere");
    std::ofstream(scratch / "elsewhere/Data0.bin") << "an older file";
    settings.DestinationDirectory = ".\\";
    settings.EnableFFTLogging = true;
    fs::current_path(scratch / "run");
    logging.Open();
    logging.StartStream(settings, 0);
    const std::string path = fs::canonical(scratch / "run").string() + "/Data0.bin";
    EXPECT_EQ(logging.DataWriter().FileName(), path);
    ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
    ASSERT_TRUE(logging.WriteSpectrum(Packet(4, 0x40)));
    logging.Writer().Drain();
    fs::current_path(scratch / "elsewhere");
    logging.CheckFiles();
    ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
    PlotDescriptorInputs inputs;
    inputs.PacketPayloadWords = 16;
    StopAndFinish(inputs);
    EXPECT_TRUE(posted.empty()) << ::testing::PrintToString(posted);
    EXPECT_EQ(fs::file_size(path), 160u);
    EXPECT_NE(TestSupport::FileText(scratch / "run/Data0.tvx").find("File Name=" + path),
              std::string::npos);
    EXPECT_EQ(TestSupport::FileText(scratch / "elsewhere/Data0.bin"), "an older file");
    EXPECT_FALSE(fs::exists(scratch / "elsewhere/Data0.tvx"));
}

// Returns the process to its working folder.
struct WorkingFolderBack
{
    std::filesystem::path to = std::filesystem::current_path();
    ~WorkingFolderBack() { std::filesystem::current_path(to); }
};

// Data files in the working folder (a relative destination): a start whose working folder is
// another than the last run's (the console's cd) names the folder its files go to, once; a
// destination the user typed as a full path is not said.
TEST_F(Logging, AStartInAnotherWorkingFolderNamesIt)
{
    namespace fs = std::filesystem;
    WorkingFolderBack back;
    fs::create_directories(scratch / "a");
    fs::create_directories(scratch / "b");
    const std::string a = fs::canonical(scratch / "a").string();
    const std::string b = fs::canonical(scratch / "b").string();
    struct Run
    {
        std::string folder; // the working folder
        bool relative;      // the destination is ".\", else the scratch folder
        std::vector<std::string> lines;
    };
    const Run runs[] = {
        {a, true, {}},
        {b,
         true,
         {"Logging to the working folder " + b + " (the last run's files went to " + a + ")"}},
        {b, true, {}},
        {a, false, {}},
        {a,
         true,
         {"Logging to the working folder " + a + " (the last run's files went to " +
          fs::canonical(scratch.Path()).string() + ")"}},
    };
    logging.Open();
    for (const Run& run : runs) {
        SCOPED_TRACE(run.folder + (run.relative ? "" : ", a full destination"));
        posted.clear();
        fs::current_path(run.folder);
        settings.DestinationDirectory = run.relative ? ".\\" : scratch.Path();
        logging.StartStream(settings, 0);
        EXPECT_EQ(posted, run.lines);
        ASSERT_TRUE(logging.WriteData(Packet(4, 0x10)));
        posted.clear();
        StopAndFinish();
    }
}

// A run whose working folder has been removed names the file it could not create by the path it
// would have had there.
TEST_F(Logging, ARunInARemovedWorkingFolderNamesItsFileByItsFullPath)
{
    namespace fs = std::filesystem;
    WorkingFolderBack back;
    fs::create_directories(scratch / "gone");
    const std::string gone = fs::canonical(scratch / "gone").string();
    fs::current_path(gone);
    fs::remove(gone);
    settings.DestinationDirectory = ".\\";
    logging.Open();
    logging.StartStream(settings, 0);
    EXPECT_EQ(posted, std::vector<std::string>{"LOGGING FAILED !!! " + gone +
                                               "/Data0.bin: No such file or directory"});
    EXPECT_FALSE(logging.WriteData(Packet(4, 0x10)));
    StopAndFinish();
}

// A data file that cannot be created: the line names it and the system's reason, and the run
// goes on unlogged.
TEST_F(Logging, UnwritableDestinationIsReportedAndTheRunGoesOn)
{
    std::ofstream(scratch / "plain") << "a file";
    std::filesystem::create_directories(scratch / "taken/Data0.bin");
    const struct
    {
        std::string folder;
        const char* reason;
    } cases[] = {
        {scratch / "missing/folder", "No such file or directory"},
        {scratch / "plain", "Not a directory"},
        {scratch / "taken", "Is a directory"}, // a folder has the data file's name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        posted.clear();
        settings.DestinationDirectory = c.folder;
        logging.Open();
        logging.StartStream(settings, 0);
        EXPECT_EQ(posted, std::vector<std::string>{"LOGGING FAILED !!! " + c.folder +
                                                   "/Data0.bin: " + c.reason});
        EXPECT_FALSE(logging.WriteData(Packet(4, 0)));
        StopAndFinish();
        EXPECT_EQ(logging.DataWriter().BytesWritten(), 0u);
        // No descriptor of a file that is not there.
        EXPECT_FALSE(std::filesystem::exists(c.folder + "/Data0.tvx"));
    }
}

// The data folder goes while the data file is open: every write still succeeds, so the stop
// says that the file is gone, and that it has no descriptor.
TEST_F(Logging, RemovedDataFolderIsReportedAtTheStop)
{
    settings.EnableFFTLogging = true;
    settings.DestinationDirectory = scratch / "out";
    std::filesystem::create_directory(settings.DestinationDirectory);
    logging.Open();
    logging.StartStream(settings, 0);
    ASSERT_TRUE(logging.WriteData(Packet(4, 0x10)));
    ASSERT_TRUE(logging.WriteSpectrum(Packet(4, 0x40)));
    logging.Writer().Drain();
    std::filesystem::remove_all(settings.DestinationDirectory);
    ASSERT_TRUE(logging.WriteData(Packet(4, 0x10)));
    StopAndFinish();
    const std::string folder = settings.DestinationDirectory;
    EXPECT_EQ(posted, (std::vector<std::string>{"Data file removed while logging: " + folder +
                                                    "/Data0.bin: No such file or directory; kept "
                                                    "nothing of the run's 2 whole packets, 64 "
                                                    "bytes",
                                                "Plot descriptor not written: the data file " +
                                                    folder + "/Data0.bin was removed"}));
    EXPECT_FALSE(logging.SpectrumWriter().IsOpen());
}

// A file of the run that is no longer the file at its path, or not as the run wrote it: removed,
// or its folder; replaced by another file, empty or a text; either with another hard link holding
// it; renamed, or its folder, another file put at its path or not; written over in place, emptied,
// cut inside its second packet, made longer. The next check says what happened, where a renamed
// file is now and what it holds, and closes the file; the failure handler hears what it holds
// where it is now (a renamed or still linked file's packets, what is left of a cut one's start,
// else nothing), and the rest of the run goes nowhere. What was put at the path, or made of the
// file there, stays as it was. The stop then writes no descriptor at the path of a data file that
// left it or changed, and says so; a renamed one has its descriptor beside it.
TEST_F(Logging, AFileGoneFromItsPathIsReportedAtTheNextCheckAndLoggingStops)
{
    struct Case
    {
        const char* what;
        bool spectrum; // the spectrum file, else the data file
        Gone how;
        const char* put = nullptr;
        bool linked = false;    // another hard link holds the file
        std::uint64_t size = 0; // Gone::Cut: its length then
    };
    const Case cases[] = {
        {"data folder removed", false, Gone::FolderRemoved},
        {"data file removed", false, Gone::Removed},
        {"spectrum file removed", true, Gone::Removed},
        {"data file replaced by an empty one", false, Gone::Replaced, ""},
        {"data file replaced by a text", false, Gone::Replaced, "a text"},
        {"spectrum file replaced", true, Gone::Replaced, ""},
        {"data file renamed", false, Gone::Renamed},
        {"data file renamed, an empty one put at its path", false, Gone::Renamed, ""},
        {"data folder renamed", false, Gone::FolderRenamed},
        {"spectrum file renamed, a text put at its path", true, Gone::Renamed, "a text"},
        {"data file cut to a text", false, Gone::Shortened, "text"},
        {"data file emptied", false, Gone::Shortened, ""},
        {"spectrum file cut to a text", true, Gone::Shortened, "text"},
        {"data file removed, another link holding it", false, Gone::Removed, nullptr, true},
        {"data folder removed, another link holding its file", false, Gone::FolderRemoved, nullptr,
         true},
        {"spectrum file replaced, another link holding it", true, Gone::Replaced, "", true},
        {"data file cut inside its second packet", false, Gone::Cut, nullptr, false, 40},
        {"spectrum file cut inside its first packet", true, Gone::Cut, nullptr, false, 31},
        {"data file made longer", false, Gone::Cut, nullptr, false, 1000},
    };
    using File = ProviderLogging::LoggedFile;
    std::vector<std::pair<File, Corvane::LoggedKept>> failures;
    logging.SetFailureHandler(
        [&](File file, Corvane::LoggedKept kept) { failures.emplace_back(file, kept); });
    settings.EnableFFTLogging = true;
    settings.DestinationDirectory = scratch / "out";
    // Each packet on the file as it comes, as the data file's.
    logging.SpectrumWriter().SetWriteCoalesce(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posted.clear();
        failures.clear();
        std::filesystem::remove_all(scratch / "out-moved");
        std::filesystem::remove_all(settings.DestinationDirectory);
        std::filesystem::create_directories(settings.DestinationDirectory);
        logging.Open();
        logging.StartStream(settings, 0);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(logging.WriteData(Packet(4, 0x10), true, 5, 7));
            ASSERT_TRUE(logging.WriteSpectrum(Packet(4, 0x40), 5));
        }
        logging.CheckFiles(); // nothing gone yet
        logging.Writer().Drain();
        Corvane::DataFileWriter& gone =
            c.spectrum ? logging.SpectrumWriter() : logging.DataWriter();
        const std::string path = gone.FileName();
        if (c.linked)
            std::filesystem::create_hard_link(path, scratch / "kept.bin");
        const std::string now = LeavePath(path, c.how, c.put);
        if (c.how == Gone::Cut)
            std::filesystem::resize_file(path, c.size);
        logging.CheckFiles();
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !posted.empty(); }));
        const std::string what = c.spectrum ? "Spectrum" : "Data";
        const std::string held = "2 whole packets, 64 bytes";
        const std::string lost = c.linked ? "; another link still holds the file, with " + held
                                          : "; kept nothing of the run's " + held;
        // What a file cut or made longer keeps: its packets ending within what is left.
        const int keptPackets = c.how == Gone::Cut ? std::min<int>(2, c.size / 32) : 0;
        std::string line;
        switch (c.how) {
        case Gone::Removed:
        case Gone::FolderRemoved:
            line = what + " file removed while logging, logging stopped: " + path +
                   ": No such file or directory" + lost;
            break;
        case Gone::Replaced:
            line = what + " file replaced while logging, logging stopped: another file is at " +
                   path + lost;
            break;
        case Gone::Shortened:
            line = what + " file made shorter while logging, logging stopped: " + path +
                   (*c.put ? " no longer starts with the bytes the run wrote" : " is now 0 bytes") +
                   "; kept nothing of the run's " + held;
            break;
        case Gone::Cut:
            line = what + (c.size > 64 ? " file made longer" : " file made shorter") +
                   " while logging, logging stopped: " + path + " is now " +
                   std::to_string(c.size) + " bytes" +
                   (c.size > 64
                        ? ", the run's followed by bytes it did not write; kept the run's " + held
                    : keptPackets == 1 ? "; kept 1 whole packet, 32 bytes of the run's " + held
                                       : "; kept nothing of the run's " + held);
            break;
        case Gone::Renamed:
        case Gone::FolderRenamed:
            line = what + " file renamed while logging, logging stopped: " + path + " is now " +
                   now + ", which holds " + held +
                   (c.put != nullptr ? "; another file is at " + path : "");
            break;
        }
        EXPECT_EQ(posted, std::vector<std::string>{line});
        const bool renamed = c.how == Gone::Renamed || c.how == Gone::FolderRenamed;
        // Packets of 5 samples or bins, and 7 ns (spectra: none).
        const auto counts = [&](int packets) {
            return Corvane::LoggedKept{5u * packets, c.spectrum ? 0u : 7u * packets};
        };
        const Corvane::LoggedKept kept = renamed || c.linked  ? counts(2)
                                         : c.how == Gone::Cut ? counts(keptPackets)
                                                              : Corvane::LoggedKept{};
        EXPECT_EQ(failures, (std::vector<std::pair<File, Corvane::LoggedKept>>{
                                {c.spectrum ? File::Spectrum : File::Data, kept}}));
        EXPECT_FALSE(gone.IsOpen());
        // The writer's own count: all it wrote, but of a changed file what is left.
        const bool changed = c.how == Gone::Cut || c.how == Gone::Shortened;
        const std::uint64_t keptBytes = changed ? kept.count / 5 * 32 : 64;
        EXPECT_EQ(gone.BytesWritten(), keptBytes);
        (void)logging.WriteData(Packet(4, 0x10));
        (void)logging.WriteSpectrum(Packet(4, 0x40));
        logging.Writer().Drain();
        EXPECT_EQ(gone.BytesWritten(), keptBytes);
        posted.clear();
        StopAndFinish();
        // The run's packets are whole where a renamed file went; the path keeps what was put.
        if (!now.empty()) {
            EXPECT_EQ(std::filesystem::file_size(now), 64u);
        }
        if (c.put != nullptr) {
            EXPECT_EQ(TestSupport::FileText(path), c.put);
        } else if (c.how == Gone::Cut) {
            // A cut file takes no word more, nor a cut: it stays as it was made.
            EXPECT_EQ(std::filesystem::file_size(path), c.size);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        // Another link holds the run's packets whole.
        if (c.linked) {
            EXPECT_EQ(std::filesystem::file_size(scratch / "kept.bin"), 64u);
            std::filesystem::remove(scratch / "kept.bin");
        }
        const std::string descriptor = Tvx(logging.DataWriter().FileName());
        EXPECT_EQ(std::filesystem::exists(descriptor), c.spectrum);
        if (renamed && !c.spectrum) {
            const std::string beside = Tvx(now);
            EXPECT_EQ(posted,
                      std::vector<std::string>{"Plot descriptor written beside the data "
                                               "file " +
                                               path + " renamed to " + now + ": " + beside});
            EXPECT_TRUE(std::filesystem::exists(beside));
        } else if (!c.spectrum) {
            const std::string was = c.how == Gone::Replaced    ? "replaced"
                                    : c.how == Gone::Shortened ? "made shorter"
                                    : c.how == Gone::Cut
                                        ? (c.size > 64 ? "made longer" : "made shorter")
                                        : "removed";
            EXPECT_EQ(posted, std::vector<std::string>{
                                  "Plot descriptor not written: the data file " + path + " was " +
                                  was + (c.linked ? "; another link still holds it" : "")});
        } else {
            EXPECT_TRUE(posted.empty()) << ::testing::PrintToString(posted);
        }
    }
}

// A file cut, emptied, written over or made longer between two of the writer's writes, as a
// user's `truncate -s`, `: >`, `echo text >` would: the writer finds it before its next write
// lands, so the file stays as the user left it through the rest of the run and the stop. One line
// says what is left and what the file kept of the run: the whole packets still at its start (2
// of 4 where it was cut inside the third), which the failure handler hears too; the data file
// gets no descriptor. A hole punched keeps the size: the next check finds it.
TEST_F(Logging, AFileChangedBetweenTwoWritesStaysAsTheUserLeftIt)
{
    constexpr std::uint64_t P = 4112; // 1024 words and the header's 4
    struct Case
    {
        const char* what;
        bool spectrum;
        bool coalesce;
        std::function<void(const std::string& path)> change;
        // The line's words after the path, and the packets kept of those written.
        std::string said;
        int kept;
        int written = 4;
        bool checked = false; // found by a check, not by the next write
    };
    const auto cut = [](std::uint64_t length) {
        return [length](const std::string& path) { std::filesystem::resize_file(path, length); };
    };
    const auto size = [](std::uint64_t bytes) {
        return " is now " + std::to_string(bytes) + " bytes";
    };
    const Case cases[] = {
        {"data file cut to 2 of 4 packets", false, false, cut(2 * P), size(2 * P), 2},
        {"data file cut inside its third packet", false, false, cut(2 * P + P / 2),
         size(2 * P + P / 2), 2},
        {"data file cut to 64 bytes", false, false, cut(64), size(64), 0},
        {"data file cut one byte short", false, false, cut(4 * P - 1), size(4 * P - 1), 3},
        {"data file emptied (: >)", false, false,
         [](const std::string& path) { std::ofstream{path}; }, size(0), 0},
        {"data file truncated to 0", false, false, cut(0), size(0), 0},
        {"data file written over (echo text >)", false, false,
         [](const std::string& path) { std::ofstream(path) << "text\n"; },
         " no longer starts with the bytes the run wrote", 0},
        {"spectrum file cut inside its third packet", true, false, cut(2 * P + P / 2),
         size(2 * P + P / 2), 2},
        {"coalesced spectrum file emptied", true, true, cut(0), size(0), 0, 64},
        // 64 packets staged: one chunk (63 whole packets) on the file, the rest waiting.
        {"coalesced data file cut inside its eleventh packet", false, true, cut(10 * P + 5),
         size(10 * P + 5), 10, 64},
        {"data file made longer", false, false, cut(1'000'000),
         size(1'000'000) + ", the run's followed by bytes it did not write", 4},
        {"data file with a hole punched", false, false,
         [](const std::string& path) {
             const Platform::FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
             ASSERT_EQ(
                 ::fallocate(file.Get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 8192, 4096),
                 0);
         },
         " has a hole from byte 8192, where the run wrote", 1, 4, true},
    };
    using File = ProviderLogging::LoggedFile;
    std::vector<std::pair<File, Corvane::LoggedKept>> failures;
    logging.SetFailureHandler(
        [&](File file, Corvane::LoggedKept kept) { failures.emplace_back(file, kept); });
    settings.EnableFFTLogging = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posted.clear();
        failures.clear();
        settings.LoggerWriteCoalesce = c.coalesce;
        logging.SpectrumWriter().SetWriteCoalesce(c.coalesce);
        logging.Open();
        logging.StartStream(settings, 0);
        const auto write = [&](int packets) {
            for (int i = 0; i < packets; ++i) {
                ASSERT_TRUE(logging.WriteData(Packet(1024, 0x10), true, 5, 7));
                ASSERT_TRUE(logging.WriteSpectrum(Packet(1024, 0x40), 5));
            }
            logging.Writer().Drain();
        };
        write(c.written);
        Corvane::DataFileWriter& file =
            c.spectrum ? logging.SpectrumWriter() : logging.DataWriter();
        const std::string path = file.FileName();
        const std::uint64_t wrote = file.BytesWritten();
        const int whole = static_cast<int>(file.WholePackets());
        c.change(path);
        const std::string left = ReadFile(path);
        if (c.checked)
            logging.CheckFiles();
        // Coalesced, until a chunk is due.
        write(c.coalesce ? 64 : 2);
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !posted.empty(); }));
        const std::string run =
            std::to_string(whole) + " whole packets, " + std::to_string(wrote) + " bytes";
        const std::string kept =
            c.kept == 0       ? "; kept nothing of the run's " + run
            : c.kept == whole ? "; kept the run's " + run
                              : "; kept " + std::to_string(c.kept) +
                                    (c.kept == 1 ? " whole packet, " : " whole packets, ") +
                                    std::to_string(c.kept * P) + " bytes of the run's " + run;
        const std::string verb = c.checked                                   ? "cut"
                                 : c.said.find(", the run's") != c.said.npos ? "made longer"
                                                                             : "made shorter";
        EXPECT_EQ(posted, std::vector<std::string>{
                              (c.spectrum ? "Spectrum" : "Data") + std::string(" file ") + verb +
                              " while logging, logging stopped: " + path + c.said + kept});
        const auto n = static_cast<std::uint64_t>(c.kept);
        EXPECT_EQ(failures, (std::vector<std::pair<File, Corvane::LoggedKept>>{
                                {c.spectrum ? File::Spectrum : File::Data,
                                 {5 * n, c.spectrum ? 0 : 7 * n}}}));
        posted.clear();
        StopAndFinish();
        EXPECT_TRUE(ReadFile(path) == left) << "not as the user left it";
        EXPECT_EQ(file.WholePackets(), n);
        if (!c.spectrum) {
            EXPECT_EQ(posted, std::vector<std::string>{"Plot descriptor not written: the data "
                                                       "file " +
                                                       path + " was " + verb});
            EXPECT_FALSE(std::filesystem::exists(Tvx(path)));
        } else {
            EXPECT_TRUE(posted.empty()) << ::testing::PrintToString(posted);
        }
    }
}

// The data and spectrum files removed at their paths while another hard link holds each (`ln
// Data0.bin keep.bin && rm Data0.bin`), found by a check or as the stop closes them: the files
// are still open and whole, so the lines say another link holds them, with what they hold, and
// the failure handler hears all of it: the words still staged go in as the files close, which
// end on whole frames. No descriptor goes to the path, which names no file; the next start finds
// nothing there of the run's to remove, says nothing, and leaves the linked files as they were.
TEST_F(Logging, AFileRemovedWhileAnotherLinkHoldsItCountsWhatThatLinkHolds)
{
    using File = ProviderLogging::LoggedFile;
    std::vector<std::pair<File, Corvane::LoggedKept>> failures;
    logging.SetFailureHandler(
        [&](File file, Corvane::LoggedKept kept) { failures.emplace_back(file, kept); });
    settings.EnableFFTLogging = true;
    settings.LoggerWriteCoalesce = true;
    const std::string keepData = scratch / "keep.bin";
    const std::string keepSpectra = scratch / "keep-fft.bin";
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "found by a check" : "found at the stop");
        posted.clear();
        failures.clear();
        std::filesystem::remove(keepData);
        std::filesystem::remove(keepSpectra);
        logging.Open();
        logging.StartStream(settings, 0);
        // Staged, short of a chunk; the last packet of the data ends no frame.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(logging.WriteData(Packet(1024, 0x10), i < 2, 5, 7));
            ASSERT_TRUE(logging.WriteSpectrum(Packet(1024, 0x40), 5));
        }
        logging.Writer().Drain();
        const std::string spectra = logging.SpectrumWriter().FileName();
        std::filesystem::create_hard_link(DataPath(), keepData);
        std::filesystem::create_hard_link(spectra, keepSpectra);
        std::filesystem::remove(DataPath());
        std::filesystem::remove(spectra);
        const std::string logged = checked ? ", logging stopped: " : ": ";
        std::vector<std::string> lines = {
            "Data file removed while logging" + logged + DataPath() +
                ": No such file or directory; another link still holds the file, with 2 whole "
                "packets, 8224 bytes",
            "Spectrum file removed while logging" + logged + spectra +
                ": No such file or directory; another link still holds the file, with 3 whole "
                "packets, 12336 bytes"};
        if (checked) {
            logging.CheckFiles();
            ASSERT_TRUE(TestSupport::PumpUntil([&] { return posted.size() == 2; }));
            EXPECT_EQ(posted, lines);
            posted.clear();
            lines.clear();
        }
        lines.insert(lines.begin() + (checked ? 0 : 1),
                     "Plot descriptor not written: the data file " + DataPath() +
                         " was removed; another link still holds it");
        StopAndFinish();
        EXPECT_EQ(posted, lines);
        EXPECT_EQ(failures, (std::vector<std::pair<File, Corvane::LoggedKept>>{
                                {File::Data, {10, 14}}, {File::Spectrum, {15, 0}}}));
        EXPECT_EQ(std::filesystem::file_size(keepData), 2 * 4112u);
        EXPECT_EQ(std::filesystem::file_size(keepSpectra), 3 * 4112u);
        EXPECT_FALSE(std::filesystem::exists(Tvx(DataPath())));
        const std::string data = ReadFile(keepData);
        const std::string spectrum = ReadFile(keepSpectra);
        posted.clear();
        logging.Open();
        logging.StartStream(settings, 0);
        EXPECT_TRUE(posted.empty()) << ::testing::PrintToString(posted);
        StopAndFinish();
        EXPECT_TRUE(ReadFile(keepData) == data);
        EXPECT_TRUE(ReadFile(keepSpectra) == spectrum);
    }
}

// The disk fills during a run, for either file, while packets are written or as the stop
// flushes the last chunk: the file ends on its last whole packet and one line says so, with what
// the file kept; the rest of the run is dropped quietly and the stop adds nothing. The failure
// handler hears once, with the line, what the packets the file holds were queued with (packet
// i with i + 1).
TEST_F(Logging, FullDiskLeavesWholePacketsAndOneLineWithWhatWasKept)
{
    struct Case
    {
        const char* name;
        bool spectrum;
        bool coalesce;
        int packets; // of 1 KiB with the header
        std::uint64_t room;
        int kept;
        bool atStop;
    };
    const Case cases[] = {
        {"data, packet by packet", false, false, 600, 10000, 9, false},
        // Coalescing writes 256 KiB at a time: the second chunk fails.
        {"data, coalescing", false, true, 600, 300000, 292, false},
        {"spectrum", true, true, 600, 300000, 292, false},
        {"data, the last chunk at the stop", false, true, 100, 50000, 48, true},
        {"spectrum, the last chunk at the stop", true, true, 100, 50000, 48, true},
    };
    using File = ProviderLogging::LoggedFile;
    std::vector<std::pair<File, std::uint64_t>> failures;
    logging.SetFailureHandler([&](File file, Corvane::LoggedKept kept) {
        failures.emplace_back(file, kept.count);
        posted.push_back("failure handled");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        failures.clear();
        settings.LoggerWriteCoalesce = c.coalesce;
        settings.EnableFFTLogging = c.spectrum;
        logging.Open();
        logging.StartStream(settings, 0);
        const std::uint32_t tag = c.spectrum ? 0x40 : 0x10;
        Corvane::DataFileWriter& file =
            c.spectrum ? logging.SpectrumWriter() : logging.DataWriter();
        {
            const TestSupport::FileSizeLimit limit(c.room);
            for (int i = 0; i < c.packets; ++i)
                ASSERT_TRUE(c.spectrum ? logging.WriteSpectrum(Packet(252, tag), i + 1u)
                                       : logging.WriteData(Packet(252, tag), true, i + 1u));
            logging.Writer().Drain();
            if (c.atStop)
                StopAndFinish();
        }
        if (!c.atStop)
            StopAndFinish();
        const std::uint64_t kept = c.kept * 1024u;
        const std::string what = c.spectrum ? "Spectrum" : "Data";
        std::vector<std::string> lines{what +
                                           (c.atStop ? " file not completely written: "
                                                     : " file write failed, logging stopped: ") +
                                           file.FileName() + ": File too large; kept " +
                                           std::to_string(c.kept) + " whole packets, " +
                                           std::to_string(kept) + " bytes",
                                       "failure handled"};
        // The data file of a run that sent spectra alone holds nothing to describe; the stop
        // says so as it closes it, before the spectrum file.
        if (c.spectrum)
            lines.insert(c.atStop ? lines.begin() : lines.end(),
                         "Plot descriptor not written: the data file " + DataPath() +
                             " holds no data");
        EXPECT_EQ(posted, lines);
        EXPECT_EQ(failures,
                  (std::vector<std::pair<File, std::uint64_t>>{
                      {c.spectrum ? File::Spectrum : File::Data, c.kept * (c.kept + 1u) / 2}}));
        OvraBuffer packet = Packet(252, tag);
        const std::string one(reinterpret_cast<const char*>(packet.HeaderArray().Words()), 16);
        const std::string body(reinterpret_cast<const char*>(packet.Words()), 252 * 4);
        std::string whole;
        for (int i = 0; i < c.kept; ++i)
            whole += one + body;
        EXPECT_TRUE(ReadFile(file.FileName()) == whole) << "not the whole packets written";
        EXPECT_EQ(file.BytesWritten(), kept);
        EXPECT_FALSE(file.IsOpen());
    }
}

// The disk fills before the descriptor is written: one line names it with the system's reason.
TEST_F(Logging, DescriptorOnAFullDiskIsOneLineWithTheReason)
{
    std::vector<std::string> settingsLines;
    const Corvane::SettingsMessageRoute route(
        [&](const std::string& text) { settingsLines.push_back(text); });
    logging.Open();
    logging.StartStream(settings, 0);
    ASSERT_TRUE(logging.WriteData(Packet(16, 0x10)));
    logging.Writer().Drain();
    {
        const TestSupport::FileSizeLimit limit(64); // the descriptor is longer
        StopAndFinish();
    }
    const std::string descriptor = logging.Link().DescriptorPath();
    EXPECT_EQ(posted, std::vector<std::string>{"Plot descriptor not written: " + descriptor +
                                               ": File too large"});
    EXPECT_TRUE(settingsLines.empty()) << ::testing::PrintToString(settingsLines);
    EXPECT_FALSE(std::filesystem::exists(descriptor));
    EXPECT_EQ(std::filesystem::file_size(DataPath()), 80u);
}

// Packets for either file wait in one queue: a writer held up holds them all, in order, and
// says once that it cannot keep up; once it goes on, the room handler runs and nothing is lost.
TEST_F(Logging, HeldUpWriterKeepsEveryPacketInOrder)
{
    settings.EnableFFTLogging = true;
    int rooms = 0;
    logging.SetRoomHandler([&] { ++rooms; });
    logging.Open();
    logging.StartStream(settings, 0);
    logging.Writer().SetLimit(8 * 1024);
    std::promise<void> release;
    logging.Writer().After([held = release.get_future().share()] { held.wait(); });
    std::vector<std::uint32_t> data;
    std::vector<std::uint32_t> spectra;
    std::uint32_t number = 0;
    while (logging.HasRoom()) {
        auto packet = Packet(252, number % 3 == 0 ? 0x40 : 0x10);
        packet.Words()[0] = number;
        (number % 3 == 0 ? spectra : data).push_back(number);
        ASSERT_TRUE(number % 3 == 0 ? logging.WriteSpectrum(std::move(packet))
                                    : logging.WriteData(std::move(packet)));
        ++number;
    }
    EXPECT_EQ(number, 8u); // 1 KiB each
    EXPECT_FALSE(logging.HasRoom());
    EXPECT_EQ(posted, std::vector<std::string>{
                          "Logging cannot keep up with the board: the stream waits for the disk"});
    release.set_value();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return rooms == 1; }));
    EXPECT_TRUE(logging.HasRoom());
    StopAndFinish();
    EXPECT_EQ(posted.size(), 1u);

    for (const auto& [path, numbers] :
         {std::pair{DataPath(), data}, std::pair{scratch / "share/lumo/FFTData0.bin", spectra}}) {
        const std::string bytes = ReadFile(path);
        ASSERT_EQ(bytes.size(), numbers.size() * 1024) << path;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            std::uint32_t first = 0;
            std::memcpy(&first, bytes.data() + i * 1024 + 16, 4); // after the 4-word header
            EXPECT_EQ(first, numbers[i]) << path << " " << i;
        }
    }
}

// The last run's files (both large) leave the GUI thread at once: their blocks are freed on the
// writer thread, the data file's from the start, the spectrum file's as the run's first spectrum
// has it created anew there. A link in the data file's place is replaced, its target kept.
TEST_F(Logging, LastRunsFilesAreFreedOnTheWriterThread)
{
    settings.EnableFFTLogging = true;
    const std::string spectrum = scratch / "share/lumo/FFTData0.bin";
    const std::string target = scratch / "target.bin";
    std::ofstream(target) << "kept";
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link);
        std::filesystem::remove(DataPath());
        if (link) {
            std::filesystem::create_symlink(target, DataPath());
        } else {
            std::ofstream(DataPath()) << "last run";
            std::filesystem::resize_file(DataPath(), 1u << 24);
        }
        std::filesystem::create_directories(scratch / "share/lumo");
        std::ofstream(spectrum) << "last run";
        std::filesystem::resize_file(spectrum, 1u << 24);
        logging.Open();
        std::promise<void> release;
        logging.Writer().After([held = release.get_future().share()] { held.wait(); });
        logging.StartStream(settings, 0);
        EXPECT_EQ(HeldDeleted(DataPath()), link ? 0 : 1);
        EXPECT_NE(ReadFile(DataPath()).substr(0, 8), "last run");
        EXPECT_TRUE(logging.WriteData(Packet(16, 0x10)));
        EXPECT_TRUE(logging.WriteSpectrum(Packet(8, 0x40)));
        // The writer, held, has not come to the spectrum file yet.
        EXPECT_EQ(std::filesystem::file_size(spectrum), 1u << 24);
        EXPECT_EQ(ReadFile(spectrum).substr(0, 8), "last run");
        release.set_value();
        StopAndFinish();
        EXPECT_TRUE(posted.empty()) << posted.front();
        EXPECT_EQ(HeldDeleted(DataPath()) + HeldDeleted(spectrum), 0);
        EXPECT_EQ(std::filesystem::file_size(DataPath()), 20 * 4u);
        EXPECT_EQ(std::filesystem::symlink_status(DataPath()).type(),
                  std::filesystem::file_type::regular);
        EXPECT_EQ(std::filesystem::file_size(spectrum), 12 * 4u);
    }
    EXPECT_EQ(ReadFile(target), "kept");
}

std::string StubViewerPath()
{
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "common" / "lumo_stub_viewer").string();
}

// The stop of a run that wrote a data file hands it to the viewer; the stop of a run whose data
// file another replaced at its path hands it none, nor does the stop of a run that logged
// nothing, Plot Enable and FFT logging on (its spectra written): not the last run's file either.
TEST_F(Logging, StopHandsTheDataFileToTheRunningViewer)
{
    ScopedEnvironment slot("LUMO_STUB_VIEWER_SLOT", "Stream0");
    ScopedEnvironment log("LUMO_STUB_VIEWER_LOG", scratch / "viewer.log");
    auto viewer = Platform::Process::Start(StubViewerPath(), {});
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return ReadFile(scratch / "viewer.log").find("READY") != std::string::npos; }));
    settings.PlotEnable = true;
    settings.LoggerEnable = true;
    logging.Open();
    logging.StartStream(settings, 0);
    ASSERT_TRUE(logging.WriteData(Packet(4, 0)));
    StopAndFinish();
    const std::string plot = "MSG PLOT " + logging.DataWriter().FileName();
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] { return ReadFile(scratch / "viewer.log").find(plot) != std::string::npos; }));

    logging.StartStream(settings, 0);
    ASSERT_TRUE(logging.WriteData(Packet(4, 0)));
    logging.Writer().Drain();
    (void)LeavePath(DataPath(), Gone::Replaced, "a text");
    StopAndFinish();

    settings.LoggerEnable = false;
    settings.EnableFFTLogging = true;
    logging.StartStream(settings, 0);
    ASSERT_TRUE(logging.WriteSpectrum(Packet(4, 0x40)));
    StopAndFinish();
    // The viewer takes messages in their order: what the stop sent has come before this one.
    ASSERT_TRUE(logging.Link().SendCommand("REFRESH"));
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return ReadFile(scratch / "viewer.log").find("MSG REFRESH") != std::string::npos; }));
    const std::string seen = ReadFile(scratch / "viewer.log");
    EXPECT_EQ(seen.find("MSG PLOT"), seen.rfind("MSG PLOT")) << seen;
    (void)logging.Link().SendCommand("QUIT");
}

} // namespace
