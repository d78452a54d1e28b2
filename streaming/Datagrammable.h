#pragma once

#include <cstdint>

namespace Corvane {

// A run of 32-bit words that views can be laid over: packet data, headers, trailers, images.
class IDatagrammable
{
public:
    virtual ~IDatagrammable() = default;

    virtual std::uint64_t SizeInWords() = 0;
    virtual std::uint32_t* Words() = 0;
    // Gives the owner private words; true when they were shared or absent.
    virtual bool MakeUnique() = 0;
    virtual void Resize(std::uint64_t words) = 0;
    // Bytes at the end of the words that are not payload.
    virtual std::uint32_t PadBytes() { return 0; }
};

} // namespace Corvane
