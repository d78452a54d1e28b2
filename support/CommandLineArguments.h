#pragma once

#include <cstddef>
#include <vector>

class QStringList;

namespace Corvane {

// The process's arguments as separately allocated NUL-terminated character arrays, free of any
// toolkit type. A copy holds each argument up to its first NUL.
class CommandLineArguments
{
public:
    CommandLineArguments() = default;
    CommandLineArguments(const CommandLineArguments& other);
    CommandLineArguments(CommandLineArguments&& other) noexcept;
    CommandLineArguments& operator=(CommandLineArguments other) noexcept;
    virtual ~CommandLineArguments();

    std::size_t Count() const { return m_arguments.size(); }
    const char* Argument(std::size_t index) const { return m_arguments.at(index); }
    // argv-like view, valid while the object lives.
    char* const* Arguments() const { return m_arguments.data(); }

protected:
    // Appends a copy of `length` bytes and a terminating NUL.
    void Append(const char* bytes, std::size_t length);

private:
    std::vector<char*> m_arguments;
};

// The arguments of the running Qt application, each converted to UTF-8 whole.
class qt4CommandLineArguments : public CommandLineArguments
{
public:
    // Requires the Qt application object; without one the list is empty.
    qt4CommandLineArguments();
    explicit qt4CommandLineArguments(const QStringList& arguments);
};

// A toolkit-free copy of the running program's arguments.
CommandLineArguments ProgramArguments();

} // namespace Corvane
