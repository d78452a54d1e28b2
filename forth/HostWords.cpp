// Host words: timing, working folder, shell commands and script loading.

#include "forth/Machine.h"
#include "forth/Text.h"
#include "platform/Text.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Forth {

namespace {

// Runs the rest of the line with /bin/sh -c; its output and error output go to the console
// line by line.
void RunCommand(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string command(Platform::Trim(m.RestOfLine()));
    if (command.empty())
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        Throw(-21, "Error: system: cannot create a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    char sh[] = "sh";
    char dashC[] = "-c";
    char* argv[] = {sh, dashC, command.data(), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        Throw(-21, "Error: system: cannot run /bin/sh");
    }
    // Each byte is looked at once; a line past kMaxLine is shown cut, and the rest of it is
    // dropped.
    std::string line;
    bool cut = false;
    auto show = [&] {
        m.Out(line, true);
        if (cut)
            m.Out(Cat("Error: line longer than ", std::to_string(kMaxLine), " characters cut"),
                  true);
        line.clear();
        cut = false;
    };
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::string_view chunk(buf, static_cast<std::size_t>(n));
        while (!chunk.empty()) {
            std::size_t nl = chunk.find('\n');
            std::string_view part = chunk.substr(0, nl);
            std::size_t room = kMaxLine - line.size();
            if (part.size() > room)
                cut = true;
            line.append(part.substr(0, room));
            if (nl == std::string_view::npos)
                break;
            show();
            chunk.remove_prefix(nl + 1);
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!line.empty() || cut)
        show();
}

void Cd(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string dir(Platform::Trim(m.RestOfLine()));
    if (dir.empty())
        Throw(-16, "Error: cd needs a folder");
    if (::chdir(dir.c_str()) != 0)
        Throw(-37, Cat("Error: cannot change to folder <", dir, ">"));
}

void Pwd(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string buf(4096, '\0');
    if (!::getcwd(buf.data(), buf.size()))
        Throw(-37, "Error: cannot read the current folder");
    m.Out(buf.c_str(), true);
}

// load <file>: interprets the file line by line; the first failing line ends it with
// "Error loading file <name> line n".
void Load(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string name(Platform::Trim(m.RestOfLine()));
    if (name.empty())
        Throw(-16, "Error: load needs a file name");
    m.IncludeFile(name, false);
}

const Primitive kHost[] = {
    {"break", [](FICL_VM*) {}, 0}, // a place for a debugger breakpoint
    {"clock",
     [](FICL_VM* vm) {
         Machine& m = M(vm);
         auto elapsed = std::chrono::steady_clock::now() - m.sys.started;
         m.Push(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
     },
     0},
    {"clocks/sec", [](FICL_VM* vm) { M(vm).Push(1000); }, 0},
    {"cd", Cd, 0},
    {"pwd", Pwd, 0},
    {"system", RunCommand, 0},
    {"load", Load, 0},
};

} // namespace

bool AddHostWords(System& sys)
{
    return BuildAll(sys, kHost);
}

} // namespace Forth
