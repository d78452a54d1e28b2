#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A typed key/value tree with three roots, each persisted in one text file:
//   classes root and machine root: <machine folder>/classes.reg and machine.reg
//   current user:                  ${XDG_CONFIG_HOME:-~/.config}/lumo/user.reg
// The machine folder is $LUMO_MACHINE_FOLDER, else /etc/lumo, unless SetMachineFolder chose one.
// A root whose folder cannot be written is read-only: keys there open for reading only. A root
// file that exists but cannot be read fails every call on that root (AccessDenied,
// TooManyOpenFiles, ReadFault) and is never written over.
//
// Keys and value names match without regard to ASCII letter case. Sub-keys enumerate in that
// order, values in the order they were first set. Every change is written to the file at once
// (replaced atomically, serialised between processes by a lock file beside it), so separate
// handles and processes see one another's changes.
//
// The file is plain text and may be edited by hand:
//   [Software\Corvane Systems\Trevia]
//   Application=sz:/opt/viewer/bin/viewer
//   Count=dword:00000005
// Text data and names escape '%', control bytes and the characters the syntax uses as %XX.
// Comments (';' or '#') and lines that do not parse are kept through every rewrite, beside the
// header or value they stand above; so is text after a header's ']'.
namespace Platform::Registry {

// A key handle; 0 is no key. The three roots are fixed handles that Close ignores.
using Key = std::uintptr_t;
inline constexpr Key ClassesRoot = 1;
inline constexpr Key CurrentUser = 2;
inline constexpr Key LocalMachine = 3;

// Results: 0 on success, else an error number with its conventional value.
enum Status : long {
    Success = 0,
    FileNotFound = 2,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    InvalidParameter = 87,
    MoreData = 234,
    NoMoreItems = 259,
    KeyDeleted = 1018,
    WriteFault = 29,
    ReadFault = 30,
};

enum Type : std::uint32_t {
    None = 0,
    String = 1,
    ExpandString = 2,
    Binary = 3,
    Dword = 4,
    MultiString = 7,
    Qword = 11,
};

enum class Access { Read, All };

struct KeyInfo
{
    std::uint32_t subKeys = 0;
    std::uint32_t maxSubKeyLength = 0; // characters, without a terminator
    std::uint32_t values = 0;
    std::uint32_t maxValueNameLength = 0;
};

// Opens an existing key. `subKey` may hold several components separated by backslashes;
// an empty `subKey` opens `parent` itself anew.
Status Open(Key parent, std::string_view subKey, Access access, Key* result);
// Opens the key, creating it and any missing keys on its path.
Status Create(Key parent, std::string_view subKey, Access access, Key* result);
Status Close(Key key);
// A second handle on the same key with the same access.
Status Duplicate(Key key, Key* result);
// Forces the root's file to stable storage.
Status Flush(Key key);

Status QueryInfo(Key key, KeyInfo* info);
Status EnumKey(Key key, std::uint32_t index, std::string* name);
Status EnumValue(Key key, std::uint32_t index, std::string* name);

// `size` holds the buffer's capacity on entry and the value's size on return. A null `data`
// only asks for the size; a buffer smaller than the value gives MoreData and is not touched.
// `type` may be null.
Status QueryValue(Key key, std::string_view name, std::uint32_t* type, void* data,
                  std::uint32_t* size);
Status SetValue(Key key, std::string_view name, std::uint32_t type, const void* data,
                std::uint32_t size);
// Deletes a sub-key that has no sub-keys of its own.
Status DeleteKey(Key key, std::string_view subKey);
Status DeleteValue(Key key, std::string_view name);

// The machine folder for this process; an empty text returns to the default.
void SetMachineFolder(const std::string& folder);
std::string MachineFolder();
// The file that persists a root.
std::string RootFile(Key root);

} // namespace Platform::Registry
