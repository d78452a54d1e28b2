/*
 * Keeps a tree of keys and values for each of three roots, each in its own text file. A call on a
 * key takes g_mutex, resolves the handle to a root and a key path, and walks a cached tree, which
 * Load parses again when the file's identity, size or time stamp differs. Changes go through
 * Modify: it takes a lock file, gets the current tree, runs the change and writes the whole file
 * back. Comments and lines that do not parse travel with the tree, so a rewrite keeps them.
 */
#include "platform/Registry.h"

#include "platform/FileDescriptor.h"
#include "platform/ReplaceFile.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace Platform::Registry {

namespace {

using Platform::FileDescriptor;

// Lowers A to Z and leaves other bytes alone, so 'Name' and 'NAME' meet while non-ASCII letters
// must match exactly. It does not depend on the locale, which keeps map order and look-ups stable.
std::string Fold(std::string_view text)
{
    std::string folded(text);
    for (auto& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

struct Value
{
    std::string name;
    std::uint32_t type = None;
    // Raw bytes; ParseData turns the text form of a number into low byte first.
    std::vector<std::uint8_t> data;
    std::vector<std::string> before; // kept lines (comments, unparsed text) just above it
};

struct Node
{
    // No copies, and so no implicit moves: a node stays where its map made it, and Parse holds
    // plain pointers to nodes while it adds others.
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Takes the sub-tree apart without recursion: a hand-made header may nest keys ten
    // thousands of levels deep.
    ~Node()
    {
        // Each pass takes one node and moves its children into this list, so the node is childless
        // when it is freed and its own destructor call goes no deeper.
        std::vector<Children::node_type> doomed;
        const auto adopt = [&doomed](Node& node) {
            while (!node.children.empty())
                doomed.push_back(node.children.extract(node.children.begin()));
        };
        adopt(*this);
        while (!doomed.empty()) {
            auto child = std::move(doomed.back()); // freed, childless, at the end of the pass
            doomed.pop_back();
            adopt(child.mapped());
        }
    }

    // The spelling the key was first added with; look-ups use the folded map key instead.
    std::string name;
    std::vector<Value> values;
    // Positions go stale when elements of `values` shift, so EraseValue rebuilds the index.
    std::unordered_map<std::string, std::size_t> valueIndex; // folded name -> position
    using Children = std::map<std::string, Node>; // by folded name; a key holds its sub-keys
    Children children;
    // Kept lines: the comments just above the header, and what follows its last value.
    std::vector<std::string> head;
    std::vector<std::string> tail;
    std::string trailer; // what followed the header's ']' on its line ("[Key] ; note")

    Node* Child(std::string_view childName)
    {
        auto it = children.find(Fold(childName));
        return it == children.end() ? nullptr : &it->second;
    }
    // The named child, added when missing; `added` tells which.
    Node* ChildOrNew(std::string childName, bool& added)
    {
        // The folded key is built before `childName` is moved from. The name is stored for a fresh
        // node alone, so adding 'SOFT' where 'Soft' exists keeps 'Soft'.
        auto [it, fresh] = children.try_emplace(Fold(childName));
        added = fresh;
        if (fresh)
            it->second.name = std::move(childName);
        return &it->second;
    }
    Value* FindValue(std::string_view valueName)
    {
        const auto it = valueIndex.find(Fold(valueName));
        return it == valueIndex.end() ? nullptr : &values[it->second];
    }
    // The caller must have checked that the name is missing: emplace keeps an old position, and a
    // second value of that name could not be found. The reference lasts until `values` next grows
    // or loses an element.
    Value& AddValue(Value value)
    {
        valueIndex.emplace(Fold(value.name), values.size());
        values.push_back(std::move(value));
        return values.back();
    }
    // Removes the value; its kept lines stay, above the next value or at the end.
    void EraseValue(const Value* value)
    {
        const auto at = static_cast<std::size_t>(value - values.data());
        auto kept = std::move(values[at].before);
        auto& to = at + 1 < values.size() ? values[at + 1].before : tail;
        // Put in front, because the removed value stood higher: erasing B from A, B, C places B's
        // comments ahead of C's own.
        to.insert(to.begin(), kept.begin(), kept.end());
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
        // Positions after the erased one have dropped by one, so the index is built anew.
        valueIndex.clear();
        for (std::size_t i = 0; i < values.size(); ++i)
            valueIndex.emplace(Fold(values[i].name), i);
    }
};

using Path = std::vector<std::string>;

// Walks down one name at a time and gives up at the first missing part; an empty path gives `root`
// itself.
Node* Find(Node* root, const Path& path)
{
    Node* node = root;
    for (const auto& part : path) {
        node = node->Child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

// ---- text form ------------------------------------------------------------------------------

// Appends `text` to `out` with control bytes, '%', the `special` bytes and (with `edgeSpaces`)
// a space at either end written as %XX.
void AppendEscaped(std::string& out, std::string_view text, std::string_view special,
                   bool edgeSpaces)
{
    static const char hex[] = "0123456789ABCDEF";
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool edge = edgeSpaces && c == ' ' && (i == 0 || i + 1 == text.size());
        // A literal '%' has to be escaped too, or Unescape would turn a name holding '%41' into
        // one holding 'A'. With '=' special and edge spaces on, ' a=b' becomes '%20a%3Db'.
        if (c < 0x20 || c == 0x7F || c == '%' || edge ||
            special.find(static_cast<char>(c)) != std::string_view::npos) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

// Reverses AppendEscaped: '%3D' becomes '='. A '%' without two hex digits after it stays as it is,
// so hand-written text such as '100%' survives.
std::string Unescape(std::string_view text)
{
    if (text.find('%') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Pairs digits in order and skips commas, spaces and tabs, even inside a pair: '0a,ff' and '0 aff'
// both give 0A FF. `high` is -1 between bytes, so an odd number of digits fails at the end. Bytes
// read before a failure stay in `out`; Parse then drops the whole value.
bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& out)
{
    int high = -1;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t')
            continue;
        const int d = HexDigitValue(c);
        if (d < 0)
            return false;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    return high < 0;
}

// The digit limit doubles as the overflow guard, since callers pass 8 or 16 and 16 digits just
// fill 64 bits. Fewer digits are accepted: '2a' reads as 42.
bool ParseHexNumber(std::string_view text, std::size_t maxDigits, std::uint64_t& value)
{
    text = Trim(text);
    if (text.empty() || text.size() > maxDigits)
        return false;
    value = 0;
    for (char c : text) {
        const int d = HexDigitValue(c);
        if (d < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return true;
}

// Splits at the first ':' and lets the tag choose the type. On false, Parse keeps the line as
// text. What follows a text tag is unescaped but not trimmed, so spaces after the ':' or at the
// end of the line are part of the data.
bool ParseData(std::string_view text, Value& value)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    const auto tag = text.substr(0, colon);
    const auto rest = text.substr(colon + 1);
    const auto fromText = [&](std::uint32_t type) {
        const auto raw = Unescape(rest);
        value.type = type;
        value.data.assign(raw.begin(), raw.end());
        return true;
    };
    if (tag == "sz")
        return fromText(String);
    if (tag == "expand_sz")
        return fromText(ExpandString);
    if (tag == "multi_sz")
        return fromText(MultiString);
    if (tag == "dword" || tag == "qword") {
        const std::size_t bytes = tag == "dword" ? 4 : 8;
        std::uint64_t number = 0;
        if (!ParseHexNumber(rest, bytes * 2, number))
            return false;
        value.type = tag == "dword" ? Dword : Qword;
        value.data.resize(bytes);
        // Low byte first: 'dword:0000002a' becomes 2A 00 00 00, the order AppendData expects.
        for (std::size_t i = 0; i < bytes; ++i)
            value.data[i] = static_cast<std::uint8_t>(number >> (8 * i));
        return true;
    }
    if (tag == "binary") {
        value.type = Binary;
        return ParseHexBytes(rest, value.data);
    }
    // 'hex(7)' has six characters, so a size above five means that at least one character stands
    // between the brackets.
    if (tag.size() > 5 && tag.substr(0, 4) == "hex(" && tag.back() == ')') {
        const auto digits = tag.substr(4, tag.size() - 5);
        std::uint64_t type = 0;
        for (char c : digits) {
            // Testing before each multiplication keeps the 64-bit total from wrapping. The last
            // digit can still carry it past 32 bits, hence the second test after the loop.
            if (c < '0' || c > '9' || type > 0xFFFFFFFFull)
                return false;
            type = type * 10 + static_cast<unsigned>(c - '0');
        }
        if (digits.empty() || type > 0xFFFFFFFFull)
            return false;
        value.type = static_cast<std::uint32_t>(type);
        return ParseHexBytes(rest, value.data);
    }
    return false;
}

// Appends the value's data in its text form ("sz:...", "dword:...", "hex(N):...").
void AppendData(std::string& out, const Value& value)
{
    static const char hex[] = "0123456789abcdef";
    const auto& d = value.data;
    const auto asText = [&](const char* tag) {
        out += tag;
        // Edge spaces can stay plain here because ParseData does not trim text data.
        AppendEscaped(out, std::string_view(reinterpret_cast<const char*>(d.data()), d.size()), "",
                      false);
    };
    const auto asHex = [&] {
        out.reserve(out.size() + 2 * d.size());
        for (auto b : d) {
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    };
    const auto asNumber = [&](const char* tag) {
        std::uint64_t number = 0;
        // Goes from the last byte down, so 2A 00 00 00 gives 0000002a. At most eight bytes get
        // here, and their 16 digits plus the NUL fit `text`.
        for (std::size_t i = d.size(); i-- > 0;)
            number = (number << 8) | d[i];
        char text[24];
        std::snprintf(text, sizeof text, d.size() == 4 ? "%08llx" : "%016llx",
                      static_cast<unsigned long long>(number));
        out += tag;
        out += text;
    };
    switch (value.type) {
    case String:
        return asText("sz:");
    case ExpandString:
        return asText("expand_sz:");
    case MultiString:
        return asText("multi_sz:");
    case Dword:
        // A number of another size would not come back with the same bytes, so it leaves the
        // switch and is written as hex(N), which keeps both type and data.
        if (d.size() == 4)
            return asNumber("dword:");
        break;
    case Qword:
        if (d.size() == 8)
            return asNumber("qword:");
        break;
    case Binary:
        out += "binary:";
        return asHex();
    default:
        break;
    }
    out += "hex(";
    out += std::to_string(value.type);
    out += "):";
    asHex();
}

// '=' ends a name, and a leading '[', ';' or '#' would turn the line into a header or a comment.
const char* const NameSpecials = "=[];#";
// The backslash separates keys and ']' ends the header, so names that contain them must have them
// escaped.
const char* const KeySpecials = "\\[]";

// Save writes it as the first line and Parse skips it there, so it does not pile up with each
// rewrite.
const char* const FileHeading = "; lumo registry";

bool IsComment(std::string_view trimmed)
{
    return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// Lines that are not values or headers (comments, typos, a header without its ']' and the lines
// under it) are kept in the tree beside the value or header they precede, so a rewrite keeps
// them in place.
std::unique_ptr<Node> Parse(const std::string& text)
{
    // Values ahead of the first header land in the root, which Format writes back under '[]'.
    auto root = std::make_unique<Node>();
    Node* current = root.get(); // null under a broken header
    Node* owner = root.get();   // the last good section: kept lines go there
    std::vector<std::string> pending;
    std::size_t loose = 0; // pending lines up to here stand apart from what follows
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        // Every CR before the LF goes: a kept line is written back with a plain LF.
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto trimmed = Trim(line);
        const bool heading = first && trimmed == FileHeading;
        first = false;
        if (heading)
            continue;
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            // Blank lines are not stored. They mark that the lines pending so far do not belong to
            // the next header; Format sets its own blank lines.
            loose = pending.size();
            continue;
        }
        if (trimmed.empty()) { // only control bytes (a form feed): kept as it is
            pending.emplace_back(line);
            continue;
        }
        if (IsComment(trimmed)) {
            pending.emplace_back(line);
            continue;
        }
        if (trimmed.front() == '[') {
            // Names are written with ']' escaped, so the first one closes the header; what
            // follows it on the line is kept with the key.
            const auto close = trimmed.find(']');
            if (close == std::string_view::npos) {
                current = nullptr; // a broken header: its lines are kept as they are
                pending.emplace_back(line);
                continue;
            }
            // The comments right above a header (no blank line between) belong to it, the rest
            // to the section before.
            auto split = pending.end();
            const auto apart = pending.begin() + static_cast<std::ptrdiff_t>(loose);
            // Take '; a', a blank line, '; b', '[K]': two lines are pending and `loose` is 1, so
            // `split` stops before '; b'. That line goes to K's head, and '; a' to the tail of the
            // section before.
            while (split != apart && IsComment(Trim(*(split - 1))))
                --split;
            owner->tail.insert(owner->tail.end(), std::make_move_iterator(pending.begin()),
                               std::make_move_iterator(split));
            std::vector<std::string> head(std::make_move_iterator(split),
                                          std::make_move_iterator(pending.end()));
            pending.clear();
            // A header path starts at the root, whatever section came before. Empty parts are
            // skipped, so '[]' means the root itself, and keys missing along the way are added.
            current = root.get();
            bool added = false;
            const auto keyPath = trimmed.substr(1, close - 1);
            for (std::size_t from = 0; from <= keyPath.size();) {
                auto to = keyPath.find('\\', from);
                if (to == std::string_view::npos)
                    to = keyPath.size();
                if (to > from)
                    current = current->ChildOrNew(Unescape(keyPath.substr(from, to - from)), added);
                from = to + 1;
            }
            // `close` counts within the trimmed text, while the trailer is cut from the whole
            // line: in '  [A] ; n' the sum is 2 + 2 + 1 = 5, which leaves ' ; n'.
            const auto after = static_cast<std::size_t>(trimmed.data() - line.data()) + close + 1;
            const auto trailer = line.substr(after);
            // Appended rather than assigned, as one key may have several headers; their values,
            // comments and trailers merge into one node.
            if (trailer.find_first_not_of(" \t") != std::string_view::npos)
                current->trailer += trailer;
            current->head.insert(current->head.end(), std::make_move_iterator(head.begin()),
                                 std::make_move_iterator(head.end()));
            owner = current;
            loose = 0;
            continue;
        }
        const auto equals = line.find('=');
        Value value;
        // Under a broken header `current` is null, so its value lines are kept as text instead of
        // joining the section above.
        if (!current || equals == std::string_view::npos) {
            pending.emplace_back(line);
            continue;
        }
        value.name = Unescape(Trim(line.substr(0, equals)));
        auto data = line.substr(equals + 1);
        data = TrimLeft(data);
        if (!ParseData(data, value)) {
            pending.emplace_back(line);
            continue;
        }
        // All pending lines go with the value, with or without blank lines between, so they stay
        // above it on a rewrite.
        value.before = std::move(pending);
        pending.clear();
        loose = 0;
        // The new value takes over the old entry's position. The two names differ at most in ASCII
        // case, so the index still fits.
        if (auto* existing = current->FindValue(value.name)) {
            // The later line wins; the kept lines of both stay.
            existing->before.insert(existing->before.end(),
                                    std::make_move_iterator(value.before.begin()),
                                    std::make_move_iterator(value.before.end()));
            value.before = std::move(existing->before);
            *existing = std::move(value);
        } else {
            current->AddValue(std::move(value));
        }
    }
    // Lines after the last value or header have nothing below to belong to, so they close the last
    // good section.
    owner->tail.insert(owner->tail.end(), std::make_move_iterator(pending.begin()),
                       std::make_move_iterator(pending.end()));
    return root;
}

void AppendLines(const std::vector<std::string>& lines, std::string& out)
{
    for (const auto& line : lines) {
        out += line;
        out += '\n';
    }
}

// Writes the tree depth first without recursion. A key gets a header line only when something
// needs it there (values, kept lines, a trailer) or it has no sub-keys; the headers of its
// sub-keys recreate it otherwise, so the text grows with the file, not with the depth squared.
// One path text serves the whole walk: each key cuts it back to its parent's path and adds its
// own name, so a key path thousands of levels deep is built once, not once per level.
void Format(const Node& root, std::string& out)
{
    struct Pending
    {
        const Node* node;
        std::size_t parentLength; // of the parent's path in `path`
    };
    std::string path;
    std::vector<Pending> stack{{&root, 0}};
    while (!stack.empty()) {
        const auto [node, parentLength] = stack.back();
        stack.pop_back();
        // After 'A\B\C', a key D under A comes with parentLength 1: the path is cut to 'A' and
        // grows to 'A\D'. This works because the walk is depth first, so the parent's path is
        // still the front part of the text.
        path.resize(parentLength);
        if (node != &root) {
            if (parentLength != 0)
                path += '\\';
            AppendEscaped(path, node->name, KeySpecials, true);
        }
        const bool named = !path.empty();
        AppendLines(node->head, out);
        // With values in 'A\B' alone, no '[A]' line is written. The root, which has no name, gets
        // its '[]' for values or a trailer and for nothing else.
        const bool header =
            !node->values.empty() || !node->trailer.empty() ||
            (named && (node->children.empty() || !node->head.empty() || !node->tail.empty()));
        if (header) {
            out += '[';
            out += path;
            out += ']';
            out += node->trailer;
            out += '\n';
        }
        for (const auto& value : node->values) {
            AppendLines(value.before, out);
            AppendEscaped(out, value.name, NameSpecials, true);
            out += '=';
            AppendData(out, value);
            out += '\n';
        }
        AppendLines(node->tail, out);
        // This blank line keeps tail comments apart from the next header; without it Parse would
        // take them for that header's own comments.
        if (header || !node->head.empty() || !node->tail.empty())
            out += '\n';
        // Pushed in reverse, so that the stack gives the sub-keys back in map order.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back({&it->second, path.size()});
    }
}

// ---- roots and their files ------------------------------------------------------------------

std::string g_machineFolder; // set by SetMachineFolder

// The parts one after the other, in one allocation.
std::string Joined(std::initializer_list<std::string_view> parts)
{
    std::size_t size = 0;
    for (const auto part : parts)
        size += part.size();
    std::string text;
    text.reserve(size);
    for (const auto part : parts)
        text += part;
    return text;
}

// Tries XDG_CONFIG_HOME, then HOME, then the password entry of the effective user; the two
// variables count only as absolute paths. Empty when none serves, which ReadKey reports as
// FileNotFound and Modify as AccessDenied.
std::string UserFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return Joined({config, "/lumo"});
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return Joined({home, "/.config/lumo"});
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
        return Joined({pw->pw_dir, "/.config/lumo"});
    return {};
}

// The folder from SetMachineFolder comes first, then LUMO_MACHINE_FOLDER, then the fixed default;
// an empty string counts as not set. The caller holds g_mutex.
std::string MachineFolderLocked()
{
    if (!g_machineFolder.empty())
        return g_machineFolder;
    const char* folder = std::getenv("LUMO_MACHINE_FOLDER");
    if (folder && folder[0] != '\0')
        return folder;
    return "/etc/lumo";
}

struct RootPlace
{
    std::string folder;
    // Views a string literal in PlaceOf, so it stays valid however the struct is copied.
    std::string_view file;
    mode_t folderMode = 0755;

    std::string FilePath() const { return Joined({folder, "/", file}); }
};

bool IsRoot(Key key)
{
    return key == ClassesRoot || key == CurrentUser || key == LocalMachine;
}

RootPlace PlaceOf(Key root)
{
    switch (root) {
    case CurrentUser:
        return {UserFolder(), "user.reg", 0700};
    case LocalMachine:
        return {MachineFolderLocked(), "machine.reg", 0755};
    // ClassesRoot ends up here, beside the machine file but in a file of its own.
    default:
        return {MachineFolderLocked(), "classes.reg", 0755};
    }
}

// A root's folder can be written when it exists and is writable (and so is its file, if there
// is one), or when its nearest existing ancestor is a writable folder (it will be created);
// `exists` tells which.
bool FolderWritable(const RootPlace& place, bool* exists = nullptr)
{
    const auto& folder = place.folder;
    if (exists)
        *exists = false;
    if (folder.empty())
        return false;
    struct stat st
    {
    };
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode) || ::access(folder.c_str(), W_OK | X_OK) != 0)
            return false;
        if (exists)
            *exists = true;
        // ENOENT means there is no file yet, and the folder's permission, tested above, is what
        // counts for making one.
        return ::access(place.FilePath().c_str(), W_OK) == 0 || errno == ENOENT;
    }
    auto parent = folder;
    while (true) {
        const auto slash = parent.find_last_of('/');
        if (slash == std::string::npos)
            return false;
        // For '/home/u/.config/lumo' with nothing below '/home/u', the loop tries
        // '/home/u/.config', then finds '/home/u' and judges that.
        parent = slash == 0 ? "/" : parent.substr(0, slash);
        if (::stat(parent.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) && ::access(parent.c_str(), W_OK | X_OK) == 0;
        if (parent == "/")
            return false;
    }
}

bool MakeFolders(const std::string& folder, mode_t mode)
{
    struct stat st
    {
    };
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    // Makes '/a', '/a/b' and '/a/b/c' in turn; the search starts at 1 to pass the leading slash.
    // EEXIST is no failure, as the upper folders usually exist and another process may be making
    // the same ones. The stat after the loop catches a last part that is not a folder.
    for (auto slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const auto partial = folder.substr(0, slash);
        if (!partial.empty() && ::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The parsed tree of one file, with the identity and stamp the file had when it was read or saved.
// A tree with `present` false stands for a missing file.
struct Cached
{
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    off_t size = -1;
    bool present = false;
    std::unique_ptr<Node> tree;
};

// Keyed by file path and guarded by g_mutex. A pointer from Load lasts until its entry is
// reloaded, reset or erased.
std::map<std::string, Cached> g_cache;

bool SameFile(const Cached& cached, const struct stat& st)
{
    // Size and time alone could agree for two different files; device and inode help to tell a
    // replaced file from the one that was read.
    return cached.present && cached.dev == st.st_dev && cached.ino == st.st_ino &&
           cached.size == st.st_size && cached.mtime.tv_sec == st.st_mtim.tv_sec &&
           cached.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

void Remember(Cached& cached, const struct stat& st)
{
    cached.present = true;
    cached.dev = st.st_dev;
    cached.ino = st.st_ino;
    cached.size = st.st_size;
    cached.mtime = st.st_mtim;
}

Status ReadError(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return AccessDenied;
    // Kept apart from read faults, since running out of descriptors says nothing about the file
    // and a later try may succeed.
    case EMFILE:
    case ENFILE:
        return TooManyOpenFiles;
    default:
        return ReadFault;
    }
}

// The current tree of a root file; a missing file is an empty tree. A file that exists but
// cannot be read (no descriptor left, no permission) gives null and the reason, and nothing is
// cached: an empty tree standing in for it would replace the file at the next write.
Node* Load(const std::string& path, Status& status)
{
    const auto fail = [&](int error) -> Node* {
        g_cache.erase(path);
        status = ReadError(error);
        return nullptr;
    };
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means that a part of the path is not a folder, so no file can be there; it
        // counts as missing, like ENOENT.
        if (errno != ENOENT && errno != ENOTDIR)
            return fail(errno);
        auto& cached = g_cache[path];
        // Reset when the entry is new or described a file that has since gone; otherwise the empty
        // tree is used again.
        if (cached.present || !cached.tree) {
            cached = Cached{};
            cached.tree = std::make_unique<Node>();
        }
        return cached.tree.get();
    }
    if (auto it = g_cache.find(path);
        it != g_cache.end() && it->second.tree && SameFile(it->second, st))
        return it->second.tree.get();
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return fail(errno);
    std::string text;
    // A hint for the allocation; the loop reads to the end of the file even if it has grown since
    // the stat.
    text.reserve(static_cast<std::size_t>(st.st_size));
    char block[8192];
    while (true) {
        const auto n = ::read(fd.Get(), block, sizeof block);
        if (n > 0)
            text.append(block, static_cast<std::size_t>(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
            return fail(errno);
    }
    auto& cached = g_cache[path];
    cached.tree = Parse(text);
    // The stamp dates from before the read, so a file replaced in between fails SameFile at the
    // next call and is parsed again.
    Remember(cached, st);
    return cached.tree.get();
}

bool Save(const std::string& path, const Node& tree)
{
    std::string text = std::string(FileHeading) + "\n\n";
    Format(tree, text);
    std::string error;
    if (!Platform::ReplaceFile(path, text, error, 0644))
        return false;
    // `tree` is the tree inside this entry, already changed in place, so renewing the stamp is
    // enough to spare the next Load a parse. When the stat fails the entry is emptied, which frees
    // `tree`, so callers must not touch it after Save.
    auto& cached = g_cache[path];
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0)
        Remember(cached, st);
    else
        cached = Cached{};
    return true;
}

// ---- handles ----------------------------------------------------------------------------------

struct Handle
{
    Key root = 0;
    // A path rather than a node pointer, because a reload replaces the nodes; calls walk it again
    // each time.
    Path path;
    Access access = Access::Read;
};

// Guards the handles, the cache and the machine folder. It is not recursive, so callbacks given to
// ReadKey or ModifyKey must not call the public functions that lock it.
std::mutex g_mutex;
std::map<Key, Handle> g_handles;
// Counts up, so the number of a closed handle is not handed to a later one.
Key g_nextKey = 0x100;

// The handle `key` names, or null; the caller holds g_mutex.
const Handle* Lookup(Key key)
{
    static const Handle roots[] = {{ClassesRoot, {}, Access::All},
                                   {CurrentUser, {}, Access::All},
                                   {LocalMachine, {}, Access::All}};
    // The index needs ClassesRoot, CurrentUser and LocalMachine to be consecutive numbers in this
    // order. Root keys work without being opened.
    if (IsRoot(key))
        return &roots[key - ClassesRoot];
    const auto it = g_handles.find(key);
    return it == g_handles.end() ? nullptr : &it->second;
}

std::string FileOf(Key root)
{
    const auto place = PlaceOf(root);
    // Without this test an empty folder would give a path such as '/user.reg'.
    return place.folder.empty() ? std::string() : place.FilePath();
}

bool RootWritable(Key root)
{
    return FolderWritable(PlaceOf(root));
}

// Runs `change` on a fresh copy of the root's tree under the root's lock file and writes the
// tree back when `change` reports that it changed something.
template <typename Change> Status Modify(Key root, Change change)
{
    const auto place = PlaceOf(root);
    bool folderExists = false;
    if (!FolderWritable(place, &folderExists))
        return AccessDenied;
    if (!folderExists && !MakeFolders(place.folder, place.folderMode))
        return AccessDenied;
    const auto path = place.FilePath();
    // '/etc/lumo/machine.reg' is guarded by '/etc/lumo/.machine.reg.lock', which is left in place
    // after use. g_mutex orders the threads of this process; the lock on this file orders the
    // processes.
    const auto lockPath = Joined({place.folder, "/.", place.file, ".lock"});
    const FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock)
        return errno == EMFILE || errno == ENFILE ? TooManyOpenFiles : AccessDenied;
    while (::flock(lock.Get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    Status status = Success;
    // Comes after the lock: a tree loaded earlier could miss another process's write, which the
    // Save below would then undo.
    Node* tree = Load(path, status);
    if (!tree) {
        ::flock(lock.Get(), LOCK_UN);
        return status; // never write over a file that could not be read
    }
    // `change` edits the cached tree itself, so it must report each edit here, or the cache would
    // drift away from the file.
    bool changed = false;
    status = change(*tree, changed);
    if (changed && !Save(path, *tree)) {
        g_cache.erase(path); // the file still holds the old tree
        status = WriteFault;
    }
    ::flock(lock.Get(), LOCK_UN);
    return status;
}

// Does no checks and no locking: the caller holds g_mutex and has settled key and access.
Key NewHandle(Key root, Path path, Access access)
{
    const Key key = g_nextKey++;
    g_handles.emplace(key, Handle{root, std::move(path), access});
    return key;
}

// Base {A} with the parts B and C gives {A, B, C}; an empty base gives a path relative to the
// handle's key.
Path Join(const Path& base, std::string_view subKey)
{
    Path path = base;
    for (auto& part : SplitKeyPath(subKey))
        path.push_back(std::move(part));
    return path;
}

// Runs `read` on the handle `key` and the key it names in the current tree, under g_mutex;
// returns why there is none when there is none.
template <typename Read> Status ReadKey(Key key, Read read)
{
    // Held until `read` returns, so the handle and the node stay valid inside it unless it reloads
    // the tree itself.
    std::lock_guard guard(g_mutex);
    const auto handle = Lookup(key);
    if (!handle)
        return InvalidHandle;
    const auto file = FileOf(handle->root);
    if (file.empty())
        return FileNotFound;
    Status status = Success;
    Node* root = Load(file, status);
    if (!root)
        return status;
    Node* node = Find(root, handle->path);
    // The key was there when the handle was first made, so a missing one has been removed since.
    if (!node)
        return KeyDeleted;
    return read(*handle, *node);
}

// Runs `change` on the handle's key in a fresh copy of its root's tree (see Modify); the caller
// holds g_mutex.
template <typename Change> Status ModifyKey(const Handle& handle, Change change)
{
    if (handle.access != Access::All)
        return AccessDenied;
    return Modify(handle.root, [&](Node& tree, bool& changed) {
        // Looked up again in the tree Modify hands over, because the load under the lock may have
        // replaced the nodes seen before.
        Node* node = Find(&tree, handle.path);
        return node ? change(*node, changed) : KeyDeleted;
    });
}

} // namespace

Status Open(Key parent, std::string_view subKey, Access access, Key* result)
{
    if (!result)
        return InvalidParameter;
    *result = 0;
    return ReadKey(parent, [&](const Handle& base, Node& node) {
        // A missing key is reported ahead of missing rights. Write access is tested here as well
        // as at each later change, so that a caller learns of it early.
        if (!Find(&node, Join({}, subKey)))
            return FileNotFound;
        if (access == Access::All && !RootWritable(base.root))
            return AccessDenied;
        *result = NewHandle(base.root, Join(base.path, subKey), access);
        return Success;
    });
}

Status Create(Key parent, std::string_view subKey, Access access, Key* result)
{
    if (!result)
        return InvalidParameter;
    *result = 0;
    return ReadKey(parent, [&](const Handle& base, Node& node) {
        const auto relative = Join({}, subKey);
        if (Find(&node, relative)) {
            if (access == Access::All && !RootWritable(base.root))
                return AccessDenied;
        } else {
            // Modify may reload the tree and free `node`, so nothing after this call uses it.
            // `base` stays valid, as it lives in g_handles or among the static roots. Adding keys
            // needs a parent handle with Access::All, which ModifyKey checks.
            const auto status = ModifyKey(base, [&](Node& at, bool& changed) {
                Node* key = &at;
                for (const auto& part : relative) {
                    bool added = false;
                    key = key->ChildOrNew(part, added);
                    // One new part is enough to call for a write: for 'A\B\C' with A present, B
                    // and C are added in a single save. If another process has made the keys in
                    // the meantime, nothing is written.
                    changed = changed || added;
                }
                return Success;
            });
            if (status != Success)
                return status;
        }
        *result = NewHandle(base.root, Join(base.path, subKey), access);
        return Success;
    });
}

Status Close(Key key)
{
    std::lock_guard guard(g_mutex);
    // Roots are not kept in g_handles, so closing one has no effect and succeeds; closing another
    // handle twice gives InvalidHandle.
    if (IsRoot(key))
        return Success;
    return g_handles.erase(key) ? Success : InvalidHandle;
}

// A root key comes back as itself, while another handle gets a number of its own that must be
// closed separately. Whether the key still exists is not looked at.
Status Duplicate(Key key, Key* result)
{
    if (!result)
        return InvalidParameter;
    *result = 0;
    std::lock_guard guard(g_mutex);
    const auto handle = Lookup(key);
    if (!handle)
        return InvalidHandle;
    *result = IsRoot(key) ? key : NewHandle(handle->root, handle->path, handle->access);
    return Success;
}

// A change is already in the file when its call returns; this asks the system to bring the root's
// whole file to the disk, not just this key.
Status Flush(Key key)
{
    std::lock_guard guard(g_mutex);
    const auto handle = Lookup(key);
    if (!handle)
        return InvalidHandle;
    const auto file = FileOf(handle->root);
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT ? Success : ReadError(errno); // ENOENT: nothing written yet
    return ::fsync(fd.Get()) == 0 ? Success : WriteFault;
}

// Lengths are bytes of the stored spelling, without a terminator; they are 0 when there are no
// sub-keys or values.
Status QueryInfo(Key key, KeyInfo* info)
{
    if (!info)
        return InvalidParameter;
    return ReadKey(key, [&](const Handle&, Node& node) {
        *info = KeyInfo{};
        info->subKeys = static_cast<std::uint32_t>(node.children.size());
        for (const auto& [folded, child] : node.children)
            info->maxSubKeyLength =
                std::max(info->maxSubKeyLength, static_cast<std::uint32_t>(child.name.size()));
        info->values = static_cast<std::uint32_t>(node.values.size());
        for (const auto& value : node.values)
            info->maxValueNameLength =
                std::max(info->maxValueNameLength, static_cast<std::uint32_t>(value.name.size()));
        return Success;
    });
}

Status EnumKey(Key key, std::uint32_t index, std::string* name)
{
    if (!name)
        return InvalidParameter;
    return ReadKey(key, [&](const Handle&, Node& node) {
        // Sub-keys come in the order of their folded names, and `index` counts in the tree as it
        // is now. After a deletion the later ones move down, so a loop that deletes as it goes
        // must not advance its index.
        if (index >= node.children.size())
            return NoMoreItems;
        *name = std::next(node.children.begin(), index)->second.name;
        return Success;
    });
}

// Values come in the order of the file, with new ones at the end, not sorted as sub-keys are.
Status EnumValue(Key key, std::uint32_t index, std::string* name)
{
    if (!name)
        return InvalidParameter;
    return ReadKey(key, [&](const Handle&, Node& node) {
        if (index >= node.values.size())
            return NoMoreItems;
        *name = node.values[index].name;
        return Success;
    });
}

// Without `size` it reports existence and type; with `size` but no `data` it gives the length;
// with both it copies. For a 4-byte value and a `size` of 2 it returns MoreData, sets `size` to 4
// and copies nothing.
Status QueryValue(Key key, std::string_view name, std::uint32_t* type, void* data,
                  std::uint32_t* size)
{
    if (data && !size)
        return InvalidParameter;
    return ReadKey(key, [&](const Handle&, Node& node) {
        const Value* value = node.FindValue(name);
        if (!value)
            return FileNotFound;
        if (type)
            *type = value->type;
        const auto actual = static_cast<std::uint32_t>(value->data.size());
        if (!size)
            return Success;
        if (data && *size < actual) {
            *size = actual;
            return MoreData;
        }
        if (data && actual > 0)
            std::memcpy(data, value->data.data(), actual);
        *size = actual;
        return Success;
    });
}

Status SetValue(Key key, std::string_view name, std::uint32_t type, const void* data,
                std::uint32_t size)
{
    // Null data is accepted with a size of 0 and stores an empty value.
    if (!data && size > 0)
        return InvalidParameter;
    std::lock_guard guard(g_mutex);
    const auto handle = Lookup(key);
    if (!handle)
        return InvalidHandle;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return ModifyKey(*handle, [&](Node& node, bool& changed) {
        // Found by folded name, so an existing value keeps its spelling, its place and the
        // comments above it.
        Value* value = node.FindValue(name);
        if (!value)
            value = &node.AddValue(Value{std::string(name), None, {}, {}});
        value->type = type;
        value->data.assign(bytes, bytes + size);
        // Set even when the new data equals the old, so a successful call rewrites the file each
        // time.
        changed = true;
        return Success;
    });
}

Status DeleteKey(Key key, std::string_view subKey)
{
    std::lock_guard guard(g_mutex);
    const auto handle = Lookup(key);
    if (!handle)
        return InvalidHandle;
    const auto relative = Join({}, subKey);
    // An empty path would mean the handle's own key, and the code below needs a last part to split
    // off.
    if (relative.empty())
        return InvalidParameter;
    return ModifyKey(*handle, [&](Node& node, bool& changed) {
        // The entry has to be erased from its parent's children, so the walk stops one part short:
        // for 'A\B\C' it ends at 'A\B'.
        Node* parent = Find(&node, Path(relative.begin(), relative.end() - 1));
        Node* victim = parent ? parent->Child(relative.back()) : nullptr;
        if (!victim)
            return FileNotFound;
        // Keys go one level at a time, sub-keys first. The key's values and kept lines are removed
        // with it.
        if (!victim->children.empty())
            return AccessDenied;
        parent->children.erase(Fold(relative.back()));
        changed = true;
        return Success;
    });
}

Status DeleteValue(Key key, std::string_view name)
{
    std::lock_guard guard(g_mutex);
    const auto handle = Lookup(key);
    if (!handle)
        return InvalidHandle;
    return ModifyKey(*handle, [&](Node& node, bool& changed) {
        const Value* value = node.FindValue(name);
        if (!value)
            return FileNotFound;
        // `value` points into the node and must not be used after this. The comments above it stay
        // in the file, unlike those of a deleted key.
        node.EraseValue(value);
        changed = true;
        return Success;
    });
}

void SetMachineFolder(const std::string& folder)
{
    std::lock_guard guard(g_mutex);
    // Works from the next call on, also for open handles, since they store a root and a path but
    // no file name.
    g_machineFolder = folder;
}

std::string MachineFolder()
{
    std::lock_guard guard(g_mutex);
    return MachineFolderLocked();
}

std::string RootFile(Key root)
{
    std::lock_guard guard(g_mutex);
    // Empty for a key that is not a root, and for a root whose folder cannot be found.
    return IsRoot(root) ? FileOf(root) : std::string();
}

} // namespace Platform::Registry
