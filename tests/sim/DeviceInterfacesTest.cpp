/*
 * Registers device nodes under an interface class and PCI identity, finds them through a
 * DeviceInterfaceSet, and talks to them through an opened handle. Registered keeps a node in the
 * registry for one scope, and EchoNode hands out an EchoConnection that answers with the control
 * code it was given, so a test can see what travelled through the handle. The tests use different
 * PCI device numbers and paths, which keeps their lookups apart.
 */
#include "platform/DeviceInterfaces.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Platform;

namespace {

const InterfaceClassId TestClass{0x1111, 0x2222};

struct EchoConnection : IDeviceConnection
{
    bool closed = false;
    ControlResult Control(std::uint32_t code, const void*, std::uint32_t, void* out,
                          std::uint32_t outBytes) override
    {
        // The size is checked before the store, so a two-byte buffer is refused with zero bytes
        // reported and `out` left untouched.
        if (outBytes < 4)
            return {false, 0, DeviceError::InsufficientBuffer};
        *static_cast<std::uint32_t*>(out) = code;
        return {true, 4, DeviceError::Success};
    }
    void Close() override { closed = true; }
};

struct EchoNode : IDeviceNode
{
    // Shares ownership of the newest connection, so a test can still read `closed` after the
    // handle is gone.
    std::shared_ptr<EchoConnection> last;
    std::shared_ptr<IDeviceConnection> Open(std::uint32_t&) override
    {
        last = std::make_shared<EchoConnection>();
        return last;
    }
};

// Registers a node for the life of the object.
struct Registered
{
    // Must stay declared before `id`: members are initialised in declaration order, and the
    // initialiser of `id` passes `node` to RegisterDevice.
    std::shared_ptr<EchoNode> node = std::make_shared<EchoNode>();
    RegistrationId id;
    Registered(const std::string& path, PciIdentity pci, const std::string& description)
        : id(RegisterDevice({TestClass, pci, path, description, "slot " + path}, node))
    {
    }
    ~Registered() { UnregisterDevice(id); }
};

// Asks twice: a call without a buffer learns the size, the second fills a string of that size. The
// size counts the NUL, so "/dev/test/a" needs 12 and one character is dropped to leave 11.
std::string Path(const DeviceInterfaceSet& set, std::uint32_t index)
{
    std::uint32_t required = 0;
    EXPECT_EQ(DeviceError::InsufficientBuffer, set.InterfacePath(index, nullptr, 0, &required));
    std::string text(required, '?');
    EXPECT_EQ(DeviceError::Success, set.InterfacePath(index, text.data(), required, &required));
    text.pop_back(); // NUL
    return text;
}

} // namespace

TEST(DeviceInterfaces, EnumeratesOnlyTheClassAndPciIdentityAskedForInRegistrationOrder)
{
    Registered a("/dev/test/a", {0x10, 1}, "first");
    Registered other("/dev/test/other", {0x10, 2}, "other kind");
    // Registered after a device of another identity, so index 1 is right only if that one is
    // skipped.
    Registered b("/dev/test/b", {0x10, 1}, "second");

    DeviceInterfaceSet set(TestClass, {0x10, 1});
    EXPECT_TRUE(set.EnumerateInterface(1));
    EXPECT_FALSE(set.EnumerateInterface(2));
    EXPECT_EQ("/dev/test/a", Path(set, 0));
    EXPECT_EQ("/dev/test/b", Path(set, 1));

    char text[32];
    std::uint32_t required = 0;
    EXPECT_EQ(DeviceError::Success,
              set.Property(1, DeviceProperty::Description, text, sizeof text, &required));
    EXPECT_STREQ("second", text);
    // Six letters and the NUL.
    EXPECT_EQ(7u, required);
    EXPECT_EQ(DeviceError::InsufficientBuffer,
              set.Property(0, DeviceProperty::Location, text, 3, &required));
    EXPECT_EQ(DeviceError::NoMoreItems, set.InterfacePath(2, text, sizeof text, &required));

    EXPECT_FALSE(DeviceInterfaceSet(InterfaceClassId{1, 2}, {0x10, 1}).EnumerateInterface(0));
}

TEST(DeviceInterfaces, AnUnregisteredNodeIsNoLongerFoundOrOpened)
{
    std::uint32_t error = 0;
    {
        Registered a("/dev/test/gone", {0x10, 3}, "gone");
        EXPECT_TRUE(DeviceInterfaceSet(TestClass, {0x10, 3}).EnumerateInterface(0));
        // A path can be registered only once at a time. The lookup after this scope also shows
        // that the refused attempt left no entry behind.
        EXPECT_THROW(RegisterDevice({TestClass, {0x10, 3}, "/dev/test/gone", "", ""},
                                    std::make_shared<EchoNode>()),
                     std::invalid_argument);
    }
    EXPECT_FALSE(DeviceInterfaceSet(TestClass, {0x10, 3}).EnumerateInterface(0));
    EXPECT_EQ(InvalidDeviceHandle, OpenDevice("/dev/test/gone", error));
    EXPECT_EQ(DeviceError::FileNotFound, error);
}

TEST(DeviceInterfaces, ControlCodesReachTheConnectionUntilTheHandleCloses)
{
    Registered a("/dev/test/echo", {0x10, 4}, "echo");
    // Starts at a value other than the expected one, so the check below proves that OpenDevice
    // stored its result.
    std::uint32_t error = 99;
    const DeviceHandle handle = OpenDevice("/dev/test/echo", error);
    ASSERT_NE(InvalidDeviceHandle, handle);
    EXPECT_EQ(DeviceError::Success, error);

    std::uint32_t word = 0;
    auto result = DeviceControl(handle, 0x222004, nullptr, 0, &word, sizeof word);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(4u, result.bytes);
    EXPECT_EQ(0x222004u, word);
    result = DeviceControl(handle, 1, nullptr, 0, &word, 2);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(DeviceError::InsufficientBuffer, result.error);

    EXPECT_TRUE(CloseDevice(handle));
    EXPECT_TRUE(a.node->last->closed);
    EXPECT_FALSE(CloseDevice(handle));
    result = DeviceControl(handle, 1, nullptr, 0, &word, sizeof word);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(DeviceError::InvalidHandle, result.error);
}
