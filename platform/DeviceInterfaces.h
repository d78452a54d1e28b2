#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The device layer: backends register device nodes (interface class, PCI identity, path,
// description, location); programs enumerate interfaces of a class and PCI identity, open a
// node by its path and send control codes with input and output bytes.
namespace Platform {

// Error numbers that callers test keep their usual OS values.
namespace DeviceError {
constexpr std::uint32_t Success = 0;
constexpr std::uint32_t InvalidFunction = 1;
constexpr std::uint32_t FileNotFound = 2;
constexpr std::uint32_t InvalidHandle = 6;
constexpr std::uint32_t NotEnoughMemory = 8;
constexpr std::uint32_t GeneralFailure = 31;
constexpr std::uint32_t InvalidParameter = 87;
constexpr std::uint32_t InsufficientBuffer = 122;
constexpr std::uint32_t NoMoreItems = 259;
constexpr std::uint32_t OperationAborted = 995;
constexpr std::uint32_t DeviceNotConnected = 1167;
} // namespace DeviceError

// A device interface class: a 128-bit identifier.
struct InterfaceClassId
{
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    friend bool operator==(const InterfaceClassId&, const InterfaceClassId&) = default;
};

struct PciIdentity
{
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
    friend bool operator==(const PciIdentity&, const PciIdentity&) = default;
};

struct ControlResult
{
    bool ok = false;
    std::uint32_t bytes = 0; // bytes written to the output buffer
    std::uint32_t error = DeviceError::Success;
};

// One open connection to a device node, made by its backend. Control may be called from
// several threads at once (one may block in a wait while another sends a release).
class IDeviceConnection
{
public:
    virtual ~IDeviceConnection() = default;
    virtual ControlResult Control(std::uint32_t code, const void* in, std::uint32_t inBytes,
                                  void* out, std::uint32_t outBytes) = 0;
    // The handle was closed: release every call blocked on this connection. Called once.
    virtual void Close() = 0;
};

class IDeviceNode
{
public:
    virtual ~IDeviceNode() = default;
    // A new connection, or null with `error` set.
    virtual std::shared_ptr<IDeviceConnection> Open(std::uint32_t& error) = 0;
};

struct DeviceNodeInfo
{
    InterfaceClassId interfaceClass; // all zero for a node reached by its path only
    PciIdentity pci;
    std::string path;
    std::string description;
    std::string location;
};

using RegistrationId = std::uint64_t;

// Adds a node; throws std::invalid_argument when the path is empty or taken.
RegistrationId RegisterDevice(const DeviceNodeInfo& info, std::shared_ptr<IDeviceNode> node);
// Removes a node: it is no longer found or opened; open connections stay usable.
void UnregisterDevice(RegistrationId id);

enum class DeviceProperty { Description, Location };

// The present interfaces of one class and PCI identity, in registration order, as they were
// when the set was made.
class DeviceInterfaceSet
{
public:
    DeviceInterfaceSet(const InterfaceClassId& interfaceClass, const PciIdentity& pci);

    // True when member `index` exists.
    bool EnumerateInterface(std::uint32_t index) const;

    // Copy the member's device path, or one of its properties, with its terminating NUL into
    // `buffer`. `required` receives the size needed. Returns Success, InsufficientBuffer
    // (also when `buffer` is null) or NoMoreItems.
    std::uint32_t InterfacePath(std::uint32_t index, char* buffer, std::uint32_t size,
                                std::uint32_t* required) const;
    std::uint32_t Property(std::uint32_t index, DeviceProperty property, char* buffer,
                           std::uint32_t size, std::uint32_t* required) const;

private:
    std::vector<DeviceNodeInfo> m_members;
};

using DeviceHandle = std::int64_t;
constexpr DeviceHandle InvalidDeviceHandle = -1;

// Opens the node registered under `path`; InvalidDeviceHandle with `error` set on failure.
DeviceHandle OpenDevice(const std::string& path, std::uint32_t& error);

// Sends a control code; InvalidHandle for a handle that is not open.
ControlResult DeviceControl(DeviceHandle handle, std::uint32_t code, const void* in,
                            std::uint32_t inBytes, void* out, std::uint32_t outBytes);

// Closes a handle and releases calls blocked on it; false when it was not open.
bool CloseDevice(DeviceHandle handle);

} // namespace Platform
