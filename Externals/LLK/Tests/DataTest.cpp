/*
 * Checks three small value objects: a byte buffer with separate length and capacity, a 64-bit
 * number that remembers its type, and a wrapper for a raw pointer. Objects from the New functions
 * belong to the autorelease pool at the top of the test. Those from Copy belong to the caller, who
 * must release them.
 */
#include "llk/Data.h"

#include "llk/AutoreleasePool.h"
#include "llk/Number64.h"
#include "llk/String.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

using llk::cAutoreleasePool;
using llk::cData;
using llk::cNumber64;
using llk::cPointer;

TEST(DataTest, LengthAndCapacityRules)
{
    cAutoreleasePool pool;
    cData* data = cData::New(16);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->ClassCode(), 7u);
    // A length beyond the capacity is cut to the capacity, here 100 to 16.
    data->SetLength(100);
    EXPECT_EQ(data->Length(), 16u);
    const uint8_t bytes[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // 17 bytes do not fit into 16, and the refused call copies nothing: byte 1 is still 0 and not
    // 1.
    EXPECT_FALSE(data->SetBytes(bytes, 17));
    EXPECT_EQ(data->Bytes()[1], 0);
    EXPECT_TRUE(data->SetBytes(bytes, 10));
    EXPECT_EQ(data->Length(), 10u);
    // Shrinking the capacity below the length cuts the length as well, from 10 to 4.
    EXPECT_EQ(data->SetCapacity(4), 0u);
    EXPECT_EQ(data->Length(), 4u);
    EXPECT_EQ(data->Capacity(), 4u);
    uint8_t out[8] = {};
    EXPECT_FALSE(data->CopyTo(out, 5));
    EXPECT_TRUE(data->CopyTo(out, 4));
    EXPECT_EQ(std::memcmp(out, bytes, 4), 0);
    data->Clear();
    EXPECT_EQ(data->Length(), 0u);
    // Byte 3 held the value 3, so Clear wipes the memory and does not just reset the length.
    EXPECT_EQ(data->Bytes()[3], 0);
    EXPECT_EQ(llk::tFactory::Make<cData>(), nullptr); // needs arguments

    cData* copy = cData::NewWithBytes(bytes, 17);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Length(), 17u);
    EXPECT_EQ(copy->Capacity(), 17u);
    EXPECT_EQ(copy->Bytes()[16], 16);
    EXPECT_EQ(cData::New(UINT64_MAX), nullptr);

    llk::cString* text = data->Describe();
    ASSERT_NE(text, nullptr);
    char expected[64];
    std::snprintf(expected, sizeof expected, "<cData: 0x%lX>",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(data)));
    EXPECT_STREQ(text->Text(), expected);
}

TEST(DataTest, NumberTypesAndReaders)
{
    cAutoreleasePool pool;
    cNumber64* fresh = cNumber64::New();
    EXPECT_EQ(fresh->Type(), 3u);
    EXPECT_EQ(fresh->UInt64Value(), 0u);

    cNumber64* i = cNumber64::NewInt64(-2);
    uint64_t u = 7;
    // The checked reader refuses a signed number and leaves u alone, while UInt64Value below
    // returns the same bits without a type check.
    EXPECT_FALSE(i->GetUInt64(&u));
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(i->UInt64Value(), static_cast<uint64_t>(-2));
    int64_t s = 0;
    EXPECT_TRUE(i->GetInt64(&s));
    EXPECT_EQ(s, -2);

    EXPECT_EQ(cNumber64::NewBool(true)->Int64Value(), 1);
    EXPECT_EQ(cNumber64::NewByte(0xAB)->Int64Value(), 0xAB);

    cNumber64* n = cNumber64::NewUInt64(0x1122334455667788ULL);
    // The first byte in memory is the lowest one on a little-endian host, so 88 becomes 99 and the
    // type stays 1.
    n->SetByte(0x99); // only the first byte changes
    EXPECT_EQ(n->Type(), 1u);
    EXPECT_EQ(n->UInt64Value(), 0x1122334455667799ULL);

    cNumber64* d = cNumber64::NewDouble(1.5);
    cNumber64* copy = d->Copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Type(), 4u);
    EXPECT_EQ(copy->UInt64Value(), d->UInt64Value());
    EXPECT_EQ(copy->RetainCount(), 1u);
    // Draining releases the numbers made with New, so of this test's numbers just the copy may be
    // used from here on.
    pool.Drain();
    EXPECT_EQ(copy->DoubleValue(), 1.5); // no pool held it
    copy->Release();
}

TEST(DataTest, PointerWrapper)
{
    cAutoreleasePool pool;
    int target = 0;
    cPointer* p = cPointer::New(&target);
    void* out = nullptr;
    EXPECT_EQ(p->GetPointer(&out), &target);
    EXPECT_EQ(out, &target);
    EXPECT_EQ(cPointer::NewEmpty()->Pointer(), nullptr);
    cPointer* copy = p->Copy();
    EXPECT_EQ(copy->Pointer(), &target);
    EXPECT_EQ(copy->ClassCode(), 41u);
    copy->Release();
}
