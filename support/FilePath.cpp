/*
 * Wraps a Poco::Path so that callers can take a path text apart, change single parts and write it
 * back with '/'. Texts that hold separators have their backslashes turned into '/' before Poco
 * parses them, while names, devices and extensions are handed on without that step. The work is on
 * text alone: no method looks at the disk.
 */
#include "support/FilePath.h"

#include <Poco/Path.h>
#include <algorithm>

namespace Corvane {

namespace {

std::string WithNativeSeparators(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace

FilePath::FilePath() : m_path(std::make_unique<Poco::Path>()) {}

FilePath::FilePath(const std::string& path)
    : m_path(std::make_unique<Poco::Path>(WithNativeSeparators(path)))
{
}

// Copies the parsed path itself, so two FilePath objects never share one.
FilePath::FilePath(const FilePath& other) : m_path(std::make_unique<Poco::Path>(*other.m_path)) {}

FilePath& FilePath::operator=(const FilePath& other)
{
    if (this != &other)
        *m_path = *other.m_path;
    return *this;
}

// Defined here because the header only declares Poco::Path, and unique_ptr needs the complete type
// to delete it.
FilePath::~FilePath() = default;

std::string FilePath::ToString() const
{
    return m_path->toString();
}

void FilePath::Assign(const std::string& path)
{
    m_path->assign(WithNativeSeparators(path));
}

std::string FilePath::FileName() const
{
    return m_path->getFileName();
}

void FilePath::SetFileName(const std::string& name)
{
    m_path->setFileName(name);
}

void FilePath::SetDevice(const std::string& device)
{
    m_path->setDevice(device);
}

std::string FilePath::Root() const
{
    // Works on a copy, so the path itself stays whole. "/a/b.txt" gives "/", and "a/b.txt" gives
    // the empty text.
    Poco::Path root(*m_path);
    while (root.depth() > 0)
        root.popDirectory();
    root.setFileName("");
    return root.toString();
}

std::string FilePath::JoinDirectories() const
{
    // Starts relative, so no leading '/' appears: "/a/b/c.txt" gives "a/b/".
    Poco::Path dirs(false);
    for (int i = 0; i < m_path->depth(); ++i)
        dirs.pushDirectory((*m_path)[i]);
    return dirs.toString();
}

// The text is read as a directory even without a final separator: "x/y" set on "/a/c.txt" gives
// the relative "x/y/c.txt".
void FilePath::SetDirectories(const std::string& path)
{
    // Absoluteness comes with the directories, unless a node or device makes the path absolute.
    Poco::Path result = Poco::Path::forDirectory(WithNativeSeparators(path));
    result.setNode(m_path->getNode());
    result.setDevice(m_path->getDevice());
    result.setFileName(m_path->getFileName());
    *m_path = result;
}

std::string FilePath::Extension() const
{
    std::string text(1, '.');
    text += m_path->getExtension();
    return text;
}

std::string FilePath::BareExtension() const
{
    return m_path->getExtension();
}

void FilePath::SetExtension(const std::string& extension)
{
    // Poco adds the dot itself, so ".txt" is passed as "txt". A lone "." becomes empty, which
    // removes the extension.
    if (!extension.empty() && extension[0] == '.')
        m_path->setExtension(extension.substr(1));
    else
        m_path->setExtension(extension);
}

void FilePath::SetBareExtension(const std::string& extension)
{
    m_path->setExtension(extension);
}

std::string FilePath::MakeParent()
{
    // Repeated calls climb one step each: "/a/b.txt" becomes "/a/", then "/".
    m_path->makeParent();
    return m_path->toString();
}

void FilePath::SetDirectoryForm(bool directory)
{
    // The form is changed by parsing the text again with a final '/' added or cut: "a/b" becomes
    // "a/b/" and back. An empty path has no name to convert and is left alone.
    const std::string text = m_path->toString();
    if (text.empty())
        return;
    if (directory && !m_path->getFileName().empty())
        m_path->assign(text + "/");
    else if (!directory && m_path->getFileName().empty())
        m_path->assign(text.substr(0, text.size() - 1));
}

bool FilePath::IsDirectory() const
{
    return m_path->getFileName().empty();
}

} // namespace Corvane
