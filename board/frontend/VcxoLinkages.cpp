/*
 * Builds the two VCXO linkages, one on bit-banged pins and one on the I2C master core, both with
 * the same address byte.
 */
#include "board/frontend/VcxoLinkages.h"

namespace Corvane {

Tarvo_Std_I2CLinkage::Tarvo_Std_I2CLinkage(IAddressingSpace& window, const Record& record)
    : m_register(window, record.vcxoI2c), m_device(&m_pins, Layout::VcxoAddressByte, false, false)
{
    m_device.SetFinalNack(true);
}

Tarvo_MasterCore_I2CLinkage::Tarvo_MasterCore_I2CLinkage(
    IAddressingSpace& window, const Record& record, const I2C_MasterCore::RegisterIndexes& core)
    : m_register(window, record.vcxoI2c), m_core(window, core, Layout::VcxoAddressByte)
{
}

} // namespace Corvane
