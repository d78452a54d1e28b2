#include "engine/ProviderLogging.h"

#include "platform/Registry.h"
#include "streaming/Buffer.h"
#include "streaming/OvraHeaderLayout.h"
#include "support/Registry.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/Waiting.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>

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

OvraBuffer Packet(std::uint32_t words, std::uint32_t tag)
{
    OvraBuffer packet(words);
    packet.HeaderArray().Words()[0] = Corvane::OvraHeaderLayout::Id.Put(tag);
    for (std::uint32_t i = 0; i < words; ++i)
        packet.Words()[i] = i;
    return packet;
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
};

TEST(ProviderLoggingNames, DataFileNamesAndDateText)
{
    ScratchFolder scratch;
    Drc_ProviderSettings settings(scratch / "Settings.ini");
    EXPECT_EQ(ProviderLogging::DataFileName(settings, 0, 0), ".\\\\Data0.bin");
    settings.DestinationDirectory = "";
    EXPECT_EQ(ProviderLogging::DataFileName(settings, 3, 0), "Data3.bin");
    settings.DestinationDirectory = "/data";
    settings.EnableDateTimeLogging = true;
    ScopedEnvironment zone("TZ", "UTC");
    ::tzset();
    EXPECT_EQ(ProviderLogging::DataFileName(settings, 1, 1700000000),
              "/data\\Data1_2023-11-14@22.13.20.bin");
}

TEST(ProviderLoggingNames, FftPointsFromThePacketSize)
{
    EXPECT_EQ(ProviderLogging::FftPoints(0x60000), 9);
    EXPECT_EQ(ProviderLogging::FftPoints(65536), 9);
    EXPECT_EQ(ProviderLogging::FftPoints(4096), 5);
    EXPECT_EQ(ProviderLogging::FftPoints(1024), 3);
}

TEST_F(Logging, RunWritesPacketsVerbatimAndADescriptorWithAFiniteRate)
{
    settings.EnableFFTLogging = true;
    logging.Open();
    logging.StartStream(settings, 0);
    const auto sample = Packet(16, 0x10);
    EXPECT_TRUE(logging.WriteData(sample));
    EXPECT_TRUE(logging.WriteData(sample));
    EXPECT_TRUE(logging.WriteSpectrum(Packet(8, 0x40)));
    PlotDescriptorInputs inputs;
    inputs.ClockRate = 1.8e9;
    inputs.DecimationFactor = 0.0f; // no DDC channel enabled
    inputs.PacketPayloadWords = 16;
    inputs.SourceName = "Adc[0]";
    logging.Stop(settings, inputs);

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

// The data folder cannot be made (a file holds its place): the spectrum file goes to the
// working folder, and the line says where.
TEST_F(Logging, SpectrumFileOutsideTheDataFolderIsReported)
{
    std::ofstream(scratch / "share") << "not a folder";
    logging.Open();
    EXPECT_EQ(logging.SpectrumWriter().FileName(), "FFTData0.bin");
    ASSERT_EQ(posted.size(), 1u);
    const std::string where = (std::filesystem::current_path() / "FFTData0.bin").string();
    EXPECT_NE(posted[0].find(where), std::string::npos) << posted[0];
    EXPECT_NE(posted[0].find(scratch / "share/lumo"), std::string::npos) << posted[0];
}

TEST_F(Logging, NothingOpensWithoutLoggingOrPlotting)
{
    settings.LoggerEnable = false;
    settings.EnableFFTLogging = true;
    logging.Open();
    logging.StartStream(settings, 0);
    EXPECT_FALSE(logging.WriteData(Packet(4, 0)));
    EXPECT_FALSE(logging.WriteSpectrum(Packet(4, 0x41)));
    logging.Stop(settings, {});
    EXPECT_FALSE(std::filesystem::exists(DataPath()));
    EXPECT_FALSE(std::filesystem::exists(scratch / "Data0.tvx"));
}

TEST_F(Logging, ExistingDescriptorStaysWithoutOverwrite)
{
    settings.OverwriteTvx = false;
    std::ofstream(scratch / "Data0.tvx") << "old";
    logging.Open();
    logging.StartStream(settings, 0);
    logging.Stop(settings, {});
    EXPECT_EQ(Descriptor(), "old");
}

TEST_F(Logging, UnwritableDestinationIsReportedAndTheRunGoesOn)
{
    settings.DestinationDirectory = scratch / "missing/folder";
    logging.Open();
    logging.StartStream(settings, 0);
    ASSERT_EQ(posted, std::vector<std::string>{"LOGGING FAILED !!!"});
    EXPECT_FALSE(logging.WriteData(Packet(4, 0)));
    logging.Stop(settings, {});
    EXPECT_EQ(logging.DataWriter().BytesWritten(), 0u);
}

TEST_F(Logging, DescriptorFailureIsReportedAndTheStopFinishes)
{
    settings.EnableFFTLogging = true;
    settings.DestinationDirectory = scratch / "out";
    std::filesystem::create_directory(settings.DestinationDirectory);
    logging.Open();
    logging.StartStream(settings, 0);
    ASSERT_TRUE(logging.WriteSpectrum(Packet(4, 0x40)));
    // The destination folder goes while the data file is open.
    std::filesystem::remove_all(settings.DestinationDirectory);
    logging.Stop(settings, {});
    ASSERT_FALSE(posted.empty());
    EXPECT_NE(posted.back().find("Plot descriptor not written"), std::string::npos);
    EXPECT_FALSE(logging.SpectrumWriter().IsOpen());
}

// A file-size limit stands in for a full disk; it only applies to the child process.
TEST_F(Logging, FullDiskStopsLoggingAndCountsOnlyWrittenBytes)
{
    logging.Open();
    logging.StartStream(settings, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{10000, 10000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto packet = Packet(252, 0); // 1 KiB with its header
        int failures = 0;
        for (int i = 0; i < 20; ++i)
            failures += logging.WriteData(packet) ? 0 : 1;
        const bool oneLine =
            posted.size() == 1 && posted[0].find("logging stopped") != std::string::npos;
        const bool counted =
            logging.DataWriter().BytesWritten() == std::filesystem::file_size(DataPath());
        ::_exit(failures == 11 && oneLine && counted && !logging.DataWriter().IsOpen() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::string StubViewerPath()
{
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "common" / "lumo_stub_viewer").string();
}

TEST_F(Logging, StopHandsTheDataFileToTheRunningViewer)
{
    ScopedEnvironment slot("LUMO_STUB_VIEWER_SLOT", "Stream0");
    ScopedEnvironment log("LUMO_STUB_VIEWER_LOG", scratch / "viewer.log");
    auto viewer = Platform::Process::Start(StubViewerPath(), {});
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return ReadFile(scratch / "viewer.log").find("READY") != std::string::npos; }));
    settings.PlotEnable = true;
    logging.Open();
    logging.StartStream(settings, 0);
    ASSERT_TRUE(logging.WriteData(Packet(4, 0)));
    logging.Stop(settings, {});
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        return ReadFile(scratch / "viewer.log")
                   .find("MSG PLOT " + logging.DataWriter().FileName()) != std::string::npos;
    }));
    (void)logging.Link().SendCommand("QUIT");
}

} // namespace
