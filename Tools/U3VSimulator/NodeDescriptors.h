#pragma once
// The descriptors this process holds onto an emulated USB device node, as a
// test counts them to prove that a device was let go.
//
// A libusb handle on a node served by umockdev is two things: the descriptor
// opened on the node, and a connection to the node's ioctl socket, whose both
// ends are in this process (umockdev's preload library holds the client end,
// the testbed the server end). Each is counted once.
//
// umockdev 0.17's preload library connects that socket for every open of a
// /dev node, the failed ones included, and keeps it for good under the
// descriptor -1 (and once 50 are kept, aborts). The program's own definitions
// come before the preload library's, so this file's definitions of the open
// entry points libusb uses for device nodes hand such a connection back at
// once: a failed open then holds nothing, as on a real bus.
#include <set>
#include <string>

namespace u3vsim {

// nodePath: the node's file in the testbed; ioctlSocketPath: the socket the
// testbed serves its ioctls on; ignored: descriptors the simulator keeps on
// the node itself.
size_t CountNodeDescriptors(const std::string& nodePath, const std::string& ioctlSocketPath,
                            const std::set<int>& ignored);

} // namespace u3vsim
