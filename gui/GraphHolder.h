#pragma once

#include "gui/GraphWidget.h"

#include <functional>
#include <memory>
#include <string>

class QFrame;

namespace Corvane::Plotwerk {

class GraphHolder;

// Makes the holder's graph.
class ILoader
{
public:
    virtual ~ILoader() = default;
    virtual void Load() = 0;
};

// Holds the graph of the plot plug-in "<base>_Qt<suffix>" found in one folder. The graph is
// made on first use by the loader and lives until the holder is destroyed.
class GraphHolder
{
public:
    // `folder` is used as given; the loader refuses one that is not absolute.
    GraphHolder(const std::string& baseName, const std::string& folder);
    ~GraphHolder();
    GraphHolder(const GraphHolder&) = delete;
    GraphHolder& operator=(const GraphHolder&) = delete;

    const std::string& LibraryName() const { return m_libraryName; }
    // Ends with "/" unless empty.
    const std::string& Folder() const { return m_folder; }
    void SetFolder(const std::string& folder);

    bool HasLoader() const { return m_loader != nullptr; }
    void SetLoader(std::unique_ptr<ILoader> loader);
    void SetGraph(std::unique_ptr<PlotwerkNS::GraphWidget> graph);
    // The graph, loaded first when there is none yet; without a loader the empty graph.
    PlotwerkNS::GraphWidget& Graph();
    bool Loaded() const { return m_graph != nullptr; }

private:
    std::string m_libraryName;
    std::string m_folder;
    std::unique_ptr<PlotwerkNS::GraphWidget> m_graph;
    std::unique_ptr<ILoader> m_loader;
};

template <class Frame> class Loader;

// Loads the plug-in from the holder's folder and has it make the graph inside a frame. Falls
// back to the empty graph, with its reason, when the folder is not absolute or others may
// write to it or to the library, when the Qt major.minor versions of the program, the run time
// and the plug-in differ, or when the library or its factory is missing. Refusals and version
// mismatches are also reported through the status sink. The library is never unloaded.
template <> class Loader<QFrame*> final : public ILoader
{
public:
    using StatusSink = std::function<void(const std::string&)>;

    Loader(GraphHolder& holder, QFrame* frame, StatusSink status = {});

    // For tests: the versions compared ("5.15.8"); by default the Qt the program was built
    // with and the one it runs on.
    void SetQtVersions(std::string compiled, std::string runTime);

    void Load() override;

private:
    // Empty when loading may go on, else the reason it may not.
    std::string Refusal() const;
    void Fallback(const std::string& reason, bool tell);

    GraphHolder& m_holder;
    QFrame* m_frame;
    StatusSink m_status;
    std::string m_compiled;
    std::string m_runTime;
};

// "5.15.8" and "5.15.2" agree, "5.15" and "6.2" do not; a text without a minor never agrees.
bool SameQtMinor(const std::string& a, const std::string& b);

} // namespace Corvane::Plotwerk
