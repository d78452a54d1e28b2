/*
 * Carries commands from the console's user interface to the interpreter and its output lines back.
 * Peeks, pokes and the typed line all end in Execute, so they share one path: echo, run and
 * closing line feed under the interpreter's lock, then clearing of the command line. Output
 * returns separately through OnOutputLine, connected in the constructor, so lines printed during
 * Start already have a receiver.
 */
#include "console/FiclIo.h"

FiclIo::FiclIo(Corvane::IManager_FiclInterface* ui) : FiclIo(std::string(), ui, std::string()) {}

FiclIo::FiclIo(const std::string& name, Corvane::IManager_FiclInterface* ui)
    : FiclIo(name, ui, std::string())
{
}

FiclIo::FiclIo(const std::string& name, Corvane::IManager_FiclInterface* ui,
               const std::string& startupText)
    : m_ui(ui), m_name(name), m_startupText(startupText)
{
    m_system.Output().Connect(this, &FiclIo::OnOutputLine);
}

int FiclIo::Start()
{
    return m_system.Start();
}

template <class Run> void FiclIo::Command(const std::string& command, Run run)
{
    {
        // A hook's output must not land between the echo and the command's own.
        auto lock = m_system.Lock();
        m_system.TextOut(command + " ");
        run(command);
        // The line feed sends out whatever is still collected, so a command that prints nothing
        // still shows its echo.
        m_system.TextOut("\n");
    }
    if (m_ui)
        m_ui->ClearCommandLine();
}

void FiclIo::Execute(const std::string& command)
{
    Command(command, [this](const std::string& text) { m_system.Exec(text); });
}

void FiclIo::EvaluateCommand(const std::string& command)
{
    Command(command, [this](const std::string& text) { m_system.Evaluate(text); });
}

void FiclIo::ExecuteConsoleLine()
{
    Execute(m_ui ? m_ui->CommandLine() : std::string());
}

void FiclIo::OnConsoleKey(const std::string& key)
{
    if (!key.empty() && key.front() == '\r')
        ExecuteConsoleLine();
}

void FiclIo::LogicPeek(const std::string& address)
{
    Execute(address + " l@ x.");
}

void FiclIo::PciPeek(const std::string& address)
{
    Execute(address + " p@ x.");
}

void FiclIo::DevicePeek(const std::string& address, const std::string& device)
{
    Execute(address + " " + device + " d@ x.");
}

void FiclIo::LogicPoke(const std::string& address, const std::string& value)
{
    Execute(value + " " + address + " l!");
}

void FiclIo::PciPoke(const std::string& address, const std::string& value)
{
    Execute(value + " " + address + " p!");
}

void FiclIo::DevicePoke(const std::string& address, const std::string& device,
                        const std::string& value)
{
    // The word pops from the top, so the device goes last: value 5, address 16 and device 2 give
    // "5 16 2 d!".
    Execute(value + " " + address + " " + device + " d!");
}

void FiclIo::OnOutputLine(Corvane::ProcessStatusEvent& event)
{
    if (m_ui)
        m_ui->AppendOutput(event.Text());
}
