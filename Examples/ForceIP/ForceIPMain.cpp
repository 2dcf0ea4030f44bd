// LorixForceIPExample: ForceIP MAC IP Subnet [Gateway]
#include "ForceIP.h"

#include <cstdio>

// The argument count alone picks the path. argc includes the program name, so three or four user
// arguments arrive as 4 or 5 and go to ForceIP unchecked, whose result becomes the exit status.
// Other counts print the usage and end with 0, which the tests expect.
int main(int argc, char* argv[])
{
    std::puts("\n//////////////////////////////////");
    std::puts("/// Lorix API Force IP Example ///");
    std::puts("//////////////////////////////////\n");
    if (argc == 4 || argc == 5)
        return ForceIP(argv[1], argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    // puts adds a line break of its own, so an entry that ends in \n is followed by an empty line.
    const char* const usage[] = {
        "Usage: ForceIP MAC IP Subnet [Gateway]\n",
        "Parameters:",
        "MAC      The MAC address of the camera whose IP address shall be changed.",
        "         Either hexadecimal with preceding 0x or decimal.",
        "IP       The new IPv4 address of the camera in numbers and dots notation.",
        "Subnet   The new network mask of the camera in numbers and dots notation.",
        "Gateway  The address of a possible gateway if the camera is not connected",
        "         to the host PC directly.\n",
        "For example to change the IP address of a camera with the MAC address 0x0A1B2C3D4E\nto 169.254.1.1 in a class "
        "B network call:\n",
        "ForceIP 0x0A1B2C3D4E 169.254.1.1 255.255.0.0\n",
        "To alter cameras in foreign subnets run the program with sudo -E / su -m. \n",
    };
    for (const char* line : usage)
        std::puts(line);
    return 0;
}
