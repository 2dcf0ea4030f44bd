/*
 * Gives a camera, named by its MAC address, a new IP configuration through the C API. ForceIP
 * starts the API, parses the texts with mac_addr and ip_addr, writes the values as features of the
 * Supervisor handle, runs the command and polls until it is done. It returns 0 on success and 1 on
 * failure, and shuts the API down on each path where the start succeeded.
 */
#include "ForceIP.h"

#include "LorixC.h"

#include <arpa/inet.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The feature calls here go to this handle; no camera is opened.
const LrxHandle Supervisor = reinterpret_cast<LrxHandle>(1);

// Prints the failure, shuts the API down and reports the failure.
int Fail(const char* message)
{
    std::printf("%s", message);
    LrxShutdown();
    return 1;
}

} // namespace

uint64_t mac_addr(const char* text)
{
    if (!text || !*text)
        return 0;
    // With 0x the text is hexadecimal, otherwise decimal: 0x0A1B2C3D4E5F is accepted, but without
    // the prefix its letters are refused, and so are colons.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    const size_t length = std::strlen(digits);
    // Twelve hex digits make 48 bits, and 15 decimal digits cannot overflow the conversion below.
    if (length == 0 || length > (hex ? 12u : 15u))
        return 0;
    for (size_t i = 0; i < length; ++i) {
        // The character tests are undefined for negative char values.
        const unsigned char c = static_cast<unsigned char>(digits[i]);
        if (hex ? !std::isxdigit(c) : !std::isdigit(c))
            return 0;
    }
    const unsigned long long value = std::strtoull(digits, nullptr, hex ? 16 : 10);
    // Fifteen digits can still exceed 48 bits: 281474976710656 is one too many and gives 0, the
    // value for malformed input.
    return value <= 0xFFFFFFFFFFFFull ? value : 0;
}

bool ip_addr(const char* text, uint32_t& address)
{
    in_addr parsed{};
    if (!text || inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

void SleepForSeconds(unsigned int seconds)
{
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void PrintLorixVersion()
{
    LrxVersionInfo version{};
    const LrxErrorType code = LrxVersionQuery(&version, sizeof(version));
    if (code == LrxErrorSuccess)
        std::printf("Lorix Version Major: %u Minor: %u Patch: %u\n", version.major, version.minor, version.patch);
    else
        std::printf("LrxVersionQuery failed with Reason: %x\n", static_cast<unsigned int>(code));
}

int ForceIP(const char* mac, const char* ip, const char* subnet, const char* gateway)
{
    const LrxErrorType startup = LrxStartup();
    // Runs before the start result is checked, so the version is printed even when the start
    // failed.
    PrintLorixVersion();
    const uint64_t macValue = mac_addr(mac);
    uint32_t ipValue = 0, subnetValue = 0, gatewayValue = 0;
    const bool ipValid = ip_addr(ip, ipValue);
    const bool subnetValid = ip_addr(subnet, subnetValue);
    // The gateway is optional: a null pointer is valid and leaves the value 0.
    const bool gatewayValid = !gateway || ip_addr(gateway, gatewayValue);
    if (startup != LrxErrorSuccess) {
        std::printf("Could not start system. Error code: %d\n\n", startup);
        // Returns without Fail, as there is no started API to shut down.
        return 1;
    }
    LrxBool present = 0;
    const LrxErrorType presence = LrxFeatureBoolGet(Supervisor, "GeVTLIsPresent", &present);
    if (presence != LrxErrorSuccess) {
        std::printf("Could not query Lorix for the presence of a GigE transport layer. Reason: %d\n\n", presence);
        // The reason is already printed, so Fail gets an empty message and just shuts down.
        return Fail("");
    }
    if (!present)
        return Fail("No GigE transport layer present.\n\n");
    if (macValue == 0)
        return Fail("Malformed MAC address.\n\n");
    // An address that does not parse must not become 255.255.255.255.
    if (!ipValid)
        return Fail("Malformed IP address.\n\n");
    if (!subnetValid)
        return Fail("Malformed subnet mask.\n\n");
    if (!gatewayValid)
        return Fail("Malformed gateway address.\n\n");
    struct Setting
    {
        const char* feature;
        long long value;
        // Used as a printf format, so it must hold exactly one %d for the error code.
        const char* failure;
    };
    const Setting settings[] = {
        {"GevDeviceForceMACAddress", static_cast<long long>(macValue), "Could not prepare the MAC address settings. Reason: %d\n\n"},
        {"GevDeviceForceIPAddress", ipValue, "Could not prepare the IP address settings. Reason: %d\n\n"},
        {"GevDeviceForceSubnetMask", subnetValue, "Could not prepare the subnet settings. Reason: %d\n\n"},
        {"GevDeviceForceGateway", gatewayValue, "Could not prepare the gateway settings. Reason: %d\n\n"},
    };
    for (const Setting& setting : settings) {
        if (setting.value == 0 && std::strcmp(setting.feature, "GevDeviceForceGateway") == 0)
            continue;
        const LrxErrorType code = LrxFeatureIntSet(Supervisor, setting.feature, setting.value);
        if (code != LrxErrorSuccess) {
            std::printf(setting.failure, code);
            return Fail("");
        }
    }
    // The command takes no arguments, so the settings must be written before it runs.
    const LrxErrorType run = LrxFeatureCommandRun(Supervisor, "GevDeviceForceIP");
    if (run != LrxErrorSuccess) {
        std::printf("Could not set a new IP address. Reason: %d\n\n", run);
        return Fail("");
    }
    // Waits a second before each query, so success takes at least one second and the wait ends
    // after about five. A failed query ends it early with the same message as a timeout.
    for (int attempt = 0; attempt < 5; ++attempt) {
        SleepForSeconds(1);
        LrxBool done = 0;
        if (LrxFeatureCommandIsDone(Supervisor, "GevDeviceForceIP", &done) != LrxErrorSuccess)
            break;
        if (done) {
            std::printf("ForceIP command sent successfully to the camera\n");
            LrxShutdown();
            return 0;
        }
    }
    return Fail("ForceIP command could not be completed\n");
}
