// The window's status displays: the target table, the stream, power-meter and overflow tables
// painted on every timer tick, and the lists filled after Open.

#include "dsp/DspLayout.h"
#include "dsp/DspSubmodules.h"
#include "engine/AppConstants.h"
#include "engine/LumoDspManager.h"
#include "gui/DspTables.h"
#include "gui/GraphWidget.h"
#include "gui/MainWindow.h"
#include "gui/StatusTables.h"
#include "gui/WidgetBinders.h"
#include "streaming/Buffer.h"
#include "streaming/PacketHeaders.h"
#include "support/StringUtils.h"
#include "ui_MainWindow.h"

#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace Corvane;

namespace {

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string OneDecimal(double value)
{
    return DoubleToString(value, 1, true);
}

enum StreamColumn {
    RxColumn,
    RateColumn,
    FftRxColumn,
    FftRateColumn,
    TemperatureColumn,
    PllLockColumn,
};

constexpr int OverflowBits = 8;

} // namespace

void MainWindow::RebuildStatusTable()
{
    SaveGuiSettings();
    m_engine->EnsureTargetLists();
    std::vector<std::string> rows;
    m_engine->ModuleNames(rows, false);
    SetupStatusTable(m_form->tableStatus, rows);
    FillTargetStatus();
}

void MainWindow::FillTargetStatus()
{
    auto& settings = m_engine->ManagerSettings();
    auto* table = m_form->tableStatus;
    // A row written cell by cell is not the user's edit: half-written, it would read as disabled.
    const QSignalBlocker quiet(table);
    const int count = static_cast<int>(settings.DRC_Count);
    if (table->rowCount() < count) {
        std::vector<std::string> rows;
        m_engine->ModuleNames(rows, false);
        SetupStatusTable(table, rows);
    }
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const auto board = static_cast<unsigned>(i);
        TargetRow row;
        row.Target = index < settings.DRC_Targets.size() ? settings.DRC_Targets[index] : i;
        row.Enabled = m_engine->TargetEnabled(board);
        row.Status = m_engine->IsBoardOpen(board) ? "Open" : "Closed";
        std::tie(row.ProjectText, row.ProjectVersion) = m_engine->ProjectInfo(board);
        if (Drc_Provider* provider = m_engine->Provider(board)) {
            auto& module = provider->SorvaModule();
            row.DdcChannels = static_cast<int>(module.DdcChannelCount());
            row.DucCores = static_cast<int>(module.DucCoreCount());
            row.FftCores = static_cast<int>(module.FftCoreCount());
        }
        WriteTargetRow(table, row, i);
    }
}

void MainWindow::on_tableStatus_cellChanged(int row, int)
{
    Step([&] {
        if (row < 0 || static_cast<std::size_t>(row) >= m_engine->ProviderCount())
            return;
        auto& settings = m_engine->ManagerSettings();
        const auto index = static_cast<std::size_t>(row);
        if (settings.DRC_Targets.size() <= index || settings.DRC_Targets_Enabled.size() <= index)
            return;
        TargetRow value;
        value.Target = settings.DRC_Targets[index];
        const auto rule =
            LumoDrcManagerSettings::TargetRule("DRC_Targets/Target" + std::to_string(row));
        (void)ReadTargetRow(m_form->tableStatus, value, row, {rule, MessageSink()});
        settings.DRC_Targets[index] = value.Target;
        settings.DRC_Targets_Enabled[index] = value.Enabled ? 1 : 0;
        Drc_Provider* provider = m_engine->Provider(static_cast<unsigned>(row));
        provider->SetTarget(value.Target);
        provider->SetEnabled(value.Enabled);
    });
}

void MainWindow::on_tableStatus_currentCellChanged(int currentRow, int, int, int)
{
    Step([&] {
        if (currentRow < 0 || static_cast<std::size_t>(currentRow) >= m_engine->ProviderCount())
            return;
        auto& module = m_engine->Provider(static_cast<unsigned>(currentRow))->SorvaModule();
        auto& f = *m_form;
        // A closed board reports nothing: no other board's or earlier session's values stay.
        if (!module.IsOpen()) {
            for (QLineEdit* edit :
                 {f.LogicVersionEdit, f.PciRevisionEdit, f.PCIExpressLinesEdit, f.BoardFamilyEdit,
                  f.BoardTypeEdit, f.BoardRevisionEdit, f.BoardChipEdit, f.HdwVariantEdit})
                SetEditText(edit, "");
            return;
        }
        SetEditText(f.LogicVersionEdit, module.LogicRevisionText());
        SetEditNumber(f.PciRevisionEdit, module.PciLogicRevision(), 16);
        SetEditText(f.PCIExpressLinesEdit, module.PcieGenText());
        SetEditText(f.BoardFamilyEdit, module.FamilyName());
        SetEditText(f.BoardTypeEdit, module.BoardName());
        SetEditText(f.BoardRevisionEdit, module.PcbRevisionText());
        SetEditText(f.BoardChipEdit, module.ChipName());
        SetEditNumber(f.HdwVariantEdit, module.HardwareVariant(), 16);
    });
}

void MainWindow::FillStatusTargets()
{
    auto* list = m_form->StatusTargetList;
    list->clear();
    std::vector<std::string> names;
    m_engine->FiclSystemNames(names);
    for (const auto& name : names)
        list->addItem(FromUtf8(name));
    // The first enabled board's, whose monitors and meters there are.
    const auto enabled = m_engine->EnabledTargets();
    const int first = enabled.empty() ? 0 : static_cast<int>(enabled.front());
    if (list->count() > 0)
        list->setCurrentRow(first < list->count() ? first : 0);
}

void MainWindow::on_StatusTargetList_currentRowChanged(int row)
{
    Step([this, row] { ShowOverflowTable(std::max(0, row)); });
}

void MainWindow::ShowOverflowTable(int board)
{
    std::vector<std::string> names;
    m_engine->OverflowMonitors().NamesOnBoard(names, board);
    SetupOverflowTable(m_form->OverflowTable, names);
    FitOverflowTable();
}

void MainWindow::FitOverflowTable()
{
    FitWidthToColumns(m_form->OverflowTable);
    // The form's fixed minimum would hold the group narrower than its table.
    auto* group = m_form->ArithmeticOverflowGroup;
    group->setMinimumWidth(std::max(group->minimumWidth(), group->minimumSizeHint().width()));
}

std::uint64_t MainWindow::LogStreamInfo(float seconds)
{
    const std::uint64_t expected = m_engine->ExpectedDataCount(seconds);
    // Each board that starts, with its own format.
    for (const unsigned board : m_engine->EnabledTargets()) {
        if (!m_engine->IsBoardOpen(board))
            continue;
        auto& module = m_engine->Provider(board)->SorvaModule();
        std::string line = "[";
        line += std::to_string(board);
        line += "]-> IsIQEnabled: ";
        line += module.IsIQEnabled() ? "1" : "0";
        line += " SampleWidth: " + std::to_string(module.SampleWidth());
        AppendMessage(line);
    }
    return expected;
}

void MainWindow::CheckOverflowTableCell(bool set, int column, int row)
{
    SetFlagCell(m_form->OverflowTable, column, row, set, FlagRed, FlagGreen);
}

void MainWindow::RefreshStatus(int provider)
{
    const int board = m_form->StatusTargetList->currentRow();
    if (m_form->PowerMeterGroup->isChecked())
        Step([&] { PaintPowerMeters(board); });
    if (m_form->ArithmeticOverflowGroup->isChecked())
        Step([&] { PaintOverflowFlags(board); });
    Step([&] { PaintStreamCounters(); });
    Step([&] { PassSpectrumCounters(provider); });
    Step([&] { WriteTimingRow(); });
    Step([&] { ShowModuleSwitches(); });
}

void MainWindow::PassSpectrumCounters(int provider)
{
    Drc_Provider* source =
        provider >= 0 ? m_engine->Provider(static_cast<unsigned>(provider)) : nullptr;
    if (!source)
        return;
    auto& fft = m_engine->FftChannels();
    const bool shown =
        m_selectedFftRow >= 0 && m_selectedFftRow < fft.Count() && SelectedFftBoard() == provider;
    // The shown channel's board streams: the graph is of its run. Another board's tick leaves
    // the graph as it is, the traces of a run that ended included.
    if (shown)
        KeepPlotScope();
    // Every tick takes its board's counts, plotted or not: a count shown is of one tick, never
    // gathered for a channel shown later.
    const auto frames = std::exchange(source->SpectrumFrames, {});
    if (!shown)
        return;
    const auto core = static_cast<std::size_t>(fft.Channel(m_selectedFftRow).CoreIndex());
    auto& graph = Graph();
    graph.SetFrameCount(core < frames.size() ? static_cast<float>(frames[core]) : 0.0f);
    graph.SetBinWidth(m_plotScope.binWidth);
}

void MainWindow::KeepPlotScope(ScopeTaken why)
{
    auto& fft = m_engine->FftChannels();
    PlotScope scope;
    FftChannelWrapper* channel = nullptr;
    if (m_selectedFftRow >= 0 && m_selectedFftRow < fft.Count()) {
        channel = &fft.Channel(m_selectedFftRow);
        const int board = channel->BoardIndex();
        scope = {board, channel->CoreIndex(), channel->Settings().Source, FftBinWidth(*channel)};
    }
    if (why == ScopeTaken::Shown ? scope.SameView(m_plotScope) : scope == m_plotScope)
        return;
    m_plotScope = scope;
    // What was drawn and counted for another channel, source or rate is not this one's.
    auto& graph = Graph();
    graph.ClearTraces();
    graph.SetFrameCount(PlotwerkNS::NoFrameCount);
    for (unsigned board = 0; board < m_engine->ProviderCount(); ++board)
        if (Drc_Provider* provider = m_engine->Provider(board))
            provider->SpectrumFrames.fill(0);
    if (!channel)
        return;
    graph.SetSampleRate(static_cast<float>(m_engine->BoardSampleRate(scope.board)));
    graph.SetDecimation(static_cast<float>(channel->SourceDecimation()));
    graph.SetBinWidth(scope.binWidth);
    if (FftSourceIsDdc(scope.board, scope.source))
        graph.UseDdcSource();
    else if (FftSourceIsTest(scope.board, scope.source))
        graph.UseTestSource();
    else
        graph.UseAdcSource();
    // Spectra on their way were computed before the change: the graph draws none of them.
    if (Drc_Provider* provider = m_engine->Provider(static_cast<unsigned>(scope.board)))
        provider->DropSpectraInFlight(scope.core);
}

void MainWindow::WriteTimingRow()
{
    auto* timing = PageWidget<QTableWidget>("TT_TimingTable");
    if (!timing || m_engine->Clocks().Count() == 0)
        return;
    // A module that is not present has no row: nothing read from it is shown.
    const std::vector<ClockInfo> rows = m_engine->Clocks().Info();
    if (rows.empty()) {
        timing->setRowCount(0);
        return;
    }
    if (timing->rowCount() == 0) {
        timing->setRowCount(1);
        timing->setVerticalHeaderItem(0, new QTableWidgetItem("Module"));
    }
    WriteClockInfoRow(timing, rows.front(), 0);
}

void MainWindow::PaintPowerMeters(int board)
{
    // One round of readings at a time: a tick that comes while one runs leaves it be.
    if (m_powerTimer != nullptr && m_powerTimer->isActive())
        return;
    const auto meters = m_engine->PowerMeters().WrappersOnBoard(board);
    if (meters.empty()) {
        for (unsigned j = 0; j < AppConstants::AdcSourceCount(); ++j)
            SetCellText(m_form->PowerMeterTable, 0, static_cast<int>(j),
                        OneDecimal(-std::numeric_limits<float>::infinity()), false);
        return;
    }
    if (m_powerTimer == nullptr) {
        m_powerTimer = new QTimer(this);
        m_powerTimer->setSingleShot(true);
        connect(m_powerTimer, &QTimer::timeout, this, [this] { Step([this] { PaintPower(); }); });
    }
    // Each source is chosen, then read once the meter has settled, while the event loop runs.
    m_powerBoard = board;
    m_powerSource = 0;
    static_cast<IPowerMeter*>(meters.front())->SetSource(m_powerSource);
    m_powerTimer->start(DspPowerMeterSM::SettleMs);
}

void MainWindow::PaintPower()
{
    // The board may have closed, or its meters been rebuilt, meanwhile.
    const auto meters = m_engine->PowerMeters().WrappersOnBoard(m_powerBoard);
    if (meters.empty() || !m_engine->IsBoardOpen(static_cast<unsigned>(m_powerBoard)))
        return;
    const float offset = m_engine->ProviderSettings().PowerMeterCalibrationOffset;
    const auto value = static_cast<float>(meters.front()->SettledPowerDb() + offset);
    SetCellText(m_form->PowerMeterTable, 0, m_powerSource, OneDecimal(value), false);
    if (++m_powerSource >= static_cast<int>(AppConstants::AdcSourceCount()))
        return;
    static_cast<IPowerMeter*>(meters.front())->SetSource(m_powerSource);
    m_powerTimer->start(DspPowerMeterSM::SettleMs);
}

void MainWindow::PaintOverflowFlags(int board)
{
    const auto monitors = m_engine->OverflowMonitors().WrappersOnBoard(board);
    for (std::size_t k = 0; k < monitors.size(); ++k) {
        const unsigned flags = static_cast<IOverflow*>(monitors[k])->ReadFlags();
        for (int n = 0; n < OverflowBits; ++n)
            CheckOverflowTableCell(((flags >> n) & 1u) != 0, n, static_cast<int>(k));
    }
}

void MainWindow::PaintStreamCounters()
{
    auto* table = m_form->StreamStatusTable;
    const auto rows = std::min(m_streamBoards.size(), static_cast<std::size_t>(table->rowCount()));
    for (std::size_t r = 0; r < rows; ++r) {
        const unsigned board = m_streamBoards[r];
        Drc_Provider* provider = m_engine->Provider(board);
        if (!provider)
            continue;
        const int row = static_cast<int>(r);
        // The samples the run kept, as many a word as its channels' words hold, and the
        // spectra's bins. A board that took no part in the last run shows none of an earlier
        // one beside it.
        const bool inRun =
            std::find(m_runBoards.begin(), m_runBoards.end(), board) != m_runBoards.end();
        const auto count = [&](StreamColumn column, const std::string& text) {
            SetCellText(table, column, row, inRun ? text : std::string(), false);
        };
        count(RxColumn, OneDecimal(static_cast<double>(provider->Kept.Count()) / 1e6));
        count(RateColumn, OneDecimal(static_cast<float>(provider->DataRate)));
        count(FftRxColumn, OneDecimal(static_cast<double>(provider->SpectrumBinCount) / 1e6));
        count(FftRateColumn, OneDecimal(static_cast<float>(provider->SpectrumRate)));
        // A closed board reports no temperature or lock: nothing of its last reading stays. An
        // open one reports them, ticked or not.
        if (!m_engine->IsBoardOpen(board)) {
            SetCellText(table, TemperatureColumn, row, "", false);
            SetCellText(table, PllLockColumn, row, "", false);
            if (QTableWidgetItem* item = table->item(row, PllLockColumn))
                item->setData(Qt::BackgroundRole, QVariant());
            continue;
        }
        SetCellText(table, TemperatureColumn, row, std::to_string(provider->Temperature()), false);
        SetFlagCell(table, PllLockColumn, row, provider->PllLocked(), FlagGreen, FlagRed);
    }
}

void MainWindow::OnPacketHeader(int board, Buffer& packet)
{
    if (packet.HeaderSizeInWords() == 0)
        return;
    const PacketBufferHeader header(static_cast<const Buffer&>(packet));
    const Drc_Provider* provider =
        board >= 0 ? m_engine->Provider(static_cast<unsigned>(board)) : nullptr;
    if (!provider)
        return;
    // The frame mode and channels the run started with: a choice made since waits for the next
    // start.
    const DdcRunChannels& run = provider->Run().ddc;
    if (header.PeripheralId() == 0 && run.frame.sched == 0 && run.frame.mode == 1)
        Step([&] { m_engine->RearmFrames(static_cast<unsigned>(board)); });
}
