/*
 * Puts a plot widget from a shared library into a window at run time, and puts a null widget
 * carrying the reason in its place when that fails. The holder owns both the graph and its loader,
 * and the first call of Graph() starts the load. The loader reads the folder and library name back
 * from the holder, checks Qt versions and write permissions, then hands its result over through
 * SetGraph. The folder, loader and version texts therefore have to be set before that first call,
 * since a graph already held is returned as it is.
 */
#include "gui/GraphHolder.h"

#include "support/TraceLog.h"

#include <Poco/Exception.h>
#include <Poco/SharedLibrary.h>

#include <QFrame>
#include <QtGlobal>

#include <sys/stat.h>

#include <exception>

namespace Corvane::Plotwerk {

namespace {

std::string WithSeparator(const std::string& folder)
{
    // An empty folder stays empty instead of becoming "/", so Refusal still sees it as not
    // absolute.
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + "/";
}

// The major.minor part of a version text, empty without one.
std::string MajorMinor(const std::string& version)
{
    const auto first = version.find('.');
    if (first == std::string::npos || first == 0)
        return {};
    const auto second = version.find('.', first + 1);
    const std::string result = version.substr(0, second);
    // "5.15.2" gives "5.15" and "5.15" gives itself; "5." has nothing after the dot and gives an
    // empty text.
    return result.size() > first + 1 ? result : std::string();
}

// Looks only at the permission bit for others, not the group's. A path that stat cannot read gives
// false, so a missing library gets past this check and fails when it is opened.
bool OthersMayWrite(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWOTH) != 0;
}

} // namespace

// Patch levels may differ: "5.15.2" matches "5.15.8" but not "5.12.8". Two texts without a
// major.minor part do not match, even when equal.
bool SameQtMinor(const std::string& a, const std::string& b)
{
    const std::string left = MajorMinor(a);
    return !left.empty() && left == MajorMinor(b);
}

// ---- holder ----------------------------------------------------------------------------------

GraphHolder::GraphHolder(const std::string& baseName, const std::string& folder)
    : m_libraryName(baseName + "_Qt" + Poco::SharedLibrary::suffix()),
      m_folder(WithSeparator(folder))
{
}

GraphHolder::~GraphHolder()
{
    // The graph goes before the loader, which still refers to this holder.
    m_graph.reset();
    m_loader.reset();
}

void GraphHolder::SetFolder(const std::string& folder)
{
    m_folder = WithSeparator(folder);
}

void GraphHolder::SetLoader(std::unique_ptr<ILoader> loader)
{
    m_loader = std::move(loader);
}

void GraphHolder::SetGraph(std::unique_ptr<PlotwerkNS::GraphWidget> graph)
{
    m_graph = std::move(graph);
}

PlotwerkNS::GraphWidget& GraphHolder::Graph()
{
    if (!m_graph && m_loader)
        m_loader->Load();
    // Also catches a loader that returned without setting a graph, so the reference returned below
    // is valid.
    if (!m_graph)
        m_graph = std::make_unique<PlotwerkNS::NullGraphWidget>("Plotwerk::Loader : no loader");
    return *m_graph;
}

// ---- loader ----------------------------------------------------------------------------------

Loader<QFrame*>::Loader(GraphHolder& holder, QFrame* frame, StatusSink status)
    : m_holder(holder), m_frame(frame), m_status(std::move(status)), m_compiled(QT_VERSION_STR),
      m_runTime(qVersion())
{
}

void Loader<QFrame*>::SetQtVersions(std::string compiled, std::string runTime)
{
    m_compiled = std::move(compiled);
    m_runTime = std::move(runTime);
}

// Failing paths of Load end here and leave a graph in the holder, which keeps Graph() from trying
// the load again. The reason is always logged; `tell` decides whether the status sink hears it
// too.
void Loader<QFrame*>::Fallback(const std::string& reason, bool tell)
{
    TraceLog(true, 5).Log(reason);
    if (tell && m_status)
        m_status("Plot plug-in not loaded: " + reason);
    m_holder.SetGraph(std::make_unique<PlotwerkNS::NullGraphWidget>(reason));
}

// Gives the reason not to open the library, or an empty text when it may be opened.
std::string Loader<QFrame*>::Refusal() const
{
    const std::string& folder = m_holder.Folder();
    if (folder.empty() || folder.front() != '/')
        return "Plotwerk::Loader : folder not absolute \"" + folder + "\"";
    // The folder and the library as found; a writable file in a safe folder is no safer.
    for (const std::string& path : {folder, folder + m_holder.LibraryName()})
        if (OthersMayWrite(path))
            return "Plotwerk::Loader : writable by others \"" + path + "\"";
    return {};
}

// The checks come before the library is opened, because opening it already runs its static
// initialisers.
void Loader<QFrame*>::Load()
{
    TraceLog log(true, 5);
    if (m_compiled != m_runTime) {
        log.Log("!!!! Qt version mismatch  !!!! => compiled : " + m_compiled +
                " run time : " + m_runTime);
        // A difference in the patch level alone is logged and the load goes on.
        if (!SameQtMinor(m_compiled, m_runTime)) {
            Fallback("Qt version mismatch: compiled " + m_compiled + ", run time " + m_runTime,
                     true);
            return;
        }
    }
    if (!m_frame) {
        Fallback("Plotwerk::Loader : Empty handle", false);
        return;
    }
    if (const std::string refusal = Refusal(); !refusal.empty()) {
        Fallback(refusal, true);
        return;
    }
    const std::string path = m_holder.Folder() + m_holder.LibraryName();
    try {
        // Stays loaded when this goes; its symbols stay its own.
        Poco::SharedLibrary library(path, Poco::SharedLibrary::SHLIB_LOCAL);
        // The version query is optional: a library without that symbol goes straight on to the
        // factory.
        if (library.hasSymbol(PlotwerkNS::kQtVersionName)) {
            const auto query = reinterpret_cast<PlotwerkNS::QtVersionQuery>(
                library.getSymbol(PlotwerkNS::kQtVersionName));
            const std::string built = query ? query() : "";
            if (!SameQtMinor(built, m_runTime)) {
                Fallback("Qt version mismatch: plug-in " + built + ", run time " + m_runTime, true);
                return;
            }
        }
        // A missing factory symbol makes getSymbol throw NotFoundException, which is handled
        // below.
        const auto factory =
            reinterpret_cast<PlotwerkNS::Factory>(library.getSymbol(PlotwerkNS::kFactoryName));
        PlotwerkNS::GraphWidget* graph = factory ? factory(m_frame) : nullptr;
        if (!graph) {
            Fallback("Plotwerk::Loader : no graph from " + path, false);
            return;
        }
        m_holder.SetGraph(std::unique_ptr<PlotwerkNS::GraphWidget>(graph));
    } catch (const Poco::LibraryLoadException& e) {
        Fallback("LibraryLoadException " + e.displayText(), false);
        return;
    } catch (const Poco::NotFoundException& e) {
        Fallback("NotFoundException " + e.displayText(), false);
        return;
    } catch (const std::exception& e) { // from the factory: the window runs without a plot
        Fallback(std::string("Plotwerk::Loader : ") + e.what(), false);
        return;
    }
    // Reached only with the plug-in's graph in the holder, so Graph() returns it without calling
    // Load again.
    m_holder.Graph().Initialize();
}

} // namespace Corvane::Plotwerk
