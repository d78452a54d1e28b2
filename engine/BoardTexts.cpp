// The board module's alert lines and identity texts.
#include "clocks/TimebaseDevice.h"
#include "engine/BoardModule.h"
#include "streaming/PacketDeviceMap.h"
#include "support/StringUtils.h"

#include <array>
#include <cstdio>
#include <sstream>

namespace Corvane {

namespace {

// Looks `code` up in a table of exactly six names. Shorter tables are padded with "Unknown",
// because slots left out of the initializer would be null pointers, and building a std::string
// from null is undefined.
std::string Pick(const std::array<const char*, 6>& names, int code)
{
    // Both bounds are tested while `code` is still signed: a register value that turns negative in
    // a caller's cast to int gives "Unknown", where a cast to std::size_t first would make it a
    // huge index.
    return code >= 0 && code < static_cast<int>(names.size())
               ? names[static_cast<std::size_t>(code)]
               : "Unknown";
}

// Default stream formatting keeps six significant digits and turns to an exponent from a million
// up: 122880000 gives "1.2288e+08", and 1234567 is rounded to "1.23457e+06".
std::string Frequency(double hz)
{
    std::ostringstream text;
    text << hz;
    return text.str();
}

} // namespace

std::string Tarvo_Sorva_Drc::FamilyNameOf(int code)
{
    // Codes 0 to 3 have names; 4 and 5 only fill the table and read like a code out of range.
    return Pick({"Melk", "Pirn", "Tarvo", "K7", "Unknown", "Unknown"}, code);
}

std::string Tarvo_Sorva_Drc::BoardNameOf(int code)
{
    // All six slots are taken: a seventh name does not compile until the array size in Pick's
    // parameter grows, which then leaves null slots in the other tables unless they are padded
    // too.
    return Pick(
        {"No Board", "Tarvo-Dune", "Tarvo-Alder", "Tarvo-Sorva", "Tarvo-Birch", "Tarvo-Cedar"},
        code);
}

std::string Tarvo_Sorva_Drc::ChipNameOf(int code)
{
    return Pick({"LX5550T", "LX240T", "SX315T", "SX475T", "Unknown", "Unknown"}, code);
}

std::string Tarvo_Sorva_Drc::BoardTypeTextOf(int boardType, int chip)
{
    const std::string chipName =
        Pick({"LX550T", "LX240T", "SX315T", "SX475T", "Unknown", "Unknown"}, chip);
    return BoardNameOf(boardType) + ".Rev" + static_cast<char>('A' + chip) + "." + chipName;
}

// Begins with a space, so callers append it straight after a word.
std::string Tarvo_Sorva_Drc::MasterClocksText(std::int64_t stamp)
{
    return " after " + std::to_string(stamp) + " master clocks";
}

// The kind of alert comes from the `alert` argument, and `event` gives only the data word and the
// time stamp. An alert without a case of its own still gets a line, with its number in decimal.
std::string Tarvo_Sorva_Drc::AlertText(int alert, const AlertSignalEvent& event)
{
    const std::string word = Hex(event.Data);
    const std::string after = MasterClocksText(event.Timestamp);
    switch (alert) {
    case TarvoAlertSystem::TimestampRollover:
        return "Time stamp rollover 0x" + word + after;
    case TarvoAlertSystem::SoftwareAlert:
        return "Software alert 0x" + word + after;
    case TarvoAlertSystem::TemperatureWarning:
        return "Temp warning alert 0x" + word + after;
    case TarvoAlertSystem::VitaFramerOverflow:
        return "Vita Framer Overflow 0x" + word + after;
    case TarvoAlertSystem::Trigger: {
        // The two low bits of the data word choose the type: 1 is input, 2 output, 3 both. Data 6
        // gives 6 & 3 = 2, "Output ". The mask keeps the index within the four entries whatever
        // the higher bits hold.
        static constexpr std::array<const char*, 4> Types{"? ", "Input ", "Output ",
                                                          "Input and Output "};
        return "Trigger 0x" + word + " Type: " + Types[event.Data & 3] + after;
    }
    case TarvoAlertSystem::InputOverrange:
        return "Input overrange 0x " + word + after;
    default:
        return "Alert " + std::to_string(alert) + " 0x" + word + after;
    }
}

void Tarvo_Sorva_Drc::BindAlertHandlers()
{
    // Taken by reference, so that the handlers are connected to the board's own pins and not to a
    // copy. A further alert needs a connection here and a handler, and a case in AlertText for
    // wording of its own.
    auto& pins = m_board.Alerts().AlertEvent;
    pins[TarvoAlertSystem::TimestampRollover].Connect(this,
                                                      &Tarvo_Sorva_Drc::OnTimestampRolloverAlert);
    pins[TarvoAlertSystem::SoftwareAlert].Connect(this, &Tarvo_Sorva_Drc::OnSoftwareAlert);
    pins[TarvoAlertSystem::TemperatureWarning].Connect(this, &Tarvo_Sorva_Drc::OnTemperatureAlert);
    pins[TarvoAlertSystem::VitaFramerOverflow].Connect(this,
                                                       &Tarvo_Sorva_Drc::OnVitaFramerOverflowAlert);
    pins[TarvoAlertSystem::Trigger].Connect(this, &Tarvo_Sorva_Drc::OnTriggerAlert);
    pins[TarvoAlertSystem::InputOverrange].Connect(this, &Tarvo_Sorva_Drc::OnInputOverrangeAlert);
}

// Like the handlers after it, names its alert itself: the pin it was bound to in BindAlertHandlers
// is what tells the kind.
void Tarvo_Sorva_Drc::OnTimestampRolloverAlert(AlertSignalEvent& event)
{
    PostStatusMessage(AlertText(TarvoAlertSystem::TimestampRollover, event));
}

void Tarvo_Sorva_Drc::OnSoftwareAlert(AlertSignalEvent& event)
{
    PostStatusMessage(AlertText(TarvoAlertSystem::SoftwareAlert, event));
}

void Tarvo_Sorva_Drc::OnTemperatureAlert(AlertSignalEvent& event)
{
    PostStatusMessage(AlertText(TarvoAlertSystem::TemperatureWarning, event));
}

void Tarvo_Sorva_Drc::OnVitaFramerOverflowAlert(AlertSignalEvent& event)
{
    PostStatusMessage(AlertText(TarvoAlertSystem::VitaFramerOverflow, event));
}

void Tarvo_Sorva_Drc::OnTriggerAlert(AlertSignalEvent& event)
{
    PostStatusMessage(AlertText(TarvoAlertSystem::Trigger, event));
}

void Tarvo_Sorva_Drc::OnInputOverrangeAlert(AlertSignalEvent& event)
{
    PostStatusMessage(AlertText(TarvoAlertSystem::InputOverrange, event));
}

// Posts the identity as raw codes in hex, so a code that the name tables turn into "Unknown" can
// still be read here.
void Tarvo_Sorva_Drc::BoardInfoText()
{
    ITarvoLogicVersionInfo& info = m_board.LogicVersionInfo();
    PostStatusMessage("Logic Version: " + Hex(info.LogicRevision()) + ", Hdw Variant: " +
                      Hex(info.HardwareVariant()) + ", Revision: " + Hex(info.PciLogicRevision()) +
                      ", Subrevision: " + Hex(info.LogicSubRevision()));
    PostStatusMessage(
        "Board Family: " + Hex(info.PciLogicFamily()) + ", Type: " + Hex(info.BoardType()) +
        ", Board Revision: " + Hex(info.PcbRevision()) + ", Chip: " + Hex(info.Chip()));
    // The lane count is in hex here but in decimal in PcieGenText, so the two texts differ from
    // ten lanes up.
    PostStatusMessage(
        "PCI Express Lanes: " + Hex(m_board.PacketDevice()->Device().PciExpressLanes()) +
        (m_board.PacketDevice()->Device().IsPciExpressGen2() ? " Gen 2" : " Gen 1"));
}

void Tarvo_Sorva_Drc::ClockOutputsText()
{
    PostStatusMessage("Clock output data");
    IAd951xPll* pll = m_board.RawClockDevices().Pll();
    // Without a PLL, or with one that gives no outputs, the heading already posted stays the only
    // line.
    const MultiTimebaseDevice* outputs = pll ? pll->Outputs() : nullptr;
    if (!outputs)
        return;
    for (unsigned i = 0; i < outputs->OutputCount(); ++i)
        PostStatusMessage("Out # " + Hex(i) + ":  Divider: " + Hex(outputs->Divider(i)) +
                          ", Out Freq: " + Frequency(outputs->OutputFrequency(i)) +
                          ", Actual: " + Frequency(outputs->ActualFrequency(i)));
}

std::string Tarvo_Sorva_Drc::BoardTypeText()
{
    ITarvoLogicVersionInfo& info = m_board.LogicVersionInfo();
    return BoardTypeTextOf(static_cast<int>(info.BoardType()), static_cast<int>(info.Chip()));
}

// Read through the DSP module set, not the logic version info that the identity texts around it
// use.
std::pair<std::string, std::string> Tarvo_Sorva_Drc::ProjectInfo()
{
    return {m_dsp.projectInfo.VersionText(), m_dsp.projectInfo.SubVersionText()};
}

// The code as hex text; the variant and the two revisions below are handed out as plain numbers.
std::string Tarvo_Sorva_Drc::LogicRevisionText()
{
    return Hex(m_board.LogicVersionInfo().LogicRevision());
}

int Tarvo_Sorva_Drc::HardwareVariant()
{
    return static_cast<int>(m_board.LogicVersionInfo().HardwareVariant());
}

int Tarvo_Sorva_Drc::PciLogicRevision()
{
    return static_cast<int>(m_board.LogicVersionInfo().PciLogicRevision());
}

int Tarvo_Sorva_Drc::LogicSubRevision()
{
    return static_cast<int>(m_board.LogicVersionInfo().LogicSubRevision());
}

std::string Tarvo_Sorva_Drc::FamilyName()
{
    return FamilyNameOf(static_cast<int>(m_board.LogicVersionInfo().PciLogicFamily()));
}

std::string Tarvo_Sorva_Drc::BoardName()
{
    return BoardNameOf(static_cast<int>(m_board.LogicVersionInfo().BoardType()));
}

std::string Tarvo_Sorva_Drc::PcbRevisionText()
{
    // The prefix must be a std::string, since adding a char to a literal would move a pointer. The
    // sum is an int and is cast back to be appended as a letter: revision 0 gives "RevA", 2 gives
    // "RevC". Only 0 to 25 give a capital letter.
    return std::string("Rev") +
           static_cast<char>('A' + static_cast<int>(m_board.LogicVersionInfo().PcbRevision()));
}

std::string Tarvo_Sorva_Drc::ChipName()
{
    return ChipNameOf(static_cast<int>(m_board.LogicVersionInfo().Chip()));
}

std::string Tarvo_Sorva_Drc::PcieGenText()
{
    // Two generations are told apart: whatever is not Gen 2 reads "Gen 1". Eight lanes at Gen 2
    // give "8 Gen 2".
    return std::to_string(m_board.PacketDevice()->Device().PciExpressLanes()) +
           (m_board.PacketDevice()->Device().IsPciExpressGen2() ? " Gen 2" : " Gen 1");
}

} // namespace Corvane
