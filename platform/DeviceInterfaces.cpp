/*
 * Keeps one process-wide table of registered device nodes and open connections, and serves
 * enumeration, open, control and close from it. A path leads to a node, the node's Open makes a
 * connection, and a numeric handle stands for that connection until it is closed. One mutex guards
 * the table, but calls into nodes and connections run after it is released, so a control that
 * blocks does not keep other threads from using or closing handles.
 */
#include "platform/DeviceInterfaces.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace Platform {

namespace {

struct Node
{
    RegistrationId id;
    DeviceNodeInfo info;
    std::shared_ptr<IDeviceNode> node;
};

struct Registry
{
    std::mutex lock;
    std::vector<Node> nodes; // registration order
    RegistrationId nextId = 1;
    std::map<DeviceHandle, std::shared_ptr<IDeviceConnection>> handles;
    DeviceHandle nextHandle = 1;
};

Registry& TheRegistry()
{
    // Built on first use, so a node can be registered while other globals are still being
    // initialised.
    static Registry registry;
    return registry;
}

std::uint32_t CopyText(const std::string& text, char* buffer, std::uint32_t size,
                       std::uint32_t* required)
{
    // Counts the NUL: a path of 4 characters needs 5 bytes, so a size of 4 fails with nothing
    // copied. The needed size is stored before that test, which lets a caller ask with a null
    // buffer first.
    const auto needed = static_cast<std::uint32_t>(text.size() + 1);
    if (required)
        *required = needed;
    if (buffer == nullptr || size < needed)
        return DeviceError::InsufficientBuffer;
    std::memcpy(buffer, text.c_str(), needed);
    return DeviceError::Success;
}

} // namespace

RegistrationId RegisterDevice(const DeviceNodeInfo& info, std::shared_ptr<IDeviceNode> node)
{
    if (info.path.empty() || !node)
        throw std::invalid_argument("device node without path or node");
    auto& r = TheRegistry();
    std::lock_guard lock(r.lock);
    // Checked under the same lock as the insert, so two threads cannot both register one path.
    for (const auto& n : r.nodes)
        if (n.info.path == info.path)
            throw std::invalid_argument("device path already registered: " + info.path);
    const RegistrationId id = r.nextId++;
    r.nodes.push_back(Node{id, info, std::move(node)});
    return id;
}

void UnregisterDevice(RegistrationId id)
{
    // Declared before the guard and so destroyed after it: a node's destructor can then use the
    // registry without deadlocking.
    std::shared_ptr<IDeviceNode> doomed; // released outside the lock
    auto& r = TheRegistry();
    std::lock_guard lock(r.lock);
    auto it =
        std::find_if(r.nodes.begin(), r.nodes.end(), [id](const Node& n) { return n.id == id; });
    if (it != r.nodes.end()) {
        doomed = std::move(it->node);
        r.nodes.erase(it);
    }
}

DeviceInterfaceSet::DeviceInterfaceSet(const InterfaceClassId& interfaceClass,
                                       const PciIdentity& pci)
{
    auto& r = TheRegistry();
    std::lock_guard lock(r.lock);
    for (const auto& n : r.nodes)
        if (n.info.interfaceClass == interfaceClass && n.info.pci == pci)
            m_members.push_back(n.info);
}

bool DeviceInterfaceSet::EnumerateInterface(std::uint32_t index) const
{
    return index < m_members.size();
}

std::uint32_t DeviceInterfaceSet::InterfacePath(std::uint32_t index, char* buffer,
                                                std::uint32_t size, std::uint32_t* required) const
{
    if (index >= m_members.size())
        return DeviceError::NoMoreItems;
    return CopyText(m_members[index].path, buffer, size, required);
}

std::uint32_t DeviceInterfaceSet::Property(std::uint32_t index, DeviceProperty property,
                                           char* buffer, std::uint32_t size,
                                           std::uint32_t* required) const
{
    if (index >= m_members.size())
        return DeviceError::NoMoreItems;
    const auto& info = m_members[index];
    return CopyText(property == DeviceProperty::Description ? info.description : info.location,
                    buffer, size, required);
}

DeviceHandle OpenDevice(const std::string& path, std::uint32_t& error)
{
    auto& r = TheRegistry();
    std::shared_ptr<IDeviceNode> node;
    {
        std::lock_guard lock(r.lock);
        // Paths are unique, so at most one node matches. The copied pointer keeps it alive if it
        // is unregistered while Open runs.
        for (const auto& n : r.nodes)
            if (n.info.path == path)
                node = n.node;
    }
    if (!node) {
        error = DeviceError::FileNotFound;
        return InvalidDeviceHandle;
    }
    // Preset so that a node returning null without a reason can be recognised below and reported
    // as GeneralFailure.
    error = DeviceError::Success;
    auto connection = node->Open(error);
    if (!connection) {
        if (error == DeviceError::Success)
            error = DeviceError::GeneralFailure;
        return InvalidDeviceHandle;
    }
    std::lock_guard lock(r.lock);
    // Handles count up from 1 and are not reused, so a closed one does not come to mean a later
    // connection.
    const DeviceHandle handle = r.nextHandle++;
    r.handles.emplace(handle, std::move(connection));
    return handle;
}

ControlResult DeviceControl(DeviceHandle handle, std::uint32_t code, const void* in,
                            std::uint32_t inBytes, void* out, std::uint32_t outBytes)
{
    std::shared_ptr<IDeviceConnection> connection;
    {
        auto& r = TheRegistry();
        std::lock_guard lock(r.lock);
        // The copy taken here keeps the connection alive through Control even if CloseDevice drops
        // the table's reference meanwhile.
        auto it = r.handles.find(handle);
        if (it != r.handles.end())
            connection = it->second;
    }
    if (!connection)
        return ControlResult{false, 0, DeviceError::InvalidHandle};
    return connection->Control(code, in, inBytes, out, outBytes);
}

bool CloseDevice(DeviceHandle handle)
{
    std::shared_ptr<IDeviceConnection> connection;
    {
        auto& r = TheRegistry();
        std::lock_guard lock(r.lock);
        auto it = r.handles.find(handle);
        if (it == r.handles.end())
            return false;
        // Leaves the table before Close runs: when two threads close one handle, the second gets
        // false and Close is called once.
        connection = std::move(it->second);
        r.handles.erase(it);
    }
    connection->Close();
    return true;
}

} // namespace Platform
