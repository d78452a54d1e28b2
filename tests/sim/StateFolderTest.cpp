/*
 * Pins how the simulator's state folder is picked from the environment and how a file name becomes
 * a path inside it. The scoped settings must stay alive until the call under test has read them,
 * so they are held in named locals.
 */
#include "sim/StateFolder.h"

#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

using TestSupport::ScopedEnvironment;
using TestSupport::ScratchFolder;

namespace {

ScopedEnvironment Set(const char* name, const std::optional<std::string>& value)
{
    return value ? ScopedEnvironment(name, *value) : ScopedEnvironment(name, std::nullopt);
}

} // namespace

TEST(StateFolder, ComesFromTheEnvironment)
{
    ScratchFolder scratch;
    struct Case
    {
        std::optional<std::string> state;
        std::optional<std::string> xdg;
        std::string folder;
    };
    // The first variable wins and is used as it stands, while the second gets lumo/sim added. An
    // empty first value counts as absent, and a relative second value is passed over in favour of
    // the home folder.
    const Case cases[] = {
        {scratch / "state", scratch / "xdg", scratch / "state"},
        {std::nullopt, scratch / "xdg", scratch / "xdg/lumo/sim"},
        {"", scratch / "xdg", scratch / "xdg/lumo/sim"},
        {std::nullopt, "relative/xdg", scratch / "home/.local/state/lumo/sim"},
        {std::nullopt, std::nullopt, scratch / "home/.local/state/lumo/sim"},
    };
    ScopedEnvironment home("HOME", scratch / "home");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        auto state = Set("LUMO_SIM_STATE", c.state);
        auto xdg = Set("XDG_STATE_HOME", c.xdg);
        EXPECT_EQ(std::filesystem::path(c.folder), Sim::StateFolder());
    }
}

TEST(StateFolder, FilesAreMadeInAPrivateFolderAndNamesStayInIt)
{
    ScratchFolder scratch;
    ScopedEnvironment state("LUMO_SIM_STATE", scratch / "a/sim");
    EXPECT_EQ(std::filesystem::path(scratch / "a/sim/sorva-0.flash"),
              Sim::StateFile("sorva-0.flash"));
    // StateFile has made the folder by now. The comparison is exact, so a single group or other
    // bit would fail it.
    const auto perms = std::filesystem::status(scratch / "a/sim").permissions();
    EXPECT_EQ(std::filesystem::perms::owner_all, perms);
    // Empty names, dot names and names with a separator must throw.
    for (const char* name : {"", ".", "..", "../escape", "sub/file", "/abs"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Sim::StateFile(name), std::invalid_argument);
    }
}
