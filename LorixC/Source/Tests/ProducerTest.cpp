// Loading the test producer's variants: which are accepted, with what interface kind and
// listener, and why the others are refused.
#include "Producer.h"

#include "Aggregate.h"
#include "CoreFixture.h"
#include "Helper.h"
#include "llk/Result.h"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>

namespace lrx::test {
namespace {

struct tVariantCase
{
    const char* variant;
    int32_t producerCode;  // cProducer::Create
    int32_t aggregateCode; // cAggregate::New
    uint32_t kind;
    uint32_t listenerClass;
};

class VariantTest : public CoreTest, public ::testing::WithParamInterface<tVariantCase>
{
};

TEST_P(VariantTest, IsAcceptedOrRefusedForItsReason)
{
    const tVariantCase& c = GetParam();
    const std::string path = ProducerPath(c.variant);
    int32_t code = 99;
    cProducer* producer = cProducer::Create(path.c_str(), &code);
    EXPECT_EQ(code, c.producerCode);
    EXPECT_EQ(producer != nullptr, c.producerCode == 0);
    pool_.Drain();

    cAggregate* aggregate = cAggregate::New(path.c_str(), global_, &code);
    EXPECT_EQ(code, c.aggregateCode);
    ASSERT_EQ(aggregate != nullptr, c.aggregateCode == 0);
    if (aggregate) {
        EXPECT_EQ(aggregate->InterfaceKind(), c.kind);
        EXPECT_EQ(aggregate->Global(), global_);
        ASSERT_NE(aggregate->Helper()->Listener(), nullptr);
        EXPECT_EQ(aggregate->Helper()->Listener()->ClassCode(), c.listenerClass);
    }
}

constexpr int32_t kRefused = static_cast<int32_t>(llk::kNoMemory); // no producer: 2
constexpr int32_t kUnknownType = static_cast<int32_t>(llk::kNotSupported);

INSTANTIATE_TEST_SUITE_P(
    Variants, VariantTest,
    ::testing::Values(
        tVariantCase{"TestProducerU3V", 0, 0, kInterfaceU3V, kClassEventListener},
        tVariantCase{"TestProducerGEV", 0, 0, kInterfaceGEV, kClassUnionListener},
        tVariantCase{"TestProducerNoQueueBuffer", static_cast<int32_t>(llk::kNotFound), kRefused, 0, 0},
        // The parent functions are optional: no refusal for lacking them.
        tVariantCase{"TestProducerNoParents", 0, 0, kInterfaceU3V, kClassEventListener},
        tVariantCase{"TestProducerInitFails", GC_ERR_ERROR, kRefused, 0, 0},
        tVariantCase{"TestProducerNullTL", static_cast<int32_t>(llk::kCannotOpen), kRefused, 0, 0},
        // Neither GCInitLib nor GCInitLibEx.
        tVariantCase{"TestProducerNoInit", static_cast<int32_t>(llk::kCannotOpen), kRefused, 0, 0},
        tVariantCase{"TestProducerUSB3Minor4", 0, kUnknownType, 0, 0},
        tVariantCase{"TestProducerLowercaseGev", 0, kUnknownType, 0, 0},
        tVariantCase{"TestProducerCustom", 0, 0, kInterfaceNone, kClassEventListener},
        tVariantCase{"TestProducerCSI2", 0, 0, kInterfaceCSI2, kClassEventListener},
        // A custom producer that cannot tell its custom type (information 1000) is refused.
        tVariantCase{"TestProducerCustomNoType", 0, GC_ERR_NOT_IMPLEMENTED, 0, 0},
        // Only GenTL 1 is taken.
        tVariantCase{"TestProducerGenTL2", 0, GC_ERR_NOT_IMPLEMENTED, 0, 0},
        // A producer that cannot tell its version is not refused for it; its type is then read as of
        // GenTL 1.3 and before, which names USB3 Vision "USB3", so "U3V" is unknown.
        tVariantCase{"TestProducerNoVersion", 0, kUnknownType, 0, 0},
        tVariantCase{"NoSuchProducer", static_cast<int32_t>(llk::kCannotOpen), kRefused, 0, 0}),
    [](const ::testing::TestParamInfo<tVariantCase>& info) { return std::string(info.param.variant); });

TEST(TransportLayerType, KindsByTypeAndVersion)
{
    struct
    {
        const char* type;
        uint32_t minor;
        bool accepted;
        uint32_t kind;
    } cases[] = {
        {"GEV", 5, true, kInterfaceGEV},
        {"IIDC", 3, true, kInterfaceIIDC},
        {"CL", 4, true, kInterfaceCL},
        {"CSI-2", 5, true, kInterfaceCSI2},
        {"U3V", 4, true, kInterfaceU3V},
        {"U3V", 3, false, 0},
        {"USB3", 3, true, kInterfaceU3V},
        {"USB3", 0, true, kInterfaceU3V},
        {"USB3", 4, false, 0},
        {"gev", 5, false, 0},
        {"GEV ", 5, false, 0},
        {"", 5, false, 0},
    };
    for (const auto& c : cases) {
        uint32_t kind = 99;
        EXPECT_EQ(cAggregate::KindOfType(c.type, c.minor, &kind), c.accepted) << c.type << " " << c.minor;
        if (c.accepted) {
            EXPECT_EQ(kind, c.kind) << c.type;
        }
    }
}

TEST_F(CoreTest, ProducerBindsLevelsAndReportsMissingVendorCalls)
{
    cProducer* usb = cProducer::Create(ProducerPath("TestProducerU3V").c_str());
    ASSERT_NE(usb, nullptr);
    EXPECT_FALSE(usb->OpenedWithInitLibEx());
    EXPECT_FALSE(usb->OffersUnions());
    EXPECT_EQ(usb->GenTLMajor(), 1u);
    EXPECT_EQ(usb->GenTLMinor(), 5u);
    EXPECT_NE(usb->TLHandle(), nullptr);
    int32_t result = 0;
    UNION_HANDLE handle = nullptr;
    EXPECT_FALSE(usb->UnionCreate(&handle, &result));
    EXPECT_EQ(result, GC_ERR_NOT_IMPLEMENTED);
    result = 0;
    EXPECT_FALSE(usb->EventCreate(1, nullptr, 16, &result));
    EXPECT_EQ(result, GC_ERR_NOT_IMPLEMENTED);
    result = 99;
    EXPECT_EQ(usb->TLGetNumInterfaces(&result), 1u);
    EXPECT_EQ(result, GC_ERR_SUCCESS);

    cProducer* noParents = cProducer::Create(ProducerPath("TestProducerNoParents").c_str());
    ASSERT_NE(noParents, nullptr);
    EXPECT_FALSE(noParents->HasGenTL14());
    EXPECT_TRUE(noParents->HasGenTL15());
    EXPECT_EQ(noParents->GenTLMinor(), 5u);
    // Chunk data is optional too: asking for it reports that it is not there.
    result = 0;
    size_t chunks = 0;
    EXPECT_FALSE(noParents->DSGetBufferChunkData(nullptr, nullptr, nullptr, &chunks, &result));
    EXPECT_EQ(result, GC_ERR_NOT_IMPLEMENTED);

    cProducer* gige = cProducer::Create(ProducerPath("TestProducerGEV").c_str());
    ASSERT_NE(gige, nullptr);
    EXPECT_TRUE(gige->OpenedWithInitLibEx());
    EXPECT_TRUE(gige->OffersUnions());
    EXPECT_TRUE(gige->UnionCreate(&handle, &result));
    EXPECT_TRUE(gige->UnionDelete(handle));
    EXPECT_FALSE(gige->UnionDelete(handle, &result));
    EXPECT_EQ(result, GC_ERR_INVALID_HANDLE);
}

// Two copies of one producer file are two independent producers.
TEST_F(CoreTest, TwoFilesLoadIntoIndependentProducers)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lorixc-producers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const char* name : {"A.cti", "B.cti"})
        std::filesystem::copy_file(ProducerPath("TestProducerU3V"), dir / name,
                                   std::filesystem::copy_options::overwrite_existing);
    cProducer* a = cProducer::Create((dir / "A.cti").c_str());
    cProducer* b = cProducer::Create((dir / "B.cti").c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->TLHandle(), b->TLHandle());
    // Closing one leaves the other working.
    a->Retain();
    b->Retain();
    pool_.Drain();
    b->Release();
    EXPECT_EQ(a->TLGetNumInterfaces(), 1u);
    a->Release();
    std::filesystem::remove_all(dir);
}

// Releasing a producer closes its transport layer, then the library, before it is unloaded. The
// test keeps the library loaded to read its record and to initialise it anew.
TEST_F(CoreTest, ReleaseClosesTheTransportLayerAndThenTheLibrary)
{
    const std::string path = ProducerPath("TestProducerU3V");
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    const auto releaseCalls = reinterpret_cast<void (*)(char*, size_t)>(dlsym(library, "TestProducerReleaseCalls"));
    const auto init = reinterpret_cast<PGCInitLib>(dlsym(library, "GCInitLib"));
    const auto closeLib = reinterpret_cast<PGCCloseLib>(dlsym(library, "GCCloseLib"));
    ASSERT_TRUE(releaseCalls && init && closeLib);
    const auto record = [&] {
        char text[256] = {};
        releaseCalls(text, sizeof text);
        return std::string(text);
    };
    const std::string before = record();
    cProducer* producer = cProducer::Create(path.c_str());
    ASSERT_NE(producer, nullptr);
    producer->Retain();
    pool_.Drain();
    EXPECT_EQ(record(), before);
    producer->Release();
    EXPECT_EQ(record(), before + "TLClose;GCCloseLib;");
    EXPECT_EQ(init(), GC_ERR_SUCCESS);
    EXPECT_EQ(closeLib(), GC_ERR_SUCCESS);
    dlclose(library);
}

// The same file loaded twice is one library: the second initialisation is refused, and the
// refused producer must not close the library under the first.
TEST_F(CoreTest, RefusedSecondInitialisationLeavesTheFirstOpen)
{
    const std::string path = ProducerPath("TestProducerU3V");
    cProducer* first = cProducer::Create(path.c_str());
    ASSERT_NE(first, nullptr);
    int32_t code = 0;
    EXPECT_EQ(cProducer::Create(path.c_str(), &code), nullptr);
    EXPECT_EQ(code, GC_ERR_RESOURCE_IN_USE);
    int32_t result = 0;
    EXPECT_EQ(first->TLGetNumInterfaces(&result), 1u);
    EXPECT_EQ(result, GC_ERR_SUCCESS);
}

} // namespace
} // namespace lrx::test
