#pragma once

#include <memory>
#include <string>

namespace Poco {
class Path;
}

namespace Corvane {

// A path parsed into root, directory names and file name. Texts are read in native form, with
// the backslashes of Windows-form texts taken as separators; they are written with '/'.
class FilePath
{
public:
    FilePath();
    explicit FilePath(const std::string& path);
    FilePath(const FilePath& other);
    FilePath& operator=(const FilePath& other);
    ~FilePath();

    std::string ToString() const;
    void Assign(const std::string& path);

    // Empty for a path that ends with a separator.
    std::string FileName() const;
    void SetFileName(const std::string& name);
    // A non-empty device makes the path absolute.
    void SetDevice(const std::string& device);
    // "/" for an absolute path, the empty text for a relative one.
    std::string Root() const;
    // The directory names alone, each followed by '/'.
    std::string JoinDirectories() const;
    // Directories and absoluteness from `path`; device and file name stay.
    void SetDirectories(const std::string& path);

    // "." and the extension ("." alone when there is none).
    std::string Extension() const;
    std::string BareExtension() const;
    // One leading '.' of `extension` is ignored.
    void SetExtension(const std::string& extension);
    void SetBareExtension(const std::string& extension);

    // Drops the file name, or the last directory when there is none; returns the new text.
    std::string MakeParent();
    // true: the file name becomes the last directory; false: the last directory becomes the
    // file name.
    void SetDirectoryForm(bool directory);
    bool IsDirectory() const;

private:
    std::unique_ptr<Poco::Path> m_path;
};

} // namespace Corvane
