/*
 * Turns the XML texts of four includes into strings and packs the camera's text into a ZIP archive
 * held in memory, all while the producer is being loaded. The accessors return references to these
 * objects, so a call copies nothing and the addresses hold as long as the producer stays loaded. A
 * ZIP failure throws from an initialiser, hence during loading and not from an accessor.
 */
#include "Descriptions.h"

#include <zip.h>

#include <stdexcept>

namespace testproducer {

namespace {
#include "kTestCameraXml.inc"
#include "kTestModuleXml.inc"
#include "kTestCameraGigEXml.inc"
#include "kTestStreamGigEXml.inc"

// The content is not copied by libzip: it reads the string's bytes during zip_close, so the string
// has to live until then.
std::vector<uint8_t> Zip(const std::string& entryName, const std::string& content)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* archiveSource = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = archiveSource ? zip_open_from_source(archiveSource, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive)
        throw std::runtime_error("cannot create ZIP archive");
    // zip_close drops the archive's reference to this source; the extra one keeps the finished
    // bytes readable afterwards.
    zip_source_keep(archiveSource);
    zip_source_t* entry = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (!entry || zip_file_add(archive, entryName.c_str(), entry, ZIP_FL_OVERWRITE) < 0)
        throw std::runtime_error("cannot add ZIP entry");
    zip_set_file_compression(archive, 0, ZIP_CM_DEFLATE, 9);
    if (zip_close(archive) < 0)
        throw std::runtime_error("cannot write ZIP archive");

    // After the close the source holds the finished archive, and its size is known only now.
    std::vector<uint8_t> bytes;
    zip_stat_t stat;
    if (zip_source_stat(archiveSource, &stat) == 0 && zip_source_open(archiveSource) == 0) {
        bytes.resize(stat.size);
        zip_source_read(archiveSource, bytes.data(), stat.size);
        zip_source_close(archiveSource);
    }
    zip_source_free(archiveSource);
    return bytes;
}

// Made when the producer is loaded, before any consumer registers its exit-time stop: made at a
// first use after that, they would be destroyed at the exit before that stop runs, while its calls
// still read them.
const std::string gCameraXml(kTestCameraXml);
const std::string gModuleXml(kTestModuleXml);
const std::string gCameraGigEXml(kTestCameraGigEXml);
const std::string gStreamGigEXml(kTestStreamGigEXml);
// Must stay below gCameraXml: objects of one source file are initialised in the order they are
// defined.
const std::vector<uint8_t> gCameraZip = Zip("TestCamera.xml", gCameraXml);

}  // namespace

const std::string& CameraDescriptionXml()
{
    return gCameraXml;
}

const std::string& ModuleDescriptionXml()
{
    return gModuleXml;
}

const std::string& CameraGigEDescriptionXml()
{
    return gCameraGigEXml;
}

const std::string& StreamGigEDescriptionXml()
{
    return gStreamGigEXml;
}

const std::vector<uint8_t>& CameraDescriptionZip()
{
    return gCameraZip;
}

}  // namespace testproducer
