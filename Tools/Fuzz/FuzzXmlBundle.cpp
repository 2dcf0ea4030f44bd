// Configuration files through the XML bundle: loaded from a file, every getter on the paths the
// input names, then setters and a save of what was loaded.
//
// Input: a line of slash paths separated by spaces, then the file.
#include "llk/AutoreleasePool.h"
#include "llk/String.h"
#include "llk/XMLBundle.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The lambda runs once per process, on the first call, so each input reuses the same folder. If
// mkdtemp fails, the files go straight into /tmp.
const std::string& Directory()
{
    static const std::string path = [] {
        // mkdtemp fills in the X's in place, so this must be a writable array. The result points
        // into it and is copied into a string before the array goes out of scope.
        char directory[] = "/tmp/lorix-fuzz-bundle-XXXXXX";
        const char* made = mkdtemp(directory);
        return std::string(made ? made : "/tmp");
    }();
    return path;
}

void Exercise(llk::cXMLBundle* bundle, const std::string& path, const std::string& name)
{
    const char* p = path.c_str();
    // "a/b" and "a/b@" both arrive here with an empty name, so both pass null to the attribute
    // calls.
    const char* a = name.empty() ? nullptr : name.c_str();
    bool flag = false;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    llk::cString* text = nullptr;
    bundle->GetBool(p, &flag);
    bundle->GetInt32(p, &i32);
    bundle->GetUInt32(p, &u32);
    bundle->GetInt64(p, &i64);
    bundle->GetUInt64(p, &u64);
    bundle->GetFloat(p, &f);
    bundle->GetDouble(p, &d);
    bundle->GetString(p, &text);
    bundle->GetAttributeUInt64(p, a, &u64);
    bundle->GetAttributeDouble(p, a, &d);
    bundle->GetAttributeString(p, a, &text);
    bundle->HasKey(p, a);
    bundle->SetDouble(p, d);
    bundle->SetAttributeInt64(p, a, i64);
    // The setters write back what the getters stored. If no getter stored a string, text is still
    // null and the empty string is written.
    bundle->SetAttributeText(p, a, text ? text->Text() : "");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    llk::cAutoreleasePool pool;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Without a newline the whole input is the file and no paths are tried: the bundle is just
    // loaded and saved.
    const size_t lineEnd = input.find('\n');
    const std::string paths = lineEnd == std::string::npos ? std::string() : input.substr(0, lineEnd);
    const std::string file = lineEnd == std::string::npos ? input : input.substr(lineEnd + 1);
    const std::string path = Directory() + "/bundle.xml";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return 0;
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    llk::cXMLBundle* bundle = llk::cXMLBundle::New(path.c_str(), nullptr);
    if (bundle == nullptr)
        return 0;
    std::istringstream words(paths);
    std::string word;
    int count = 0;
    // Caps the work per input at 16 paths; a 17th word is read but ends the loop.
    while (words >> word && count++ < 16) {
        // "path@name" names an attribute; a bare "@" an empty name.
        const size_t at = word.find('@');
        Exercise(bundle, word.substr(0, at), at == std::string::npos ? std::string() : word.substr(at + 1));
    }
    bundle->Save((Directory() + "/saved.xml").c_str());
    return 0;
}
