/*
 * Feeds packets into a file image that the viewer plots, on top of the descriptor and commands of
 * TreviaLink. SetIndex fixes the file and slot names, Start sizes and opens the image from the
 * descriptor's fields, Update overwrites its samples from the beginning, and Stop closes it.
 * m_plotting guards the sequence: Update and Stop do nothing before Start, and a second Start does
 * nothing before Stop.
 */
#include "settings/TreviaPlotter.h"

#include "settings/MappedDataSet.h"
#include "settings/Sample.h"
#include "streaming/Buffer.h"
#include "support/OsHelpers.h"

#include <algorithm>

namespace Corvane {

TreviaPlotter::TreviaPlotter(int index) : m_data(std::make_unique<MappedDataSet>())
{
    SetIndex(index);
}

TreviaPlotter::~TreviaPlotter()
{
    // Stop uses the image and the descriptor, so it must run before m_data is released and the
    // base class is destroyed.
    if (m_plotting)
        Stop();
    m_data.reset();
}

std::string TreviaPlotter::ImageFileName(int index)
{
    return ApplicationFolder() + "TreviaPlotter_" + std::to_string(index) + ".bin";
}

void TreviaPlotter::SetUpdateRate(double rate)
{
    // Keeps the rate above 0, as Start and Update divide by it. NaN fails the test too.
    if (rate > 0.0)
        m_updateRate = rate;
}

void TreviaPlotter::SetIndex(int index)
{
    m_index = index;
    // Must precede ReadDescriptor, which derives its path from FileName. The slot name and source
    // are set after the read, which would otherwise replace them with stored values.
    FileName = ImageFileName(index);
    ReadDescriptor();
    System.ServerSlotName = "TreviaPlotter_" + std::to_string(index);
    System.Source = 1;
    // The viewer must skip the size field, whatever an earlier descriptor said.
    HeaderBytes = ImageHeaderBytes;
    WriteDescriptor();
}

void TreviaPlotter::Start()
{
    if (m_plotting)
        return;
    HeaderBytes = ImageHeaderBytes;
    WriteDescriptor();
    m_data->SetOpen(false);
    m_data->SetFileName(FileName);
    m_data->SetDataType(DataType);
    m_data->SetChannels(NumberOfChannels);
    m_data->SetDevices(NumberOfDevices);
    m_data->SetSignificantBits(SignificantBits);
    m_data->SetComplex(Complex);
    m_data->SetHeaderBytes(ImageHeaderBytes);
    // Needs the layout set above, as SampleBytes depends on it. Negative values are raised first,
    // since cast to unsigned they would become huge. 1000 samples of 2 bytes on 1 channel give
    // 2000 bytes, and 2008 with the header.
    const auto samples = static_cast<std::uint64_t>(std::max(0, Size)) *
                         static_cast<std::uint64_t>(std::max(1, NumberOfChannels)) *
                         static_cast<std::uint64_t>(std::max(0, m_data->SampleBytes()));
    m_data->Resize(ImageHeaderBytes + samples);
    m_data->ReadOnly = false;
    m_data->CreateNew = true;
    m_data->SetOpen(true);
    Plot();
    // Set back by one interval, 1 second at the default rate, so the first packet does not have to
    // wait.
    m_lastUpdate = m_stopWatch.Now() - 1.0 / m_updateRate;
    m_plotting = true;
}

void TreviaPlotter::Stop()
{
    if (!m_plotting)
        return;
    m_data->SetOpen(false);
    Quit();
    // Read after Quit, so that changes the viewer stored before ending are included.
    ReadDescriptor();
    m_plotting = false;
}

void TreviaPlotter::Update(Buffer& buffer)
{
    if (!m_plotting)
        return;
    const double now = m_stopWatch.Now();
    // A packet that comes too early is dropped, not queued.
    if (now - m_lastUpdate < 1.0 / m_updateRate)
        return;
    m_lastUpdate = now;

    const std::uint64_t dataBytes = buffer.SizeInWords() * 4;
    const std::uint64_t pad = buffer.PadBytes();
    // 10 words with 2 pad bytes give 38 bytes of payload, which is 9 whole samples of 4 bytes; the
    // rest is left out. Padding larger than the data gives 0 instead of wrapping around.
    const std::uint64_t payload = pad > dataBytes ? 0 : dataBytes - pad;
    const auto sampleBytes = static_cast<std::uint64_t>(std::max(0, m_data->SampleBytes()));
    std::uint64_t count = 0;
    if (sampleBytes != 0) {
        const std::uint64_t size = m_data->ImageSize();
        const std::uint64_t room = size > ImageHeaderBytes ? size - ImageHeaderBytes : 0;
        count = std::min(payload / sampleBytes, room / sampleBytes);
    }

    const int channels = m_data->Channels();
    // The loop copies samples in packet order, whatever channel they belong to, so the image
    // counts as one channel until the real number is put back below.
    m_data->SetChannels(1);
    buffer.MakeUnique();
    const auto* data = reinterpret_cast<const std::uint8_t*>(buffer.Words());
    const int elementBytes = m_data->ElementBytes();
    const bool complex = m_data->IsComplex();
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto sample = ComplexSample::FromRaw(data + i * sampleBytes, elementBytes, complex);
        if (i == 0)
            m_data->WriteSampleAt(0, sample);
        else
            m_data->WriteSample(sample);
    }
    m_data->SetChannels(channels);
    Refresh();
}

} // namespace Corvane
