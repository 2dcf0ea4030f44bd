// Test helpers for settings documents: a logger that keeps its lines, a visitor that records what
// a reader reports, and files in a temporary directory.
#pragma once

#include "SettingsDeserializer.h"
#include "SettingsLogger.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace settings_test {

// Turns log messages, visitor calls and files into plain strings that a test can compare. The
// logger and the visitor append one line per call, in call order, and never clear their lists, so
// one object collects everything reported during its life. The visitor's two want flags set what
// it answers to the reader, and a test changes them before reading. The temporary directory owns
// its files and deletes them when it goes out of scope.
class tLinesLogger : public lrx::Logging::Logger
{
public:
    void Log(uint32_t messageLevel, const char* format, va_list arguments) override
    {
        // vsnprintf cuts a longer message to 1023 characters and terminates it, so Count cannot
        // match the full text of such a message.
        char text[1024];
        std::vsnprintf(text, sizeof text, format, arguments);
        lines.push_back(std::to_string(messageLevel) + " " + text);
    }
    // Compares whole lines, level included: "1 Could not find interface" does not match the same
    // text logged at level 3.
    size_t Count(const std::string& line) const
    {
        size_t n = 0;
        for (const auto& l : lines)
            n += l == line;
        return n;
    }
    std::vector<std::string> lines;
};

// Records every call as one line.
class tRecordingVisitor : public lrx::FeaturePersistence::SettingsDeserializer::ModuleVisitor
{
public:
    void OnTransportLayer(const char* id, const char* model) override { Add("TL " + S(id) + " " + S(model)); }
    void OnInterface(const char* id, uint32_t type) override { Add("IF " + S(id) + " " + std::to_string(type)); }
    bool OnLocalDevice(const char* id, const char* model) override
    {
        // The call is recorded before the answer is given, so a device that is turned down still
        // appears in calls.
        Add("LD " + S(id) + " " + S(model));
        return wantDevices;
    }
    bool OnRemoteDevice(const char* id, const char* model) override
    {
        Add("RD " + S(id) + " " + S(model));
        return wantDevices;
    }
    void OnStream(const char* id) override { Add("ST " + S(id)); }
    bool OnBoolSelectorGroup(const char* name, bool value) override
    {
        Add("GB " + S(name) + " " + (value ? "1" : "0"));
        return wantGroups;
    }
    bool OnEnumSelectorGroup(const char* name, const char* entry) override
    {
        Add("GE " + S(name) + " " + S(entry));
        return wantGroups;
    }
    bool OnIntSelectorGroup(const char* name, int64_t value) override
    {
        Add("GI " + S(name) + " " + std::to_string(value));
        return wantGroups;
    }
    void OnSelectorGroupEnd() override { Add("G-"); }
    void OnBoolFeature(const char* name, bool value) override { Add("B " + S(name) + " " + (value ? "1" : "0")); }
    void OnEnumFeature(const char* name, const char* entry) override { Add("E " + S(name) + " " + S(entry)); }
    void OnFloatFeature(const char* name, double value) override
    {
        // The classic locale keeps the decimal point whatever the global locale is. The default
        // precision of six significant digits applies, so 1234567.0 is recorded as 1.23457e+06.
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << value;
        Add("F " + S(name) + " " + text.str());
    }
    void OnIntFeature(const char* name, int64_t value) override { Add("I " + S(name) + " " + std::to_string(value)); }
    void OnStringFeature(const char* name, const char* value) override { Add("S " + S(name) + " " + S(value)); }
    void OnIgnoredFeature(const char* name, uint32_t type) override { Add("X " + S(name) + " " + std::to_string(type)); }
    void OnModuleEnd() override { Add("END"); }

    std::vector<std::string> calls;
    bool wantDevices = true;
    bool wantGroups = true;

private:
    // Keeps a null pointer apart from an empty string, and avoids building a std::string from
    // null, which is undefined.
    static std::string S(const char* text) { return text ? text : "(null)"; }
    void Add(std::string line) { calls.push_back(std::move(line)); }
};

class tTempDirectory
{
public:
    tTempDirectory()
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a literal.
        char pattern[] = "/tmp/lrxc-settings-test-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~tTempDirectory()
    {
        // The overload with an error code reports failures through it, so a failed removal does
        // not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name, const std::string& content) const
    {
        const std::string file = path + "/" + name;
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the path is returned. Binary mode keeps line ends as given.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    // A file that is empty or cannot be opened gives an empty string, so a test cannot tell the
    // two apart by this result.
    static std::string Read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string path;
};

} // namespace settings_test
