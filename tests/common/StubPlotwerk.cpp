// Stand-in plot plug-ins for the loader's failure paths: without STUB_FACTORY the library lacks
// the factory; with STUB_QT_VERSION it reports that Qt version and a factory that must not run.

#include <cstdlib>

class QFrame;

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef STUB_QT_VERSION
STUB_EXPORT const char* PlotwerkQtVersion()
{
    return STUB_QT_VERSION;
}
#endif

#ifdef STUB_FACTORY
STUB_EXPORT void* CreatePlotwerk(QFrame*)
{
    std::abort(); // a plug-in of another Qt is never asked for a graph
}
#else
STUB_EXPORT int PlotwerkStub()
{
    return 0;
}
#endif
