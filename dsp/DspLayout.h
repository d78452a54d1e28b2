#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The DSP firmware's register map in the board's logic space: eight windows of 0x100 words
// from word 0x2000, window n holding the module of family n. The DSP register model and the
// simulated firmware both read it.
struct DspLayout
{
    static constexpr std::uint32_t Base = 0x2000; // logic-space word of window 0
    static constexpr std::uint32_t WindowWords = 0x100;
    static constexpr std::uint32_t Windows = 8;
    static constexpr std::uint32_t Words = WindowWords * Windows;
    static constexpr std::uint32_t WindowOffset(std::uint32_t window)
    {
        return Base + WindowWords * window;
    }

    // Families (= windows).
    static constexpr int ProjectFamily = 0;
    static constexpr int CommonFamily = 1;
    static constexpr int DdcFamily = 2;
    static constexpr int DucFamily = 3;
    static constexpr int SpectralFamily = 4;
    static constexpr int Families = 8;

    // Project information (window 0).
    static constexpr std::uint32_t ProjectVersion = 0;
    static constexpr std::uint32_t ProjectCoreEnable = 1;
    static constexpr std::uint32_t ProjectSubVersion = 3;
    static constexpr BitField CoreEnableMask{0, 16};
    // Sub-version bits 8-15: at 4 or less the application routes the spectrum streams.
    static constexpr BitField SubVersionRouting{8, 8};

    // Module header (every module window).
    static constexpr std::uint32_t ModuleEnable = 0; // submodule-present mask
    static constexpr std::uint32_t CommandTrigger = 1;
    static constexpr std::uint32_t CoreIndex = 2;
    static constexpr std::uint32_t ParentIndex = 3;
    static constexpr std::uint32_t ClockRate = 4;     // DSP common module
    static constexpr std::uint32_t ModuleVersion = 4; // DDC and DUC modules
    static constexpr std::uint32_t ModuleConfig = 5;
    static constexpr std::uint32_t Decimation = 6;
    static constexpr std::uint32_t ModuleReset = 7;
    static constexpr std::uint32_t ControlFlag = 8;
    static constexpr std::uint32_t HeaderWords = 0x10;
    static constexpr BitField SubmoduleMask{0, 16};
    static constexpr int CommandTriggerBit = 0;
    static constexpr int ResetBit = 0;
    static constexpr BitField SelectField{0, 12}; // core and parent index
    // A module window with no module in it answers this at its word 0.
    static constexpr std::uint32_t NoModule = 0xDA55;

    // Version and configuration words (module 4/5, submodule block + 0/+1).
    static constexpr BitField CoreCount{0, 6};
    static constexpr BitField ChannelsPerCore{6, 10};
    static constexpr BitField VersionNumber{16, 16};
    static constexpr BitField SampleWidthCode{0, 4};
    // The bits of each sample part a width code gives.
    static constexpr unsigned SampleWidth(std::uint32_t code)
    {
        switch (code) {
        case 0:
            return 16;
        case 2:
            return 24;
        case 3:
            return 32;
        default:
            return 8;
        }
    }
    static constexpr int ConfigBit4 = 4;
    static constexpr int ConfigIqOffBit = 5; // set: real samples, not I/Q pairs
    static constexpr int ConfigBit6 = 6;
    static constexpr int ConfigBit7 = 7;
    static constexpr BitField ConfigVariant{8, 4};

    // Submodule blocks: 16 words each; version, configuration and reset at +0, +1, +3. Words
    // from +4 on address the selected (parent, core).
    static constexpr std::uint32_t BlockWords = 0x10;
    static constexpr std::uint32_t SubVersion = 0;
    static constexpr std::uint32_t SubConfig = 1;
    static constexpr std::uint32_t SubReset = 3;
    static constexpr std::uint32_t FirstBanked = 4;
    static constexpr std::uint32_t PresentBit(std::uint32_t block) { return 1u << (block / 0x10); }

    // DSP common module (window 1).
    struct Common
    {
        static constexpr std::uint32_t PowerMeter = 0x20;
        static constexpr std::uint32_t AccumulatePoints = 0x24;
        static constexpr std::uint32_t PowerSource = 0x25;
        static constexpr std::uint32_t PowerData = 0x26;
        static constexpr std::uint32_t PowerReady = 0x27;
        static constexpr BitField AccumulateField{0, 5};
        static constexpr BitField SourceField{0, 3};
        static constexpr std::uint32_t Overflow = 0x30;
        static constexpr std::uint32_t OverflowData = 0x34;
        static constexpr BitField OverflowFlags{0, 8};
        static constexpr std::uint32_t ToneGenerator = 0x50;
        static constexpr std::uint32_t ToneFrequency1 = 0x54;
        static constexpr std::uint32_t TonePhase1 = 0x55;
        static constexpr std::uint32_t ToneGain1 = 0x56;
        static constexpr std::uint32_t ToneFrequency2 = 0x58;
        static constexpr std::uint32_t TonePhase2 = 0x59;
        static constexpr std::uint32_t ToneGain2 = 0x5a;
        static constexpr BitField GainField{0, 16};
        // dB = 10 log10(power word) - PowerOffsetDb.
        static constexpr double PowerOffsetDb = 92.3296;
    };

    // DDC module (window 2); the DUC (window 3) shares the peripheral, tuner, filter and
    // framer blocks.
    struct Ddc
    {
        static constexpr std::uint32_t Peripheral = 0x10;
        static constexpr std::uint32_t Bypass = 0x14;
        static constexpr int BypassBit = 0; // of Bypass
        static constexpr std::uint32_t Source = 0x15;
        static constexpr std::uint32_t SpectrumInversion = 0x16;
        static constexpr int InvertBit = 0; // of SpectrumInversion
        static constexpr std::uint32_t FilterSelection1 = 0x17;
        static constexpr std::uint32_t FilterSelection2 = 0x18;
        static constexpr std::uint32_t InputStreamId = 0x1f; // DUC only
        static constexpr BitField SourceField{0, 8};
        // Input-source codes (of the power meter too): ADC input n is n, then the test signal.
        static constexpr std::uint32_t TestSource = 2;
        static constexpr BitField FilterField{0, 3};
        static constexpr BitField InputStreamIdField{0, 16};

        static constexpr std::uint32_t Tuner = 0x20;
        static constexpr std::uint32_t TunerFrequency = 0x24;
        static constexpr std::uint32_t TunerPhase = 0x25;
        static constexpr std::uint32_t ScheduleCount = 0x26;
        static constexpr std::uint32_t ScheduleProgramEnable = 0x27;
        static constexpr std::uint32_t ScheduleAddress = 0x28;
        static constexpr std::uint32_t ScheduleData = 0x29;
        static constexpr std::uint32_t ScheduleDataOut = 0x2a;
        static constexpr BitField ScheduleCountField{0, 16};
        static constexpr int ScheduleEnableBit = 31;
        static constexpr BitField ScheduleAddressField{0, 12};

        static constexpr std::uint32_t PolyPhase = 0x30;
        static constexpr std::uint32_t PolyPhaseCoeffs = 0x34;
        static constexpr std::uint32_t PolyPhaseBStart = 0x35;

        static constexpr std::uint32_t LowPass = 0x40;
        static constexpr std::uint32_t CicRate = 0x44;
        static constexpr std::uint32_t CicLsb = 0x45;
        static constexpr std::uint32_t CfirCoeffs = 0x46;
        static constexpr std::uint32_t CfirBStart = 0x47;
        static constexpr std::uint32_t PfirCoeffs = 0x48;
        static constexpr std::uint32_t PfirBStart = 0x49;
        static constexpr std::uint32_t Fir1Coeffs = 0x4a;
        static constexpr std::uint32_t Fir1BStart = 0x4b;
        static constexpr std::uint32_t Fir2Coeffs = 0x4c;
        static constexpr std::uint32_t Fir2BStart = 0x4d;
        static constexpr BitField CicRateField{0, 16};
        static constexpr BitField CoeffField{0, 18};
        static constexpr BitField ShiftField{0, 8};
        static constexpr int ShiftDirectionBit = 8;

        static constexpr std::uint32_t Channelizer = 0x70;
        static constexpr std::uint32_t ChannelizerScale = 0x74;
        static constexpr BitField ScaleField{0, 10};

        static constexpr std::uint32_t Framer = 0xe0;
        static constexpr std::uint32_t FramerEnable = 0xe4;
        static constexpr std::uint32_t FramerSize = 0xe5;
        static constexpr std::uint32_t FramerStreamId = 0xe6;
        static constexpr std::uint32_t FrameMode = 0xe8;
        static constexpr std::uint32_t FrameSize = 0xe9;
        static constexpr std::uint32_t FrameCount = 0xea;
        static constexpr std::uint32_t FrameDelay = 0xeb;
        static constexpr std::uint32_t FrameReEnable = 0xec;
        static constexpr int FramerOnBit = 0; // of FramerEnable
        static constexpr BitField PacketSizeField{0, 16};
        static constexpr BitField StreamIdLow{0, 16};
        static constexpr BitField StreamIdHigh{16, 16};
        static constexpr int FrameModeBit = 0;
        static constexpr int FrameSecondBit = 4;
        static constexpr int FrameSchedulerBit = 8;
        static constexpr BitField FrameField{0, 24};
        static constexpr BitField ReEnableField{0, 8};

        // Stream id halves of a framer: enabled or not in the high half, the stream in the low.
        static constexpr std::uint32_t StreamEnabled = 1;
        static constexpr std::uint32_t StreamDisabled = 0x8000;
        static constexpr std::uint32_t FirstStream = 512; // low half of core 0
        // A framer's packet size after reset: 7 VITA header words, 4096 samples, 1 trailer.
        static constexpr std::uint32_t DefaultPacketWords = 4104;
        static constexpr std::uint32_t VitaHeaderWords = 7;
        static constexpr std::uint32_t VitaTrailerWords = 1;
        // The VITA header of a framer's packets: word 0's packet type and timestamp codes (the
        // timestamp unit's, VitaPacketizerLayout), word 4 the integer and words 5-6 the
        // fractional timestamp.
        static constexpr BitField VitaPacketType{28, 4};
        static constexpr std::uint32_t VitaDataPacket = 1; // data with a stream id
        static constexpr BitField VitaTsf{20, 2};
        static constexpr BitField VitaTsi{22, 2};
        static constexpr std::uint32_t VitaIntegerStamp = 4;
        static constexpr std::uint32_t VitaFractionalStamp = 5;
    };

    // Spectral module (window 4).
    struct Spectral
    {
        static constexpr std::uint32_t Peripheral = 0x10;
        static constexpr std::uint32_t Bypass = 0x14;
        static constexpr std::uint32_t Source = 0x15;
        static constexpr std::uint32_t BypassWindowing = 0x16;
        static constexpr std::uint32_t OutputMode = 0x17;
        // Input-source codes: DDC channel n's output is n, ADC input n (below 8) 1 << (16 + n),
        // the test signal 1 << 24.
        static constexpr std::uint32_t AdcSource(std::uint32_t input) { return 1u << (16 + input); }
        static constexpr std::uint32_t TestSource = 1u << 24;

        static constexpr std::uint32_t MultiBuffer = 0x20;
        static constexpr std::uint32_t WindowSize = 0x24;
        static constexpr std::uint32_t Delay = 0x25;

        static constexpr std::uint32_t Windowing = 0x30;
        static constexpr std::uint32_t CoeffAddress = 0x34;
        static constexpr std::uint32_t CoeffData = 0x35;
        static constexpr std::uint32_t CoeffProgramEnable = 0x36;
        static constexpr BitField CoeffAddressField{0, 16};
        static constexpr BitField CoeffDataField{0, 16};
        static constexpr BitField ProgramEnableField{0, 2};

        static constexpr std::uint32_t Fft = 0x40;

        static constexpr std::uint32_t PostProc = 0x50;
        static constexpr std::uint32_t TriggerMode = 0x54;
        static constexpr std::uint32_t SingleTrigger = 0x55;
        static constexpr std::uint32_t FrameDecimation = 0x56;
        static constexpr std::uint32_t ThresholdProgramEnable = 0x58;
        static constexpr std::uint32_t ThresholdAddress = 0x59;
        static constexpr std::uint32_t ThresholdData = 0x5a;
        static constexpr std::uint32_t ThresholdReadback = 0x5b;
        static constexpr std::uint32_t FasdCoeff = 0x5c;
        static constexpr BitField TriggerModeField{0, 2};
        static constexpr BitField FrameDecimationField{0, 16};
        static constexpr BitField ThresholdAddressField{0, 15};
        static constexpr BitField ThresholdDataField{0, 16};
        static constexpr BitField FasdField{0, 16};
        static constexpr std::uint32_t TriggerDisabled = 0;
        static constexpr std::uint32_t TriggerSingle = 1;
        static constexpr std::uint32_t TriggerContinuous = 2;

        static constexpr std::uint32_t Framer = 0xe0;
        static constexpr std::uint32_t FramerEnable = 0xe4;
        static constexpr std::uint32_t FramerSize = 0xe5;
        static constexpr std::uint32_t FramerStreamId = 0xe6;
        static constexpr std::uint32_t FirstStream = 1024; // low half of core 0

        // One FFT frame: 32768 input points, 16384 bins out (0 to half the input rate).
        static constexpr std::uint32_t Points = 32768;
        static constexpr std::uint32_t Bins = Points / 2;
        static constexpr double MaxInputHz = 2.5e8; // ADC input is halved down to this
        // Spectrum packets: tag 0x40 + 2i on stream 2 + 2i, 0x41 + 2i on 3 + 2i (payload words).
        static constexpr std::uint32_t SpectrumStream(std::uint32_t core) { return 2 + 2 * core; }
        static constexpr std::uint32_t SpectrumTag(std::uint32_t core) { return 0x40 + 2 * core; }
        static constexpr std::uint32_t SpectrumPayload = 0x4040; // 16448
        static constexpr std::uint32_t AuxiliaryPayload = 0x208; // 520
        static constexpr std::uint32_t SpectrumHeaderWords = 64; // then one word per bin
        static constexpr std::uint32_t AuxiliaryHeaderWords = 8; // then 512 peak words
        static constexpr std::uint32_t AuxiliaryBins = 512;
        // A bin word of a full-scale tone with no window: 2^24.
        static constexpr double FullScaleBin = 16777216.0;
    };
};

} // namespace Corvane
