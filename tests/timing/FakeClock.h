/*
 * Plays a clock module for tests and leaves a trace of how it was used. Commands append an entry
 * to a journal that several fakes can share, so a test can check the order of calls across
 * modules. Plain state queries such as Present() and GpsEnabled() leave no entry and answer from
 * public fields, which the test sets beforehand. The journal pointer must not be null, because
 * entries are written through it unchecked.
 */
#pragma once

#include "timing/ClockCtrl.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TimingTest {

// Every call of every fake module, "<name>:<operation>", in the order they were made.
using Journal = std::vector<std::string>;

// A clock module that writes each call into a journal shared with the test.
class FakeClock : public IClockCtrl
{
public:
    FakeClock(std::string name, std::shared_ptr<Journal> journal)
        : name(std::move(name)), journal(std::move(journal))
    {
    }
    // The entry is made before the hook runs, so onDelete finds "~" already in the journal. The
    // fields are still alive here and the hook may read them.
    ~FakeClock() override
    {
        Note("~");
        if (onDelete)
            onDelete(*this);
    }

    // A failing call is noted before the throw and leaves the open flag as it was.
    void Open() override
    {
        Note("Open");
        if (failOpen)
            throw std::runtime_error(name + " failed to open");
        open = true;
    }
    void Close() override
    {
        Note("Close");
        open = false;
    }
    bool Present() override { return present; }
    bool IsOpen() override { return open; }
    // Starting a module that is not open does not fail but is noted under a different text, so a
    // wrong order of calls shows in the journal.
    void Start() override { Note(open ? "Start" : "Start (not open)"); }
    void Stop() override { Note("Stop"); }
    void ArmPps() override { Note("ArmPps"); }
    // The request is noted, but gps keeps the value the test gave it.
    void EnableGps(bool on) override { Note(std::string("EnableGps ") + (on ? "1" : "0")); }
    std::optional<bool> GpsEnabled() override { return gps; }
    void TriggerIn(int seconds) override { Note("TriggerIn " + std::to_string(seconds)); }
    void EnableSoftwareTrigger(bool on) override
    {
        Note(std::string("EnableSoftwareTrigger ") + (on ? "1" : "0"));
    }
    std::optional<bool> SoftwareTriggerEnabled() override { return softwareTrigger; }
    ClockInfo GetInfo() override
    {
        Note("GetInfo");
        return info;
    }
    void ReportPll() override { Note("ReportPll"); }
    bool IsQuessaKind() override { return Ask("IsQuessaKind", kind == "quessa"); }
    bool IsHarloKind() override { return Ask("IsHarloKind", kind == "harlo"); }
    bool IsMelkKind() override { return Ask("IsMelkKind", kind == "melk-timing"); }
    int ReadRegister(int, int) override { return 0; }
    void WriteRegister(int, int, int) override {}
    void SetIndex(int value) override { index = value; }
    std::int64_t Index() override { return index; }
    void GetSettings(ClockModuleSettings& record) override
    {
        Note("GetSettings");
        record = settings;
    }
    void SetSettings(const ClockModuleSettings& record) override
    {
        Note("SetSettings");
        settings = record;
    }
    std::vector<std::string> ReferenceClockSources() override { return {"Internal"}; }
    std::vector<std::string> SampleClockSources() override { return {"Internal"}; }
    std::vector<std::string> ExternalClockSources() override { return {"Front Panel"}; }
    std::vector<std::string> ExternalTriggerSources() override { return {"Front Panel"}; }
    bool HasGps() override { return true; }

    std::string name;
    std::shared_ptr<Journal> journal;
    std::string kind;
    ClockModuleSettings settings;
    ClockInfo info;
    std::int64_t index = 0;
    bool failOpen = false;
    bool open = false;
    bool present = true;
    std::optional<bool> gps;             // the receiver's state as the module says it
    std::optional<bool> softwareTrigger; // likewise
    std::function<void(const FakeClock&)> onDelete;

private:
    void Note(const std::string& operation) { journal->push_back(name + ":" + operation); }
    // Notes the question as well as answering it, so a test can see which kinds were asked for and
    // in what order.
    bool Ask(const std::string& question, bool answer)
    {
        Note(question);
        return answer;
    }
};

} // namespace TimingTest
