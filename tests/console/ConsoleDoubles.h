/*
 * Gives console tests a window and a board that live in memory. ConsoleRig ties them together: a
 * command goes through FiclIo to the interpreter, whose register and device words call FakeBoard,
 * and the printed text comes back as lines in RecordingUi. The board logs the operations it
 * receives as text, so a test can compare both what was printed and what was called. Run() empties
 * the recorded lines before and after a command, so it returns those that arrived during that
 * command.
 */
#pragma once

#include "console/FiclIo.h"
#include "console/FiclTarget.h"

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace ConsoleTest {

// The console box and command line of a window.
class RecordingUi : public Corvane::IManager_FiclInterface
{
public:
    void AppendOutput(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(text);
    }
    std::string CommandLine() override { return commandLine; }
    void ClearCommandLine() override
    {
        commandLine.clear();
        ++clears;
    }

    std::vector<std::string> Lines()
    {
        // The caller gets a copy made under the lock and can walk it while another thread appends.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // The lines appended since the last call.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping with an empty vector takes the lines and clears the list in one locked step, so
        // no line appended in between is lost.
        std::vector<std::string> taken;
        taken.swap(m_lines);
        return taken;
    }

    std::string commandLine;
    int clears = 0;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A board in memory: logic and PCI registers that exist only while it is open, and three
// devices with registers of their own (a PLL at 0, a VCXO at 2 and a serial PLL at 3). Every
// call to a target operation is recorded as text.
class FakeBoard : public Corvane::IFiclTarget
{
public:
    static constexpr int kLogicWords = 64;
    static constexpr int kPciWords = 16;

    explicit FakeBoard(std::string name = "Fake") : m_name(std::move(name)) {}

    void AddWords(Corvane::FiclSystem* system) override
    {
        // The constants stand for device numbers: "17 2 PLL d!" writes 17 to address 2 of device
        // 0.
        system->Evaluate("0 constant PLL 2 constant VCXO 3 constant SIO");
        system->Evaluate(": ?" + m_name + " cr .\" l@ ( index -- value )\" cr ;");
        system->Evaluate("marker app");
        system->TextOut(m_name + "-specific wordset loaded \n");
        ++addWordsCalls;
    }

    int LogicRead(int index) override
    {
        Record("LogicRead", {index});
        // The call is on record even when the index is outside or the board is closed; the read
        // then gives 0.
        return Inside(index, kLogicWords) ? logic[index] : 0;
    }
    void LogicWrite(int index, int value) override
    {
        Record("LogicWrite", {index, value});
        if (Inside(index, kLogicWords))
            logic[index] = value;
    }
    int PciRead(int index) override
    {
        Record("PciRead", {index});
        return Inside(index, kPciWords) ? pci[index] : 0;
    }
    void PciWrite(int index, int value) override
    {
        Record("PciWrite", {index, value});
        if (Inside(index, kPciWords))
            pci[index] = value;
    }
    int DeviceRead(int device, int address) override
    {
        Record("DeviceRead", {device, address});
        // Served() is asked first because operator[] of the map would create an entry for a device
        // the board does not have. An address never written reads 0.
        return Served(device) ? devices[device][address] : 0;
    }
    void DeviceWrite(int device, int address, int value) override
    {
        Record("DeviceWrite", {device, address, value});
        if (Served(device))
            devices[device][address] = value;
    }
    void DeviceFrequency(int device, float frequency) override
    {
        // Record() takes integers, so this call composes its own text; the stream's default format
        // shows 1.5e8 as 1.5e+08.
        std::ostringstream text;
        text << "DeviceFrequency(" << device << "," << frequency << ")";
        calls.push_back(text.str());
        if (device == 0)
            pllFrequency = frequency;
    }
    float DeviceActualFrequency(int device) override
    {
        Record("DeviceActualFrequency", {device});
        return device == 0 ? pllFrequency : 0.0f;
    }
    Corvane::FiclRawAccess RawAccess(Corvane::FiclRegisterSpace space, int index) override
    {
        // Checked before the index, so a closed board answers NotOpen even for an index out of
        // range. The query is not put in `calls`, which lets a test show that a refused access
        // went no further.
        if (!open)
            return Corvane::FiclRawAccess::NotOpen;
        const int words = space == Corvane::FiclRegisterSpace::Logic ? kLogicWords : kPciWords;
        return Inside(index, words) ? Corvane::FiclRawAccess::Allowed
                                    : Corvane::FiclRawAccess::OutOfRange;
    }

    bool open = true;
    int logic[kLogicWords] = {};
    int pci[kPciWords] = {};
    std::map<int, std::map<int, int>> devices;
    float pllFrequency = 0.0f;
    std::vector<std::string> calls;
    int addWordsCalls = 0;

private:
    bool Inside(int index, int words) const { return open && index >= 0 && index < words; }
    static bool Served(int device) { return device == 0 || device == 2 || device == 3; }
    void Record(const char* operation, std::initializer_list<int> arguments)
    {
        std::ostringstream text;
        text << operation << '(';
        const char* separator = "";
        for (int argument : arguments) {
            text << separator << argument;
            separator = ",";
        }
        text << ')';
        calls.push_back(text.str());
    }

    std::string m_name;
};

// A started console on a fake board, with the window's console box recorded.
struct ConsoleRig
{
    explicit ConsoleRig(bool withTarget = true) : io("Fake", &ui, "cr ?system cr ?Fake")
    {
        // Set before Start(), so the board's words are loaded during start-up and their message is
        // dropped with the other start-up lines below.
        if (withTarget)
            io.System().SetTarget(&board);
        io.Start();
        ui.Take();
    }

    // Runs a command and returns the console lines it gave.
    std::vector<std::string> Run(const std::string& command)
    {
        ui.Take();
        io.Execute(command);
        return ui.Take();
    }

    // `io` is declared last because its constructor takes the address of `ui`; it is also
    // destroyed first, while the window and the board still exist.
    RecordingUi ui;
    FakeBoard board;
    FiclIo io;
};

} // namespace ConsoleTest
