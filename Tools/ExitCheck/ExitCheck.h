// Runs a program that ends without shutting down and tells how it ended. The program runs in a
// network namespace of its own with a veth pair (nothing it sends leaves the namespace, and the
// GigE producer finds an interface there) and with GENICAM_GENTL64_PATH naming a folder that
// holds both producers. Root only: without it a test skips.
#pragma once

#include <string>
#include <vector>

namespace lorix::exitcheck {

// A temporary folder with copies of both producers and their (empty) settings files; removed
// with the object.
class ProducerFolder
{
public:
    ProducerFolder();
    ~ProducerFolder();
    ProducerFolder(const ProducerFolder&) = delete;
    ProducerFolder& operator=(const ProducerFolder&) = delete;

    bool ok() const { return !mPath.empty(); }
    const std::string& path() const { return mPath; }
    // The copy of a producer ("LorixGigETL.cti", "LorixUSBTL.cti") in the folder.
    std::string Producer(const std::string& file) const { return mPath + "/" + file; }

private:
    std::string mPath;
};

bool CanMakeNamespaces();

// "exit status N", "signal N", or "no end within 120 s" (the program is killed then); a text
// naming the failure when the program could not be started.
std::string RunInOwnNetwork(const std::vector<std::string>& command, const ProducerFolder& folder);

} // namespace lorix::exitcheck

// Skips the test where no network namespace can be made (not root).
#define REQUIRE_NAMESPACES()                                                                                 \
    do {                                                                                                     \
        if (!::lorix::exitcheck::CanMakeNamespaces())                                                        \
            GTEST_SKIP() << "needs root for a network namespace of its own";                                 \
    } while (0)
