#pragma once

#include "console/FiclSystem.h"
#include "console/FiclUserInterface.h"

#include <string>

// A Forth console: one interpreter with its user interface, a name and a start-up text. It runs
// the lines the user types, echoing each command with its output, and turns the window's peek
// and poke fields into command lines over the register words. Called on the GUI thread; output
// lines arrive there.
class FiclIo
{
public:
    explicit FiclIo(Corvane::IManager_FiclInterface* ui);
    FiclIo(const std::string& name, Corvane::IManager_FiclInterface* ui);
    // The start-up text is kept beside the name; nothing here interprets it.
    FiclIo(const std::string& name, Corvane::IManager_FiclInterface* ui,
           const std::string& startupText);
    FiclIo(const FiclIo&) = delete;
    FiclIo& operator=(const FiclIo&) = delete;

    int Start();

    // Runs a command as console input: echo, output and prompt reach the console as lines,
    // then the command line is cleared.
    void Execute(const std::string& command);
    // The same as an evaluated string, which prints no prompt.
    void EvaluateCommand(const std::string& command);
    void ExecuteConsoleLine();
    // A key text starting with a carriage return runs the command line; others do nothing.
    void OnConsoleKey(const std::string& key);

    // Peeks and pokes: the texts go unchanged, blank-separated, into one command line.
    void LogicPeek(const std::string& address);
    void PciPeek(const std::string& address);
    void DevicePeek(const std::string& address, const std::string& device);
    void LogicPoke(const std::string& address, const std::string& value);
    void PciPoke(const std::string& address, const std::string& value);
    void DevicePoke(const std::string& address, const std::string& device,
                    const std::string& value);

    // Hands an output line to the user interface; without one it is dropped.
    void OnOutputLine(Corvane::ProcessStatusEvent& event);

    Corvane::FiclSystem& System() { return m_system; }
    const std::string& Name() const { return m_name; }
    const std::string& StartupText() const { return m_startupText; }

private:
    template <class Run> void Command(const std::string& command, Run run);

    Corvane::FiclSystem m_system;
    Corvane::IManager_FiclInterface* m_ui;
    std::string m_name;
    std::string m_startupText;
};
