#pragma once

#include "console/FiclUserInterface.h"
#include "engine/ManagerInterfaces.h"
#include "settings/GuiLoadable.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Ui_MainWindow;
class MainWindow;
class QSignalMapper;
class QTableWidgetEx;

namespace Corvane {
class LumoDspManager;
class Drc_ProviderSettings;
} // namespace Corvane

// The engine's callbacks into the window; GUI thread only.
class MGR_GUIInterface : public Corvane::IManager_GUIInterface
{
public:
    explicit MGR_GUIInterface(MainWindow* window) : m_window(window) {}

    void AppendMessage(const std::string& text) override;
    void RefreshStatus(int board) override;
    void RatesChanged(int board) override;
    void ReservedNotify() override {}
    void StreamStopped(int board) override;
    void PlotData(int board, Corvane::Buffer& packet, int kind) override;
    void PacketHeader(int board, Corvane::Buffer& packet) override;
    void BeforeOpen() override {}
    void AfterOpen() override {}
    void BeforeClose() override {}
    void AfterClose() override {}
    void AfterStart() override {}
    void BeforeStart() override {}
    void AfterStop() override {}
    void BeforeStop() override {}

private:
    MainWindow* m_window;
};

// The consoles' input line and output; output shares the message log.
class MGR_FiclInterface : public Corvane::IManager_FiclInterface
{
public:
    explicit MGR_FiclInterface(MainWindow* window) : m_window(window) {}

    void AppendOutput(const std::string& text) override;
    std::string CommandLine() override;
    void ClearCommandLine() override;

private:
    MainWindow* m_window;
};

// The application window: the form, the engine and the bindings between them.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Throws when the engine cannot be set up.
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    Corvane::LumoDspManager& Engine() { return *m_engine; }
    Ui_MainWindow& Form() { return *m_form; }

    // One paragraph (UTF-8) of the message log.
    void AppendMessage(const std::string& text);
    // Widgets into settings, and back.
    void SaveGuiSettings();
    void LoadGuiSettings();
    void OnStreamStopped();

    // DSP pages: the first call after an Open configures the engine's DSP cores, binds and
    // builds the channel tables; every call enables the FFT pages when there are FFT channels.
    void ConfigureDspPages();
    void OnRatesChanged();
    QTableWidgetEx* DdcChannelTable() const { return m_ddcTable; }
    QTableWidgetEx* FftSetupChannelTable() const { return m_fftTable; }
    int SelectedFftRow() const { return m_selectedFftRow; }
    // The FFT input as the graph is to scale it: sample rate (MHz), decimation, DDC or ADC.
    struct FftPlotSource
    {
        double sampleRate = 0;
        float decimation = 1.0f;
        bool ddc = false;
    };
    const FftPlotSource& PlotSource() const { return m_plotSource; }

protected:
    void changeEvent(QEvent* event) override;
    // On the first show: the form's fixed sizes suit smaller fonts than this system may have.
    void showEvent(QShowEvent* event) override;

private slots:
    void on_OpenBtn_clicked();
    void on_CloseBtn_clicked();
    void on_StreamStartBtn_clicked();
    void on_StreamStopBtn_clicked();
    void on_StreamLogForeverCheckBox_clicked(bool checked);
    void on_PowerMeterGroup_clicked();
    void on_ArithmeticOverflowGroup_clicked();

    // DSP pages.
    void on_DdcChannelEnableButton_clicked();
    void on_DdcChannelDisableButton_clicked();
    void on_DDCUpdateChanButton_clicked();
    void on_DDCTestSignalUpdateButton_clicked();
    void on_DDCChanConfigFileSelBtn_clicked();
    void on_FftSetupUpdateButton_clicked();
    void on_FftSetupInputSourceCombo_currentIndexChanged(int index);
    void on_FftSetupWindowingCombo_currentIndexChanged(int index);
    void on_FftSetupPeakMonitorFileSelectButton_clicked();
    void on_FftSetupManualTriggerButton_clicked();
    void DdcTableCurrentCellChanged(int currentRow, int currentColumn, int previousRow,
                                    int previousColumn);
    void DdcTableChanged(std::vector<int> selected);
    void FftSetupTableCurrentCellChanged(int currentRow, int currentColumn, int previousRow,
                                         int previousColumn);
    void EmbeddedCombo_currentIndexChanged(const QString& position);

private:
    // DSP pages.
    void CreateDspTables();
    void RegisterDspBindings();
    void SetDdcChannelEnable(bool enable);
    void SetDdcEnableButtons(bool enabled);
    bool ChannelsSelected(const std::vector<int>& rows);
    int SelectedFftBoard();
    void FillFftInputSourceCombo(int board);
    void ApplyFftSourceCodes();
    void FillWindowingCombo();
    void AddTableCombo(int row, int column, const std::vector<std::string>& texts, int current);
    void ShowFftChannelInPlotTable(int row);
    void FftSetupInputSourceComboEmitCall(int idx, bool update);
    void FftSetupWindowingComboEmitCall(int idx, bool update);
    void EmbeddedCombo_currentIndexChangedEmitCall(const QString& position, bool update);
    // Sets an embedded combo of the FFT plot table without coming back into the window.
    void SetEmbeddedCombo(int row, int column, int index);

    void BindProviderSettings(Corvane::Drc_ProviderSettings& settings);
    // Runs one step of a handler; an exception becomes a line of the message log, so the
    // handler can go on with its remaining steps.
    void Step(const std::function<void()>& step);
    void SetButtons(bool open, bool close, bool start, bool stop);

    std::unique_ptr<Ui_MainWindow> m_form;
    std::unique_ptr<MGR_GUIInterface> m_guiSink;
    std::unique_ptr<MGR_FiclInterface> m_ficlSink;
    std::unique_ptr<Corvane::LumoDspManager> m_engine;
    Corvane::GuiLoadableList m_binders;
    bool m_fitted = false;
    // DSP pages: the tables are children of their designer tables, which host them.
    QTableWidgetEx* m_ddcTable = nullptr;
    QTableWidgetEx* m_fftTable = nullptr;
    QSignalMapper* m_comboMapper = nullptr; // child of the window, made by the first combo
    bool m_configured = false;
    int m_selectedFftRow = 0;
    FftPlotSource m_plotSource;
};
