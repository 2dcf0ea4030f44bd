/*
 * Finds image formats by name, ignoring the case of ASCII letters. One set of tables is built on
 * first use from a fixed list of short names and from the pixel format table with its aliases, and
 * is only read afterwards. Lookups use the same case-folding order that the names are meant to be
 * sorted by.
 */
#include "FormatNames.h"

#include "DestinationCode.h"
#include "LrxImageTransform.h"
#include "PixelFormats.h"

#include <algorithm>

namespace lrx::imgtf {
namespace {

// Locale-independent: names are ASCII.
char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

struct ShortName
{
    const char* name;
    ShortFormat format;
};

constexpr uint32_t kMono = LrxPixelLayoutMono;
constexpr uint32_t kRec709 = LrxColorStandardRec709;
constexpr uint32_t kRec601Mono = LrxColorStandardRec601Mono;

// Each row must agree with ComputeDestinationCode: MONO10_REC601 has 16 bits per pixel with 10
// used, which resolves to kDestMono10. Several names may share one format, as UYVY, YUV422 and
// YCBCR422 do.
constexpr ShortName kShortNames[] = {
    {"MONO8", {kDestMono8, 8, 8, kMono, kRec601Mono}},
    {"MONO8_REC601", {kDestMono8, 8, 8, kMono, kRec601Mono}},
    {"BGR8", {kDestBgr8, 24, 24, LrxPixelLayoutBgr, 0}},
    {"BGR24", {kDestBgr8, 24, 24, LrxPixelLayoutBgr, 0}},
    {"BGRA32", {kDestBgra8, 32, 32, LrxPixelLayoutBgra, 0}},
    {"RGB8", {kDestRgb8, 24, 24, LrxPixelLayoutRgb, 0}},
    {"RGB24", {kDestRgb8, 24, 24, LrxPixelLayoutRgb, 0}},
    {"RGBA32", {kDestRgba8, 32, 32, LrxPixelLayoutRgba, 0}},
    {"MONO8_REC709", {kDestMono8Rec709, 8, 8, kMono, kRec709}},
    {"UYVY", {kDestYuv422, 16, 16, LrxPixelLayoutYuv422, kRec601Mono}},
    {"YUV422", {kDestYuv422, 16, 16, LrxPixelLayoutYuv422, kRec601Mono}},
    {"YCBCR422", {kDestYuv422, 16, 16, LrxPixelLayoutYuv422, kRec601Mono}},
    {"MONO16", {kDestMono16, 16, 16, kMono, kRec601Mono}},
    {"MONO16_REC601", {kDestMono16, 16, 16, kMono, kRec601Mono}},
    {"MONO16_REC709", {kDestMono16Rec709, 16, 16, kMono, kRec709}},
    {"BGR48", {kDestBgr16, 48, 48, LrxPixelLayoutBgr, 0}},
    {"RGB48", {kDestRgb16, 48, 48, LrxPixelLayoutRgb, 0}},
    {"MONO10_REC601", {kDestMono10, 16, 10, kMono, kRec601Mono}},
    {"MONO10_REC709", {kDestMono10Rec709, 16, 10, kMono, kRec709}},
    {"MONO12_REC601", {kDestMono12, 16, 12, kMono, kRec601Mono}},
    {"MONO12_REC709", {kDestMono12Rec709, 16, 12, kMono, kRec709}},
    {"MONO14_REC601", {kDestMono14, 16, 14, kMono, kRec601Mono}},
    {"MONO14_REC709", {kDestMono14Rec709, 16, 14, kMono, kRec709}},
};

constexpr char kPixelFormatPrefix[] = "PixelFormat";

} // namespace

// Two names count as equal when neither sorts before the other, so "bgr8" matches "BGR8". Both
// sides must be folded, or the order would be inconsistent.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return FoldCase(x) < FoldCase(y); });
}

FormatNameTables::FormatNameTables()
{
    for (const ShortName& entry : kShortNames) {
        shortNames_.emplace(entry.name, entry.format);
    }
    for (const PixelFormatEntry* entry = PixelFormatTableBegin(); entry != PixelFormatTableEnd(); ++entry) {
        // Entries may lack a name, and appending a null pointer to a std::string is undefined.
        if (entry->name != nullptr) {
            pixelFormatNames_.emplace(std::string(kPixelFormatPrefix) + entry->name, entry->code);
        }
    }
    for (const PixelFormatAlias* alias = PixelFormatAliasesBegin(); alias != PixelFormatAliasesEnd();
         ++alias) {
        // Aliases get the same prefix and share the container with the regular names. There is no
        // null test here, so every alias must have a name.
        pixelFormatNames_.emplace(std::string(kPixelFormatPrefix) + alias->name, alias->code);
    }
}

const FormatNameTables& FormatNameTables::Instance()
{
    // C++ guarantees that concurrent first calls build this once. If the constructor throws, the
    // next call tries again.
    static const FormatNameTables tables;
    return tables;
}

const ShortFormat* FormatNameTables::FindShortName(const std::string& name) const
{
    const auto it = shortNames_.find(name);
    // The pointer refers into the table itself, so it stays valid as long as the table does and
    // must not be freed.
    return it == shortNames_.end() ? nullptr : &it->second;
}

bool FormatNameTables::FindPixelFormatName(const std::string& name, uint32_t* code) const
{
    const auto it = pixelFormatNames_.find(name);
    if (it == pixelFormatNames_.end()) {
        // The caller's code is left unwritten when the name is unknown.
        return false;
    }
    *code = it->second;
    return true;
}

} // namespace lrx::imgtf
