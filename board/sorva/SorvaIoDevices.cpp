/*
 * Connects the board's analog input and output devices to the ADC block, ID-ROM pages and
 * calibration objects of the map they are built on. Channel switching goes straight through to the
 * map's common ADC block.
 */
#include "board/sorva/SorvaIoDevices.h"

#include "board/frontend/Converters.h"
#include "board/identity/Identity.h"
#include "board/identity/IdentityLayout.h"

namespace Corvane {

int Tarvo_Sorva_AnalogInInfo::SampleBits()
{
    // m_map is a borrowed pointer, so the map has to outlive this object.
    return static_cast<int>(IdentityLayout::AdcBits(m_map->Info().LogicRevision()));
}

Tarvo_SorvaInputDevice::Tarvo_SorvaInputDevice(ITarvoIoDeviceMap& map,
                                               Tarvo_Sorva_AnalogInInfo* info)
    : TarvoInputDevice(map), m_info(info),
      m_calibration(&map.IdromPage(CalibrationPage), IdromLayout::CalibrationStart, Channels,
                    CalibrationScale, &map.AdcCalibration())
{
}

void Tarvo_SorvaInputDevice::DisableAllChannels()
{
    Map().AdcCommon().DisableChannels();
}

void Tarvo_SorvaInputDevice::EnableChannel(std::uint32_t channel, bool on)
{
    Map().AdcCommon().SetChannelEnabled(channel, on);
}

Tarvo_SorvaOutputDevice::Tarvo_SorvaOutputDevice(ITarvoIoDeviceMap& map)
    : TarvoOutputDevice(map),
      m_calibration(&map.IdromPage(CalibrationPage), IdromLayout::CalibrationStart, 0, 0,
                    &map.DacCalibration())
{
    map.EnableDacSubDevices();
}

} // namespace Corvane
