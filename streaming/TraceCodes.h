#pragma once

#include <cstdint>

namespace Corvane {

// Codes of a packet device's diagnostic trace words (code in the top byte, value below).
namespace TraceCode {
enum Code : std::uint32_t {
    // Interrupt scheme: one interrupt status word decoded.
    StatusWord = 4,
    // Stream engine: end of the transmit priming.
    PrimeTransmitEnd = 13,
    // Device map: one credit, with the credit status word before and after it.
    CreditStatusBefore = 16,
    CreditChannel = 17,
    CreditWords = 18,
    CreditStatusAfter = 19,
    CreditWordsLow = 20,
    CreditWordsHigh = 21,
    // Stream engine: queue depths around taking and sending a buffer.
    ReceiveQueueBeforeTake = 24,
    ReceiveQueueAfterTake = 25,
    TransmitQueueBeforeSend = 26,
    TransmitQueueAfterSend = 27,
    // Interrupt scheme, transmit side.
    TransmitNotify = 48,
    TransmitCreditNotify = 49,
    TransmitQueueBeforePass = 50,
    TransmitQueueAfterPass = 51,
    TransmitPassMode = 80,
    OutgoingReadIndex = 86,
    OutgoingBoardRead = 87,
    TransmitCreditStatus = 88,
    TransmitPassWords = 90,
    TransmitPassFree = 91,
    TransmitPassWrite = 92,
    TransmitPassBoardRead = 93,
    TransmitPassCreditStatus = 94,
    TransmitPassEnd = 95,
    // Interrupt scheme, queued receive.
    ReceiveUsed = 113,
    ReceiveSize = 114,
    ReceivePeripheralId = 115,
    ReceiveReadIndex = 122,
    ReceiveBoardWrite = 123,
    ReceiveCreditStatus = 124,
    ReceiveNextSize = 125,
    BadPacketSize = 126,
    LargePacket = 127,
    // Stream engine: a receive queue deeper than 256 buffers.
    ReceiveQueueDeep = 136,
    // Interrupt scheme: the service thread's pass.
    PendingInterrupts = 148,
    QueuedWords = 149,
    QueuedWordsAfterPass = 150,
    WordCountAfterPass = 151,
    QueueWake = 154,
    HighestPending = 159,
    // VITA stream.
    VitaPacketInit = 176,
    PackerData = 177,
    VitaTransmitService = 184,
    VitaTransmitNotify = 185,
    NotifyVitaTransmit = 187,
    VitaDataRequired = 190,
    ParserTransmitSlot = 191,
    // Stream engine: start, stoppage and stop sequences.
    StartPrimed = 192,
    VitaReceiveBeforeTake = 200,
    VitaReceiveAfterTake = 201,
    StoppageStep = 227,
    StopStep = 228,
    TransmitStoppedHook = 236,
    PeekEmptyTransmit = 240,
};
} // namespace TraceCode

} // namespace Corvane
