// The checkout holds sources: the data files and plot descriptors a run of the program writes
// into its working folder are neither committed nor picked up by git.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const std::filesystem::path kRoot = LUMO_SOURCE_DIR;

struct Output
{
    int status = -1;
    std::string text;
};

// Runs git in the checkout; the arguments are fixed texts of this file.
Output Git(const std::string& arguments)
{
    Output out;
    const std::string command = "git -C '" + kRoot.string() + "' " + arguments + " 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), int(buffer.size()), pipe))
        out.text += buffer.data();
    out.status = ::pclose(pipe);
    return out;
}

bool InGitCheckout()
{
    return Git("rev-parse --is-inside-work-tree").text == "true\n";
}

} // namespace

TEST(Checkout, CommitsNoDataOrDescriptorFiles)
{
    if (!InGitCheckout())
        GTEST_SKIP() << "not a git checkout";
    EXPECT_EQ("", Git("ls-files -- '*.bin' '*.tvx'").text);
}

TEST(Checkout, IgnoresTheFilesARunWrites)
{
    if (!InGitCheckout())
        GTEST_SKIP() << "not a git checkout";
    for (const char* file : {"Data0.bin", "Data1_20240101_120000.bin", "FFTData0.bin", "Data0.tvx",
                             "app/Plot.tvx", "ClockSettings0.ini"})
        EXPECT_EQ(0, Git(std::string("check-ignore -q --no-index ") + file).status) << file;
    EXPECT_NE(0, Git("check-ignore -q --no-index fuzz/corpus/registry_file/values").status);
}
