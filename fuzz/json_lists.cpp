// JSON list and array reads over any document: every read ends and stays within the array.

#include "settings/JsonProtocol.h"
#include "support/StringList.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace Corvane;

// Parses the input as one JSON document, then reads a fixed set of keys as lists and arrays,
// whatever those keys hold. Input that makes the parser throw ends the run early. Every result is
// checked against the container it filled.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    JsonProtocol json(100000);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        json.Parse(in);
    } catch (...) {
        return 0;
    }
    for (const char* key : {"l", "a", "l.Data", "a[0]", "o.l"}) {
        StringList list;
        const int count = json.ReadList(key, list, false);
        // The list is new for each key, so its count can come only from this read.
        if (count < 0 || static_cast<std::size_t>(count) != list.Count())
            std::abort();
        std::vector<std::string> strings;
        const std::size_t read = json.ReadStringArray(key, strings);
        // An element takes at least one byte of text, so the input size bounds the count: [1,2] is
        // 5 bytes for 2 elements.
        if (read != strings.size() || read > size)
            std::abort(); // more elements than the document could hold
        std::vector<char> chars(4);
        std::vector<int> ints(4);
        std::vector<float> floats(4);
        std::vector<double> doubles(4);
        (void)json.ReadCharArray(key, chars);
        (void)json.ReadIntArray(key, ints);
        (void)json.ReadFloatArray(key, floats);
        (void)json.ReadDoubleArray(key, doubles);
        if (chars.size() != 4 || ints.size() != 4 || floats.size() != 4 || doubles.size() != 4)
            std::abort();
    }
    return 0;
}
