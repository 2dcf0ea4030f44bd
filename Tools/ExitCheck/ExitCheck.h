// Runs a program that ends without shutting down and tells how it ended. The program runs in a
// network namespace of its own with a veth pair (nothing it sends leaves the namespace, and the
// GigE producer finds an interface there) and with GENICAM_GENTL64_PATH naming a folder of
// producers. Root only: without it a test skips.
#pragma once

#include <string>
#include <vector>

namespace lorix::exitcheck {

// A temporary folder with copies of producers and their (empty) settings files; removed with the
// object.
class ProducerFolder
{
public:
    // Both Lorix producers.
    ProducerFolder();
    // One Lorix producer ("LorixGigETL.cti", "LorixUSBTL.cti") with these settings beside it.
    ProducerFolder(const std::string& producer, const std::string& settings);
    // A variant of the test producer ("TestProducerU3V"), with the camera description it serves
    // from a file beside it and an LrxC.xml that lets libLrxC.so load producers of any vendor.
    explicit ProducerFolder(const std::string& testProducer);
    ~ProducerFolder();
    ProducerFolder(const ProducerFolder&) = delete;
    ProducerFolder& operator=(const ProducerFolder&) = delete;

    bool ok() const { return !mPath.empty(); }
    const std::string& path() const { return mPath; }
    // The copy of a producer ("LorixGigETL.cti", "LorixUSBTL.cti") in the folder.
    std::string Producer(const std::string& file) const { return mPath + "/" + file; }

private:
    // Copies the files into a new folder: false (and no folder) when any copy fails.
    bool Fill(const std::vector<std::string>& files);

    std::string mPath;
};

bool CanMakeNamespaces();

// "exit status N", "signal N", or "no end within 120 s" (the thread stacks of the program and of
// the processes it started go to stderr, and they are killed then); a text naming the failure when
// the program could not be started. The program runs with the exit options (ExitOptions.h): it
// leaves threads and the objects they hold alive at its exit by design.
std::string RunInOwnNetwork(const std::vector<std::string>& command, const ProducerFolder& folder);
// The same in the caller's own network namespace, with the settings ("NAME=value") added to the
// environment.
std::string RunHere(const std::vector<std::string>& command, const std::vector<std::string>& environment);

} // namespace lorix::exitcheck

// Skips the test where no network namespace can be made (not root).
#define REQUIRE_NAMESPACES()                                                                                 \
    do {                                                                                                     \
        if (!::lorix::exitcheck::CanMakeNamespaces())                                                        \
            GTEST_SKIP() << "needs root for a network namespace of its own";                                 \
    } while (0)
