#include "DirectGvcp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <gige/Gvcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gige::test {

bool ReadMemoryDirectly(uint32_t camera, uint32_t address, uint8_t* out, size_t size)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(camera);
    to.sin_port = htons(kGvcpPort);
    uint16_t id = 0x4000;
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < size;) {
        const uint16_t n = uint16_t(MemoryChunkSize(size - done));
        uint8_t command[kGvcpMaxDatagram];
        const size_t length = BuildReadMemCmd(command, ++id, uint32_t(address + done), n);
        ok = false;
        for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
            ::sendto(fd, command, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            pollfd p{fd, POLLIN, 0};
            while (!ok && ::poll(&p, 1, 500) > 0) {
                uint8_t answer[kGvcpMaxDatagram];
                const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
                const AckCheck check = got > 0 ? CheckAck(answer, size_t(got), id, kReadMemAck) : AckCheck{};
                const uint8_t* data = check.verdict == AckVerdict::Answer
                                          ? ReadMemAckData(answer, size_t(got), uint32_t(address + done), n)
                                          : nullptr;
                if (data) {
                    std::memcpy(out + done, data, std::min<size_t>(n, size - done));
                    done += n;
                    ok = true;
                }
            }
        }
    }
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace gige::test
