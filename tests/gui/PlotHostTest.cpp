/*
 * Checks how the plot plug-in is found, loaded or refused, and how the host around it exports
 * plots, switches outputs and feeds spectra to the graph. The loader tests build a GraphHolder by
 * hand and judge the outcome by the graph it hands out and by the status lines it caused. The page
 * tests go through PlotHost on a small page and collect its status lines in order. The last test
 * streams from a simulated board through the engine, whose callbacks a stub window passes on to
 * the host. Exports go to the working folder, so a test moves that into its scratch folder first.
 */
#include "gui/PlotHost.h"

#include "dsp/DspLayout.h"
#include "engine/LumoDspManager.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/SimulatedBoard.h"
#include "sim/board/DspFirmwareModel.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TraceCapture.h"
#include "tests/gui/RecordingGraph.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Corvane::Plotwerk::GraphHolder;
using Corvane::Plotwerk::Loader;
using TestSupport::ScopedEnvironment;
using TestSupport::ScratchFolder;
using TestSupport::WorkingFolder;
using S = Corvane::DspLayout::Spectral;

// The source of the copies made below; the folder is a macro that the build has to define.
const std::string kPlugin = std::string(LUMO_PLOTWERK_DIR) + "/Plotwerk_Qt.so";

// The empty graph's reason, or "" when the plug-in's graph was made.
std::string Reason(PlotwerkNS::GraphWidget& graph)
{
    // A pointer cast yields null, not an exception, for a graph of another type, which is how a
    // loaded graph is told from the empty one.
    auto* empty = dynamic_cast<PlotwerkNS::NullGraphWidget*>(&graph);
    return empty ? empty->Reason() : std::string();
}

// A copy of the built plug-in in `folder`, with the folder's and the file's modes.
std::string PluginCopy(const std::string& folder, fs::perms folderMode, fs::perms fileMode)
{
    // copy_file throws when the target exists, so each case needs a folder name of its own. The
    // modes are set explicitly because the umask shapes those of new folders, and the folder's
    // comes last: a mode without the owner's write right would make the copy fail.
    fs::create_directories(folder);
    fs::copy_file(kPlugin, folder + "/Plotwerk_Qt.so");
    fs::permissions(folder + "/Plotwerk_Qt.so", fileMode);
    fs::permissions(folder, folderMode);
    return folder;
}

// These are modes 0755 and 0644: others may read, but only the owner may write. A case adds the
// one write right it is about, such as 0646 for the library.
constexpr fs::perms kSafeFolder = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;
constexpr fs::perms kSafeFile =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// For a missing file the read fails and `magic` keeps its five zero bytes, so the comparison is
// false and file_size, which would throw, is not reached. The size limit keeps a file with little
// more than a header from passing.
bool IsPdf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic(5, '\0');
    in.read(magic.data(), 5);
    return magic == "%PDF-" && fs::file_size(path) > 1000;
}

// Versions are compared by whole numbers, not as text: "5.15.8" and "5.1.8" differ although one
// minor begins like the other. The patch level may differ or be absent, but without a minor number
// there is no match, not even of "5" with itself.
TEST(PlotLoader, QtVersionsAgreeOnMajorAndMinor)
{
    using Corvane::Plotwerk::SameQtMinor;
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };
    for (const Case& c : {Case{"5.15.8", "5.15.2", true}, Case{"5.15", "5.15.8", true},
                          Case{"5.15.8", "5.1.8", false}, Case{"6.2.0", "5.15.8", false},
                          Case{"5", "5", false}, Case{"", "", false}, Case{"5.", "5.", false}})
        EXPECT_EQ(SameQtMinor(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Where the loader finds the plug-in, and what it refuses; refusals and version mismatches
// reach the status line, a missing library or factory only the empty graph's reason.
TEST(PlotLoader, LoadsOnlyFromAnAbsoluteFolderNoOtherMayWrite)
{
    ScratchFolder scratch;
    struct Case
    {
        const char* name;
        // Called when its case runs, so the copies are made inside the loop and not while the
        // table is built.
        std::function<std::string()> folder;
        // Compared as a prefix: the entries that end in a space leave the rest of the exception's
        // text open.
        std::string reason; // "" loads the plug-in
        // Whether exactly one status line is expected; otherwise there must be none.
        bool told;
        // The compiled version, then the run-time one, given to the loader in place of its own;
        // without a value the loader keeps what it has.
        std::optional<std::pair<std::string, std::string>> versions = {};
    };
    // The expected reasons show the folder with one closing slash: "app" is reported as "app/",
    // while "./" stays as it is. The last case adds a digit to the run-time version, so 5.15.8
    // would meet 5.15.80, which differs in the patch level alone and still loads.
    const Case cases[] = {
        {"built plug-in", [] { return std::string(LUMO_PLOTWERK_DIR); }, "", false},
        {"safe copy", [&] { return PluginCopy(scratch / "safe", kSafeFolder, kSafeFile); }, "",
         false},
        {"relative folder", [] { return std::string("app"); },
         "Plotwerk::Loader : folder not absolute \"app/\"", true},
        {"working folder", [] { return std::string("./"); },
         "Plotwerk::Loader : folder not absolute \"./\"", true},
        {"folder others may write",
         [&] { return PluginCopy(scratch / "open", fs::perms::all, kSafeFile); },
         "Plotwerk::Loader : writable by others \"" + scratch / "open/\"", true},
        {"library others may write",
         [&] {
             // The folder's mode is fine here, so the reason has to name the library file and not
             // the folder.
             return PluginCopy(scratch / "file", kSafeFolder, kSafeFile | fs::perms::others_write);
         },
         "Plotwerk::Loader : writable by others \"" + scratch / "file/Plotwerk_Qt.so\"", true},
        {"no library",
         [&] {
             // The folder exists but is empty, so the reason comes from the failed load and not
             // from a check of the path.
             fs::create_directories(scratch / "none");
             return scratch / "none";
         },
         "LibraryLoadException ", false},
        {"no factory", [] { return std::string(LUMO_STUB_PLOTWERK_NOENTRY_DIR); },
         "NotFoundException ", false},
        {"plug-in of another Qt", [] { return std::string(LUMO_STUB_PLOTWERK_OLDQT_DIR); },
         "Qt version mismatch: plug-in 4.8.7, run time " + std::string(qVersion()), true},
        {"program of another Qt", [] { return std::string(LUMO_PLOTWERK_DIR); },
         "Qt version mismatch: compiled 6.2.0, run time 5.15.8", true,
         std::make_pair(std::string("6.2.0"), std::string("5.15.8"))},
        {"another patch level", [] { return std::string(LUMO_PLOTWERK_DIR); }, "", false,
         std::make_pair(std::string(qVersion()) + "0", std::string(qVersion()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFrame frame;
        std::vector<std::string> status;
        GraphHolder holder("Plotwerk", c.folder());
        EXPECT_EQ(holder.LibraryName(), "Plotwerk_Qt.so");
        auto loader = std::make_unique<Loader<QFrame*>>(
            holder, &frame, [&](const std::string& line) { status.push_back(line); });
        // The versions are set while the test still owns the loader; SetLoader takes it over, and
        // the pointer is null afterwards.
        if (c.versions)
            loader->SetQtVersions(c.versions->first, c.versions->second);
        holder.SetLoader(std::move(loader));
        const std::string reason = Reason(holder.Graph());
        // Either outcome yields a graph object. A loaded one has a version above 0 and has put its
        // canvas into the frame; the empty one reports version 0.
        if (c.reason.empty()) {
            EXPECT_EQ(reason, "");
            EXPECT_GT(holder.Graph().Version(), 0);
            EXPECT_NE(frame.findChild<QWidget*>("PlotwerkCanvas"), nullptr);
        } else {
            EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason);
            EXPECT_EQ(holder.Graph().Version(), 0);
        }
        // Asserted, since the next step reads the first entry.
        ASSERT_EQ(status.size(), c.told ? 1u : 0u);
        if (c.told) {
            // The status line carries the full reason, not just the prefix compared above.
            EXPECT_EQ(status[0], "Plot plug-in not loaded: " + reason);
        }
    }
}

// 5.15.0 against 5.15.8 passes the version check and only leaves a trace line, so the loader gets
// as far as the missing frame. Were the patch level a ground for refusal, the reason would speak
// of Qt versions instead of the empty handle.
TEST(PlotLoader, TracesAPatchLevelMismatchAndNeedsAFrame)
{
    TestSupport::TraceCapture trace;
    GraphHolder holder("Plotwerk", LUMO_PLOTWERK_DIR);
    auto loader = std::make_unique<Loader<QFrame*>>(holder, nullptr);
    loader->SetQtVersions("5.15.0", "5.15.8");
    holder.SetLoader(std::move(loader));
    EXPECT_EQ(Reason(holder.Graph()), "Plotwerk::Loader : Empty handle");
    // Made once: no second attempt.
    EXPECT_EQ(&holder.Graph(), &holder.Graph());
    const auto lines = trace.Bodies();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "!!!! Qt version mismatch  !!!! => compiled : 5.15.0 run time : 5.15.8"),
              lines.end());
}

// A root that is null, empty or without the library in Lib/Dll_x64 gives back the first folder
// exactly as passed. A root that holds the library gives its subfolder with a closing slash.
TEST(PlotLoader, PluginFolderIsBelowTheRootOnlyWhenItHoldsTheLibrary)
{
    ScratchFolder scratch;
    fs::create_directories(scratch / "empty/Lib/Dll_x64");
    PluginCopy(scratch / "root/Lib/Dll_x64", kSafeFolder, kSafeFile);
    EXPECT_EQ(PlotHost::PluginFolder("/opt/lumo/bin", nullptr), "/opt/lumo/bin");
    EXPECT_EQ(PlotHost::PluginFolder("/opt/lumo/bin", ""), "/opt/lumo/bin");
    // The subfolder exists below this root, but without the library in it that is not enough. The
    // temporary path lives until the call has returned, so the pointer stays valid.
    EXPECT_EQ(PlotHost::PluginFolder("/opt/lumo/bin", (scratch / "empty").c_str()),
              "/opt/lumo/bin");
    EXPECT_EQ(PlotHost::PluginFolder("/opt/lumo/bin", (scratch / "root").c_str()),
              scratch / "root/Lib/Dll_x64/");
}

using GuiTest::RecordingGraph;

// The host on a page of its own: the graph frame, the snapshot button and the output combo.
class PlotPage : public ::testing::Test
{
protected:
    // Comes first because the settings' path is built from it.
    ScratchFolder scratch;
    Corvane::Drc_ProviderSettings settings{scratch / "Settings.ini"};
    QWidget page;
    // The page owns the panel, the button and the combo as their parent and deletes them, so it
    // has to be declared before them.
    QFrame* panel = new QFrame(&page);
    QPushButton* snapshot = new QPushButton("Snapshot", &page);
    QComboBox* output = new QComboBox(&page);
    std::vector<std::string> status;
    // Declared last and so destroyed first, while the panel and the status vector it works with
    // still exist.
    std::unique_ptr<PlotHost> host;

    // The host is handed only the panel, yet it answers the button and the combo too; all three
    // have their names and their place on the page before a test calls Host().
    PlotPage()
    {
        panel->setObjectName("GraphPanel");
        snapshot->setObjectName("SnapshotButton");
        output->setObjectName("FftSetupOutputSpectrumComboBox");
        output->addItems({"Full Spectrum", "TL Spectrum"});
        auto* layout = new QVBoxLayout(&page);
        // The stretch factor gives the panel the spare height, and with it the plot.
        layout->addWidget(panel, 1);
        layout->addWidget(snapshot);
        layout->addWidget(output);
        page.resize(900, 500);
    }
    // Kept out of the constructor so that a test can change the settings first or name a folder
    // without the plug-in.
    void Host(const std::string& folder = LUMO_PLOTWERK_DIR)
    {
        host = std::make_unique<PlotHost>(*panel, settings, folder,
                                          [this](const std::string& s) { status.push_back(s); });
    }
    // In menu order, which the tests index: 0 logs data, 1 enables plotting, 2 saves the plot, 3
    // shows bin numbers. Host() must have been called before.
    std::vector<QAction*> Actions()
    {
        const auto actions = host->ContextMenu().actions();
        return {actions.begin(), actions.end()};
    }
};

TEST_F(PlotPage, ContextMenuHoldsFourActionsOverTheSettings)
{
    // The two settings start with opposite values, so an action tied to the wrong one would show
    // the wrong check mark.
    settings.EnableFFTLogging = true;
    settings.EnablePlotting = false;
    Host();
    // With this policy Qt shows no menu itself but emits customContextMenuRequested.
    EXPECT_EQ(panel->contextMenuPolicy(), Qt::CustomContextMenu);
    const auto actions = Actions();
    ASSERT_EQ(actions.size(), 4u);
    const char* texts[] = {"Log Plot Data", "Enable Plotting", "Save Plot", "Show bin numbers"};
    const bool checkable[] = {true, true, false, true};
    const bool checked[] = {true, false, false, false};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(actions[i]->text().toStdString(), texts[i]);
        EXPECT_EQ(actions[i]->isCheckable(), checkable[i]) << texts[i];
        EXPECT_EQ(actions[i]->isChecked(), checked[i]) << texts[i];
    }
    // Triggering a checkable action toggles it, and the new state must reach the settings object:
    // logging goes from true to false, plotting from false to true.
    actions[0]->trigger();
    actions[1]->trigger();
    EXPECT_FALSE(settings.EnableFFTLogging);
    EXPECT_TRUE(settings.EnablePlotting);
    actions[3]->trigger(); // shows nothing else
    EXPECT_TRUE(status.empty());
}

TEST_F(PlotPage, SavePlotAndSnapshotWriteTheirPdfsInTheWorkingFolder)
{
    Host();
    WorkingFolder here(scratch.Path());
    Actions()[2]->trigger();
    snapshot->click();
    EXPECT_TRUE(IsPdf(scratch / "Snapshot.pdf"));
    EXPECT_TRUE(IsPdf(scratch / "snap.pdf"));
    // Read back from the system because it may spell the folder differently from scratch.Path(),
    // for example when a symbolic link is on the way.
    const std::string folder = fs::current_path().string();
    EXPECT_EQ(status, (std::vector<std::string>{"Plot saved: " + folder + "/Snapshot.pdf",
                                                "Plot saved: " + folder + "/snap.pdf"}));
}

// A later export keeps every earlier one: it takes the next free number of its name, and the
// line names the file it wrote, or says that it wrote none.
TEST_F(PlotPage, EachExportKeepsTheEarlierOnesAndSaysWhereItWent)
{
    Host();
    WorkingFolder here(scratch.Path());
    const std::string folder = fs::current_path().string();
    std::ofstream(scratch / "snap001.pdf") << "the user's own";
    // The first click takes the bare name snap.pdf. The second finds that and snap001.pdf taken
    // and goes on to snap002.pdf, the third to snap003.pdf.
    for (int click = 0; click < 3; ++click)
        snapshot->click();
    // The menu's name is numbered on its own: Snapshot.pdf, then Snapshot001.pdf, whatever the
    // button has written.
    Actions()[2]->trigger();
    Actions()[2]->trigger();
    const char* written[] = {"snap.pdf", "snap002.pdf", "snap003.pdf", "Snapshot.pdf",
                             "Snapshot001.pdf"};
    std::vector<std::string> lines;
    for (const char* name : written) {
        EXPECT_TRUE(IsPdf(scratch / name)) << name;
        lines.push_back("Plot saved: " + folder + "/" + name);
    }
    EXPECT_EQ(status, lines);
    std::ifstream kept(scratch / "snap001.pdf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");

    std::vector<std::string> calls;
    auto graph = std::make_unique<RecordingGraph>(calls);
    // With a graph that fails to save, the host still picks the next free name, snap004.pdf, asks
    // the graph once and names that path in a "not saved" line.
    graph->saves = false;
    host->Holder().SetGraph(std::move(graph));
    snapshot->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"SavePdf " + folder + "/snap004.pdf"}));
    EXPECT_EQ(status.back(), "Plot not saved: " + folder + "/snap004.pdf");
}

TEST_F(PlotPage, WithoutThePluginTheEmptyGraphWritesNothing)
{
    fs::create_directories(scratch / "none");
    Host(scratch / "none");
    EXPECT_EQ(host->Graph().Version(), 0);
    WorkingFolder here(scratch.Path());
    Actions()[2]->trigger();
    snapshot->click();
    output->setCurrentIndex(1);
    EXPECT_FALSE(fs::exists(scratch / "Snapshot.pdf"));
    EXPECT_FALSE(fs::exists(scratch / "snap.pdf"));
    // Two silences meet here: a missing library is not told on the status line, and an export with
    // the empty graph reports neither success nor failure.
    EXPECT_TRUE(status.empty());
}

TEST_F(PlotPage, OutputChoiceResetsTheViewFirstEveryTime)
{
    Host();
    std::vector<std::string> calls;
    host->Holder().SetGraph(std::make_unique<RecordingGraph>(calls));
    // The combo selected its first entry when it was filled, so index 1 is a real change and emits
    // the signal.
    output->setCurrentIndex(1);
    // Output 1 is already chosen, yet both calls are expected again: the host does not skip a
    // repeated choice.
    host->SetSpectrumOutput(1);
    output->clear(); // index -1: nothing
    const std::vector<std::string> expected{"ResetView", "SetOutputMode 1 on", "ResetView",
                                            "SetOutputMode 1 on"};
    EXPECT_EQ(calls, expected);
}

// Stands in for the main window on both of the engine's callback interfaces. Only two callbacks
// act: new rates apply the cached FFT record, and plot data is counted and passed to the host. It
// owns neither the host nor the engine.
class Window : public Corvane::IManager_GUIInterface, public Corvane::IManager_FiclInterface
{
public:
    void AppendMessage(const std::string&) override {}
    void RefreshStatus(int) override {}
    // As the window's FFT setup does once the engine has applied the new rates: the cached
    // record (continuous) on the one FFT core.
    void RatesChanged(int) override { engine->FftChannels().ApplyCached({0}); }
    void ReservedNotify() override {}
    void StreamStopped(int) override {}
    void PlotData(int, Corvane::Buffer& packet, int kind) override
    {
        ++plotted;
        if (host)
            host->PlotData(packet, kind);
    }
    void PacketHeader(int, Corvane::Buffer&) override {}
    void BeforeOpen() override {}
    void AfterOpen() override {}
    void BeforeClose() override {}
    void AfterClose() override {}
    void AfterStart() override {}
    void BeforeStart() override {}
    void AfterStop() override {}
    void BeforeStop() override {}
    void StateChanged() override {}
    void AppendOutput(const std::string&) override {}
    std::string CommandLine() override { return {}; }
    void ClearCommandLine() override {}

    // May be null, in which case PlotData only counts.
    PlotHost* host = nullptr;
    // Used without a check, so it must be set before the rates first change.
    Corvane::LumoDspManager* engine = nullptr;
    int plotted = 0;
};

// The simulated board's spectra, through the engine, on the graph: the peak sits at the bin of
// the simulated tone in both traces; unchecking "Enable Plotting" stops the updates at once
// while the stream goes on.
TEST_F(PlotPage, SpectraOfTheSimulatedBoardReachTheGraph)
{
    // Set before the board and the engine exist, so that state, settings and data looked up
    // through these variables stay in the scratch folder.
    ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", scratch / "run"};
    Corvane::ManualTimeSource clock;
    Corvane::ScopedTimeSource useClock{clock};
    // Declared before the board that is given it, and so destroyed after it.
    Sim::DmaMemory dma;
    auto board = Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma, 0, {});
    // Below half of the 250 MHz sample rate, so the tone appears at its own frequency and is not
    // folded.
    const double toneHz = 70e6;
    board->Find<Sim::DspFirmwareModel>()->SetSignal(0, {{toneHz, 0.5}});

    // Declared before the engine, which holds it for its callbacks, so it outlives the engine. It
    // gets its pointer back before Init() runs.
    Window window;
    auto engine = std::make_unique<Corvane::LumoDspManager>(&window, &window);
    window.engine = engine.get();
    engine->Init();
    auto& s = engine->ProviderSettings();
    engine->ManagerSettings().DRC_Targets_Enabled = {1};
    engine->Provider(0)->SetEnabled(true);
    host = std::make_unique<PlotHost>(*panel, s, LUMO_PLOTWERK_DIR,
                                      [this](const std::string& l) { status.push_back(l); });
    window.host = host.get();
    page.show();

    engine->Open();
    engine->Configure(); // loads "Settings.ini" again: the run's settings follow
    s.DestinationDirectory = scratch.Path();
    s.PlotEnable = false;
    s.LoggerEnable = false;
    s.PacketSize = 1024;
    // In MHz; the expected bin below divides by the same rate in Hz.
    s.SampleRate = 250.0f;
    // ADC input 0, whose tone is looked for at the ADC's rate, after the DDC channels in the
    // source codes the window hands over (code 0 is DDC channel 0's output); the start applies
    // the cached record.
    engine->SetFftSourceCodes(2);
    // With n DDC channels the codes 0 to n-1 are their outputs, so n itself stands for ADC input
    // 0.
    engine->FftChannels().Cached().Source = engine->DdcChannels().CountOnBoard(0);
    engine->StartStream();
    auto& graph = host->Graph();
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return graph.TracePoints(0) > 0 && graph.TracePoints(1) > 0; }));
    // 70 of 250 MHz is 0.28 of the transform's points, rounded to the nearest bin.
    const int bin = static_cast<int>(std::lround(toneHz / 250e6 * S::Points));
    EXPECT_EQ(graph.TracePoints(0), static_cast<int>(S::Bins));
    EXPECT_EQ(graph.PeakIndex(0), bin);
    EXPECT_EQ(graph.TracePoints(1), static_cast<int>(S::AuxiliaryBins));
    // Each auxiliary bin covers Bins / AuxiliaryBins bins of the full spectrum, so integer
    // division gives the one with the peak: with a ratio of 4, bin 287 would fall into 71.
    EXPECT_EQ(graph.PeakIndex(1), bin / static_cast<int>(S::Bins / S::AuxiliaryBins));

    // The picture: the spectrum's tallest column, its spike, stands at the tone, 70 of 125 MHz
    // across the trace, and reaches the top third.
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    // grab() renders the panel with its children into an image, whatever the screen shows.
    const QImage picture = panel->grab().toImage();
    ASSERT_TRUE(picture.save(QString::fromStdString(scratch / "plot.png")));
    // Per column, the number of pixels in exactly the trace's colour and the row of the highest
    // one. `top` stays 0 in a column without any, so it means something only where `count` is
    // above 0.
    std::vector<int> count(static_cast<std::size_t>(picture.width())), top(count.size());
    for (int x = 0; x < picture.width(); ++x)
        for (int y = picture.height() - 1; y >= 0; --y)
            if (picture.pixelColor(x, y) == QColor(20, 90, 200)) {
                ++count[std::size_t(x)];
                // Rows are scanned from the bottom up, so the last one stored is the highest.
                top[std::size_t(x)] = y;
            }
    const auto drawn = [&](int c) { return c > 0; };
    const int left = int(std::find_if(count.begin(), count.end(), drawn) - count.begin());
    // The distance to rend() is one more than the index: if column 7 of 10 is the last one drawn,
    // it is 8, hence the -1.
    const int right = int(count.rend() - std::find_if(count.rbegin(), count.rend(), drawn)) - 1;
    const int spike = int(std::max_element(count.begin(), count.end()) - count.begin());
    // With nothing drawn, `left` is the picture's width and `right` is -1, so this stops the test
    // before the division below.
    ASSERT_GT(right, left);
    // The trace spans 0 to 125 MHz, so the spike belongs at 0.56 of its width. On a trace 800
    // pixels wide that is column 448, give or take 8.
    EXPECT_NEAR(double(spike - left) / (right - left), 70.0 / 125.0, 0.01);
    EXPECT_LT(top[std::size_t(spike)], picture.height() / 3);
    WorkingFolder here(scratch.Path());
    EXPECT_TRUE(graph.SavePdf("spectrum.pdf"));
    EXPECT_TRUE(IsPdf(scratch / "spectrum.pdf"));

    // Plotting off: the next spectra no longer reach the graph; the stream runs on.
    Actions()[1]->trigger();
    // Both counts are taken after the switch. At least three more spectra must then arrive while
    // the window's count stands still.
    const int plotted = window.plotted;
    auto& provider = *engine->Provider(0);
    const std::uint64_t spectra = provider.SpectrumFrames[0];
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return provider.SpectrumFrames[0] > spectra + 2; },
                                       TestSupport::MustComeWithin));
    // The window counts before it calls the host, so an unchanged count shows that the packets are
    // held back before they reach the window.
    EXPECT_EQ(window.plotted, plotted);
    EXPECT_FALSE(provider.Stopped());
    // Plotting again without a restart shows that the switch, not the stream, had stopped the
    // updates.
    Actions()[1]->trigger();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return window.plotted > plotted; },
                                       TestSupport::MustComeWithin));
    engine->Close();
    window.host = nullptr;
    // The plug-in loaded without complaint, and the PDF was saved on the graph directly, so the
    // host had no export to report.
    EXPECT_TRUE(status.empty());
}

} // namespace
