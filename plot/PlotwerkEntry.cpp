#include "plot/PlotwerkGraph.h"

// The plug-in's entry points: unmangled, the only symbols the library exports.
extern "C" __attribute__((visibility("default"))) PlotwerkNS::GraphWidget*
CreatePlotwerk(QFrame* parent)
{
    return new Plotwerk::Graph(parent);
}

extern "C" __attribute__((visibility("default"))) const char* PlotwerkQtVersion()
{
    return QT_VERSION_STR;
}
