// Fuzz seeds are replayed by other harnesses and typed into consoles too, so none may name a
// file outside the folder it runs in: no system or home path, no climb out of the folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

const std::filesystem::path kCorpus = std::filesystem::path(LUMO_SOURCE_DIR) / "fuzz" / "corpus";

// A path that leaves the working folder: a system root, the home folder, a parent folder or a
// drive. A '/' inside a word (Forth's /mod, a key path) is not one.
const std::regex kOutsidePath(
    R"((^|[^A-Za-z0-9_.])/(etc|usr|bin|sbin|lib|lib64|dev|proc|sys|home|root|var|tmp|opt|boot|)"
    R"(mnt|media|run|srv)(/|[^A-Za-z0-9_.]|$)|~/|(^|[^.])\.\.[/\\]|(^|[^A-Za-z])[A-Za-z]:\\)",
    std::regex::ECMAScript);

} // namespace

TEST(FuzzCorpus, SeedsNameNoPathOutsideTheirFolder)
{
    std::size_t seeds = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kCorpus)) {
        if (!entry.is_regular_file())
            continue;
        ++seeds;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        std::smatch found;
        EXPECT_FALSE(std::regex_search(text, found, kOutsidePath))
            << entry.path().lexically_relative(kCorpus) << " names \"" << found.str() << '"';
    }
    EXPECT_GT(seeds, 0u);
}

TEST(FuzzCorpus, OutsidePathsAreRecognised)
{
    struct Case
    {
        const char* text;
        bool outside;
    };
    const Case cases[] = {
        {R"(s" /etc/passwd" delete-file .)", true},
        {"PLOT /tmp/Plot.bin", true},
        {"Application=sz:/opt/viewer/bin/viewer", true},
        {"include ~/.profile", true},
        {"FilterFile=..\\..\\Config\\Ddc.txt", true},
        {"Path=C:\\Windows", true},
        {"/dev/null", true},
        {"10 3 /mod . .", false},
        {"s\" ./seed-victim.txt\" delete-file .", false},
        {"[Software\\Corvane Systems\\Trevia]", false},
        {"PLOT Plot.bin", false},
        {"Application=sz:viewer/bin/viewer", false},
        {"1.5e3 f. ...", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.outside, std::regex_search(std::string(c.text), kOutsidePath)) << c.text;
}
