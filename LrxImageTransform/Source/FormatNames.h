// The two tables of format names LrxSetImageInfoFromString looks names up in,
// compared without regard to (ASCII) case. Built once per process on first
// use under the guarded initialisation of function-local statics, read-only
// afterwards; safe from any thread. Building may throw std::bad_alloc.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace lrx::imgtf {

// Orders names by a case-insensitive comparison of their common length, the
// shorter name first when that agrees: equal keys differ only in case.
struct CaseInsensitiveLess
{
    bool operator()(const std::string& a, const std::string& b) const;
};

// What a short name gives an image record; Alignment 1, Endianness 0 and
// BayerPattern 255 for all of them.
struct ShortFormat
{
    uint32_t destinationCode;
    uint32_t bitsPerPixel;
    uint32_t bitsUsed;
    uint32_t layout;
    uint32_t colorStandard;
};

class FormatNameTables
{
public:
    // The process-wide tables, built on the first call.
    static const FormatNameTables& Instance();

    // nullptr when name is not a short name.
    const ShortFormat* FindShortName(const std::string& name) const;

    // False when name (with its "PixelFormat" prefix) is not a format name.
    bool FindPixelFormatName(const std::string& name, uint32_t* code) const;

    size_t ShortNameCount() const { return shortNames_.size(); }
    size_t PixelFormatNameCount() const { return pixelFormatNames_.size(); }

private:
    FormatNameTables();

    std::map<std::string, ShortFormat, CaseInsensitiveLess> shortNames_;
    std::map<std::string, uint32_t, CaseInsensitiveLess> pixelFormatNames_;
};

} // namespace lrx::imgtf
