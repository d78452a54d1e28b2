#pragma once

#include "settings/TreviaLink.h"
#include "support/StopWatch.h"
#include "support/TraceLog.h"

#include <memory>
#include <string>

namespace Corvane {

class Buffer;
class MappedDataSet;

// Shows live data in the plot viewer: copies the first samples of the newest packet into a
// mapped image in the program's folder, at most UpdateRate times a second, and asks the viewer
// to redraw it.
class TreviaPlotter : public TreviaLink
{
public:
    // The image's first 8 bytes hold its size; samples follow them.
    static constexpr int ImageHeaderBytes = 8;

    explicit TreviaPlotter(int index);
    ~TreviaPlotter();

    // Names the image and the viewer's slot after the index and writes the descriptor.
    void SetIndex(int index);
    int Index() const { return m_index; }

    // Creates a new image from the descriptor's layout and shows it in the viewer.
    void Start();
    // Closes the image, lets a viewer this plotter started go, and takes over what was changed
    // in the descriptor.
    void Stop();
    // Copies the packet's first samples when an update is due, then asks for a redraw.
    void Update(Buffer& buffer);

    bool IsPlotting() const { return m_plotting; }
    double UpdateRate() const { return m_updateRate; }
    // Redraws per second; values of 0 or less are ignored.
    void SetUpdateRate(double rate);
    MappedDataSet& DataSet() { return *m_data; }

    // The program's folder (the working folder when unknown) + "TreviaPlotter_<index>.bin".
    static std::string ImageFileName(int index);

private:
    double m_updateRate = 1.0;
    int m_index = 0;
    double m_lastUpdate = 0.0;
    StopWatch m_stopWatch;
    std::unique_ptr<MappedDataSet> m_data;
    bool m_plotting = false;
    TraceLog m_log{true, 5};
};

} // namespace Corvane
