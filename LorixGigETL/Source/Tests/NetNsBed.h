// A GigE test bed for one test: two network namespaces joined by a veth
// (Tools/NetNs/gige-testbed.sh), and running a test body inside the host
// side on a thread of its own, so that the rest of the test process never
// leaves its own namespace. Needs root; every name is unique to the process
// and test.
#pragma once

#include <functional>
#include <string>

namespace gige::test {

// Runs body on a thread inside a new network namespace of its own: what body
// returns (the number of failed checks), 100 when the namespace cannot be made.
int InPrivateNamespace(int (*body)());

class NetNsBed
{
public:
    // Creates NAME-cam and NAME-host with a unique NAME.
    NetNsBed();
    ~NetNsBed();
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    std::string CameraNamespace() const { return name_ + "-cam"; }
    std::string HostNamespace() const { return name_ + "-host"; }
    // The veth names on the camera and host sides.
    std::string CameraLink() const;
    std::string HostLink() const;
    // Runs a shell command through the test bed script ("fake", "exec" ...).
    int Script(const std::string& arguments) const;
    // Starts the fake camera in the camera namespace ("fake" with the
    // arguments) and answers its process id once it serves, or -1.
    int StartFakeCamera(const std::string& arguments = {}) const;
    // Runs body on a thread that entered the host namespace (threads it
    // starts are there too); true when the test has recorded no failure.
    bool RunOnHost(const std::function<void()>& body) const;

    static bool IsRoot();
    // Moves the calling thread into the named network namespace; sockets it
    // opens afterwards belong there.
    static bool EnterNamespace(const std::string& netns);

private:
    std::string name_;
    bool ok_ = false;
};

} // namespace gige::test
