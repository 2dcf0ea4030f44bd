/*
 * Turns a description held in memory or in a file, plain or zipped, into a node map, and keeps
 * that map for a CNodeMapRef. Each load method builds a factory for its source and hands it to
 * _Create, which allows one map per reference. The factory opens files and unpacks archives only
 * when the map is created, so those errors surface there. The lookup and connect methods go
 * through Map, which raises while no map is loaded.
 */
#include "NodeMapFactory.h"

#include "NodeExceptions.h"
#include "NodeMap.h"

#include <DescriptionLocation.h>
#include <ZipDescription.h>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GenApi {

using namespace GenICam;

namespace {

// The whole file, at most the largest description accepted.
std::string ReadFile(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw RuntimeException(FormatMessage("cannot open '%s'", name.c_str()));
    struct stat info {};
    // The checks use the open descriptor, so they concern the very file that is read, even if the
    // name is replaced meanwhile. The size is tested before a buffer of that size is made.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) > lrx::kMaximumDescription) {
        ::close(fd);
        throw RuntimeException(FormatMessage("'%s' is no description file", name.c_str()));
    }
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    // One read may return fewer bytes than asked for, so the loop goes on where the last one
    // stopped.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // Drops the zero bytes at the end that no read has filled.
    bytes.resize(done);
    return bytes;
}

std::string Unzipped(const std::string& archive)
{
    // The unpacked text comes back as a C string that this function must free; result 2 is
    // reported as lack of memory, any other nonzero one as an unreadable archive.
    char* text = nullptr;
    const int32_t result =
        lrx::UnpackZipDescription(reinterpret_cast<const uint8_t*>(archive.data()), archive.size(), &text);
    if (result == 2)
        throw BadAllocException("no memory to unpack the description");
    if (result != 0 || text == nullptr)
        throw RuntimeException("the ZIP archive holds no readable description");
    std::string xml(text);
    std::free(text);
    return xml;
}

} // namespace

CNodeMapFactory::CNodeMapFactory(EContentType contentType, const void* data, size_t size)
    : mContentType(contentType), mFromFile(false)
{
    // Null is accepted only together with size 0.
    if (data == nullptr && size != 0)
        throw InvalidArgumentException("null description data");
    if (size > lrx::kMaximumDescription)
        throw RuntimeException("description too large");
    mData.assign(static_cast<const char*>(data), size);
}

// The name is only stored in mData, which holds the description bytes in the other case; mFromFile
// tells the two apart.
CNodeMapFactory::CNodeMapFactory(EContentType contentType, const gcstring& fileName)
    : mContentType(contentType), mFromFile(true), mData(fileName)
{
}

std::string CNodeMapFactory::DescriptionText() const
{
    // A file is read anew on each call, so two maps from one factory can differ if it changes in
    // between.
    std::string bytes = mFromFile ? ReadFile(mData) : mData;
    // Archives leave before the cut below, as zero bytes are ordinary content in them.
    if (mContentType == ContentType_ZippedXml)
        return Unzipped(bytes);
    // An XML text ends at its first zero byte.
    bytes.resize(std::char_traits<char>::length(bytes.c_str()));
    return bytes;
}

INodeMap* CNodeMapFactory::CreateNodeMap(const gcstring& deviceName, bool)
{
    // The caller owns the map. The flag has no effect.
    return new lrx::nodes::cNodeMap(DescriptionText(), deviceName);
}

void CNodeMapRef::_Create(CNodeMapFactory& factory)
{
    // Tested before the factory does any work, so a second load leaves the first map untouched. If
    // creation throws, mNodeMap stays empty and another load may follow.
    if (mNodeMap != nullptr)
        throw RuntimeException("Node map already created");
    mNodeMap.reset(factory.CreateNodeMap(mDeviceName, true));
}

void CNodeMapRef::_LoadXMLFromFile(const gcstring& fileName)
{
    CNodeMapFactory factory(ContentType_Xml, fileName);
    _Create(factory);
}

void CNodeMapRef::_LoadXMLFromZIPFile(const gcstring& fileName)
{
    CNodeMapFactory factory(ContentType_ZippedXml, fileName);
    _Create(factory);
}

void CNodeMapRef::_LoadXMLFromString(const gcstring& xml)
{
    // The text goes in with its length, so the factory's size limit applies before the cut at a
    // zero byte.
    CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
    _Create(factory);
}

void CNodeMapRef::_LoadXMLFromZIPData(const void* data, size_t size)
{
    CNodeMapFactory factory(ContentType_ZippedXml, data, size);
    _Create(factory);
}

// The one place that tests for a loaded map; the methods below rely on it instead of checking
// themselves.
INodeMap& CNodeMapRef::Map() const
{
    if (mNodeMap == nullptr)
        throw AccessException("no node map loaded");
    return *mNodeMap;
}

bool CNodeMapRef::_Connect(IPort* port, const gcstring& portName)
{
    return Map().Connect(port, portName);
}

INode* CNodeMapRef::_GetNode(const gcstring& name) const
{
    return Map().GetNode(name);
}

void CNodeMapRef::_GetNodes(node_vector& nodes) const
{
    Map().GetNodes(nodes);
}

} // namespace GenApi
