/*
 * Simulates a module cage as an I2C bus with one ID EEPROM that comes and goes. The constructor
 * loads a generated ID image, and SetModulePresent only attaches or detaches the EEPROM, so its
 * contents outlast an unplugging.
 */
#include "sim/board/TransceiverCage.h"

namespace Sim {

namespace {

I2CEepromSlave::Config IdEeprom()
{
    I2CEepromSlave::Config config;
    config.sizeBytes = TransceiverCage::IdBytes;
    config.pageBytes = 8;
    return config;
}

// Fills exactly 16 bytes, cutting longer text; the caller makes sure at + 16 fits in the vector.
void PutText(std::vector<std::uint8_t>& bytes, std::size_t at, const std::string& text)
{
    for (std::size_t i = 0; i < 16; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

} // namespace

TransceiverCage::TransceiverCage(Kind kind, const I2CBusModel::Pins& pins, int number)
    : m_bus(OnWordZero(pins)), m_eeprom(IdEeprom()),
      m_mask(1u << pins.sclDrive | 1u << pins.sdaDrive | 1u << pins.sclIn | 1u << pins.sdaIn)
{
    m_eeprom.Load(0, ModuleId(kind, number));
}

I2CBusModel::Pins TransceiverCage::OnWordZero(I2CBusModel::Pins pins)
{
    // Read and Write use index 0, and the bus ignores any index other than its pins' word.
    pins.word = 0;
    return pins;
}

void TransceiverCage::SetModulePresent(bool present)
{
    if (present == m_present)
        return;
    m_present = present;
    if (present)
        m_bus.Attach(IdAddress, m_eeprom);
    else
        m_bus.Slaves().Detach(IdAddress);
}

std::vector<std::uint8_t> TransceiverCage::ModuleId(Kind kind, int number)
{
    const IdLayout& at = kind == Kind::Sfp ? SfpId : QsfpId;
    std::vector<std::uint8_t> bytes(IdBytes, 0);
    bytes[at.identifier] = kind == Kind::Sfp ? SfpIdentifier : QsfpIdentifier;
    if (kind == Kind::Qsfp)
        bytes[0] = QsfpIdentifier; // the lower page repeats it
    PutText(bytes, at.vendorName, "LUMO SIM");
    PutText(bytes, at.serial, "SIM-" + std::to_string(number));
    // Runs after the fields are filled and keeps the low eight bits. An SFP sums to 841 = 0x349,
    // stored as 0x49; its serial at 68 lies outside the summed bytes 0 to 62.
    unsigned sum = 0;
    for (std::size_t i = at.checkFirst; i < at.checkByte; ++i)
        sum += bytes[i];
    bytes[at.checkByte] = static_cast<std::uint8_t>(sum);
    return bytes;
}

} // namespace Sim
