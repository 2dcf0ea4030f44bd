/*
 * Turns a search path into directories and fills the producer map with a record for each matching
 * file in them. AddTransportLayersOfSearchPath drives the start-up search: it lists the working
 * directory, splits the text and hands each piece to AddTransportLayersOfDirectory. Because names
 * already in the map are passed over, the order of these calls decides which of two equally named
 * files is used. FindFileInDirectories works apart from the map and only tests whether a file
 * exists.
 */
#include "ProducerSearch.h"

#include "GenTLRecord.h"
#include "llk/Directory.h"
#include "llk/ObjectList.h"
#include "llk/ObjectMap.h"
#include "llk/Runtime.h"
#include "llk/String.h"

#include <cstring>
#include <string>

namespace lrx {

namespace {

// The 1 stands for the "/" between the parts: a directory of 250 characters and a file name of 4
// make 255 and fit, a name of 5 does not. Testing each length alone first keeps the sum from
// overflowing.
bool FitsPath(const char* directory, const char* file)
{
    const size_t directoryLength = std::strlen(directory);
    const size_t fileLength = std::strlen(file);
    return directoryLength <= kMaxProducerPath && fileLength <= kMaxProducerPath &&
           directoryLength + 1 + fileLength <= kMaxProducerPath;
}

} // namespace

llk::cObjectList* SplitSearchPath(const char* text)
{
    if (text == nullptr)
        return nullptr;
    llk::cObjectList* list = llk::cObjectList::New(4, true);
    if (list == nullptr)
        return nullptr;
    const char* piece = text;
    while (true) {
        const char* end = std::strchr(piece, ':');
        const size_t length = end != nullptr ? static_cast<size_t>(end - piece) : std::strlen(piece);
        // Empty pieces are dropped, so "/a::/b:" gives "/a" and "/b", and ":" gives an empty list
        // rather than null.
        if (length > 0) {
            llk::cString* directory = llk::cString::New(std::string(piece, length).c_str());
            // One failed allocation or Add gives up the whole split, so a caller never takes a
            // shortened list for the full path.
            if (directory == nullptr || list->Add(directory) != 0)
                return nullptr;
        }
        if (end == nullptr)
            break;
        piece = end + 1;
    }
    return list;
}

uint32_t AddTransportLayersOfDirectory(llk::cObjectMap* producers, const char* directory)
{
    if (producers == nullptr || directory == nullptr)
        return 0;
    llk::cDirectory* listing = llk::cDirectory::New(directory);
    if (listing == nullptr)
        return 0;
    uint32_t added = 0;
    while (llk::cString* name = listing->NextEntry(kProducerSuffix)) {
        const char* file = name->Text();
        if (producers->ContainsName(file) || !FitsPath(directory, file))
            continue;
        cGenTL* record = cGenTL::New(directory, file);
        // Only records that really entered the map are counted; a failed one is skipped and the
        // listing goes on.
        if (record != nullptr && producers->SetByName(file, record) == 0)
            ++added;
    }
    return added;
}

void AddTransportLayersOfSearchPath(llk::cObjectMap* producers, const char* searchPath)
{
    AddTransportLayersOfDirectory(producers, ".");
    if (searchPath == nullptr)
        return;
    llk::cObjectList* directories = SplitSearchPath(searchPath);
    // The null test stands in the loop condition, so a failed split leaves just the producers of
    // the working directory.
    for (uint32_t i = 0; directories != nullptr && i < directories->Count(); ++i)
        AddTransportLayersOfDirectory(producers,
                                      static_cast<llk::cString*>(directories->ObjectAt(i))->Text());
}

bool FindFileInDirectories(llk::cObjectList* directories, const char* file, llk::cString** path)
{
    if (directories == nullptr || file == nullptr)
        return false;
    for (uint32_t i = 0; i < directories->Count(); ++i) {
        const char* directory = static_cast<llk::cString*>(directories->ObjectAt(i))->Text();
        // A path that is too long ends the search here, so later directories are not tried; the
        // start-up listing passes over such a file and goes on.
        if (!FitsPath(directory, file))
            return false;
        llk::cString* tried = llk::cString::New(directory);
        if (tried == nullptr || !tried->Append("/") || !tried->Append(file))
            return false;
        // Stored before the existence test, so a caller also gets a path when nothing was found.
        // With an empty list path stays untouched.
        if (path != nullptr)
            *path = tried;
        if (llk::FileExists(tried->Text()))
            return true;
    }
    return false;
}

} // namespace lrx
