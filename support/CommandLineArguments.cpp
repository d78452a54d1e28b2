/*
 * Keeps a list of separately allocated C strings that the object owns and frees. Copies are deep,
 * moves hand the pointers over, and assignment takes its argument by value, so one swap serves
 * both. The Qt subclass only fills the list, and ProgramArguments copies just its base part.
 */
#include "support/CommandLineArguments.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstring>
#include <utility>

namespace Corvane {

CommandLineArguments::CommandLineArguments(const CommandLineArguments& other)
{
    m_arguments.reserve(other.m_arguments.size());
    // The destructor does not run for an object whose constructor throws, so the arrays copied so
    // far are freed here.
    try {
        for (const char* argument : other.m_arguments)
            Append(argument, std::strlen(argument));
    } catch (...) {
        for (char* argument : m_arguments)
            delete[] argument;
        throw;
    }
}

CommandLineArguments::CommandLineArguments(CommandLineArguments&& other) noexcept
    : m_arguments(std::move(other.m_arguments))
{
    other.m_arguments.clear();
}

CommandLineArguments& CommandLineArguments::operator=(CommandLineArguments other) noexcept
{
    std::swap(m_arguments, other.m_arguments);
    return *this;
}

CommandLineArguments::~CommandLineArguments()
{
    for (char* argument : m_arguments)
        delete[] argument;
}

void CommandLineArguments::Append(const char* bytes, std::size_t length)
{
    // Reserving first means push_back cannot throw for lack of memory, so the new array cannot
    // leak before the list holds it.
    m_arguments.reserve(m_arguments.size() + 1);
    char* copy = new char[length + 1];
    std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    m_arguments.push_back(copy);
}

qt4CommandLineArguments::qt4CommandLineArguments()
    : qt4CommandLineArguments(QCoreApplication::instance() ? QCoreApplication::arguments()
                                                           : QStringList())
{
}

qt4CommandLineArguments::qt4CommandLineArguments(const QStringList& arguments)
{
    // On a failed allocation the base destructor frees what was copied so far.
    for (const QString& argument : arguments) {
        const QByteArray utf8 = argument.toUtf8();
        Append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
}

CommandLineArguments ProgramArguments()
{
    const qt4CommandLineArguments qt;
    return CommandLineArguments(qt);
}

} // namespace Corvane
