// The seventeen formula functions over each argument type.
#include "GikTestSupport.h"
#include "GikVariables.h"

#include <cmath>
#include <limits>
#include <llk/String.h>

namespace gik::test {
namespace {

// Marks a case that must give a null result; the loop tests for it before it reads anything from
// the value.
constexpr int32_t kNoValue = -1;

// A call with its expected type and number. One double serves all types, because the loop reads
// the result through GetFloat whatever its type is.
struct tFunctionCase
{
    const char* text;
    int32_t type;
    double number; // compared through GetFloat, exact for the integers used here
};

// Offers one variable for each argument type that a literal cannot express, among them a small
// unsigned value, a bool, a string and NaN.
class FunctionTest : public EngineTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineTest::SetUp());
        mVariables = Retained(cVariables::New(8));
        ASSERT_NE(mVariables, nullptr);
        // Zero as uint64, to set beside the literals: SGN gives 1 for an integer zero of either
        // signedness, but 0.0 for the float zero.
        ASSERT_EQ(mVariables->Set("U", cValue::NewUInt64(0)), kOK);
        ASSERT_EQ(mVariables->Set("V", cValue::NewUInt64(9)), kOK);
        ASSERT_EQ(mVariables->Set("T", cValue::NewBool(true)), kOK);
        ASSERT_EQ(mVariables->Set("S", cValue::NewWithString(llk::cString::New("1"))), kOK);
        ASSERT_EQ(mVariables->Set("N", cValue::NewFloat(std::nan(""))), kOK);
        // ABS has no positive int64 to return for this value and gives it back unchanged. It is
        // exactly -2^63, so the double in the table holds it without loss.
        ASSERT_EQ(mVariables->Set("MIN", cValue::NewInt64(std::numeric_limits<int64_t>::min())), kOK);
    }
    void TearDown() override
    {
        ReleaseSlot(mVariables);
        EngineTest::TearDown();
    }
    cVariables* mVariables = nullptr;
};

// The argument's type decides as much as its value. SIN takes true as 1, while SQRT, EXP, LG and
// ABS give nothing for a bool. NEG of the unsigned 9 turns into the int64 -9.
TEST_F(FunctionTest, EachFunctionOverEachType)
{
    // ROUND cuts toward zero: 2.567 with two digits gives 2.56, and -2.567 gives -2.56. An integer
    // comes back as an integer, and a call without the digit count has no value. SQRT(0) has none
    // either, and EXP(1000) goes beyond the range of a double.
    const tFunctionCase cases[] = {
        {"SGN(0)", cValue::kInt64, 1},
        {"SGN(-4)", cValue::kInt64, -1},
        {"SGN(U)", cValue::kUInt64, 1},
        {"SGN(0.0)", cValue::kFloat, 0.0},
        {"SGN(-0.5)", cValue::kFloat, -1.0},
        {"SGN(2.5)", cValue::kFloat, 1.0},
        {"SGN(N)", cValue::kFloat, 0.0},
        {"SGN(T)", kNoValue, 0},
        {"NEG(T)", cValue::kBool, 0},
        {"NEG(5)", cValue::kInt64, -5},
        {"NEG(V)", cValue::kInt64, -9},
        {"NEG(1.5)", cValue::kFloat, -1.5},
        {"ABS(-5)", cValue::kInt64, 5},
        {"ABS(V)", cValue::kUInt64, 9},
        {"ABS(-2.5)", cValue::kFloat, 2.5},
        {"ABS(T)", kNoValue, 0},
        {"ABS(MIN)", cValue::kInt64, -9223372036854775808.0},
        {"SQRT(4)", cValue::kFloat, 2.0},
        {"SQRT(V)", cValue::kFloat, 3.0},
        {"SQRT(0)", kNoValue, 0},
        {"SQRT(-4)", kNoValue, 0},
        {"SQRT(N)", kNoValue, 0},
        {"SQRT(T)", kNoValue, 0},
        {"TRUNC(2.7)", cValue::kFloat, 2.0},
        {"TRUNC(-2.7)", cValue::kFloat, -2.0},
        {"TRUNC(7)", cValue::kInt64, 7},
        {"TRUNC(T)", kNoValue, 0},
        {"FLOOR(-2.5)", cValue::kFloat, -3.0},
        {"FLOOR(V)", cValue::kUInt64, 9},
        {"CEIL(2.1)", cValue::kFloat, 3.0},
        {"CEIL(-2.1)", cValue::kFloat, -2.0},
        {"ROUND(2.567, 2)", cValue::kFloat, 2.56},
        {"ROUND(-2.567, 2)", cValue::kFloat, -2.56},
        {"ROUND(3, 2)", cValue::kInt64, 3},
        {"ROUND(2.5)", kNoValue, 0},
        {"ROUND(2.567, 0)", cValue::kFloat, 2.0},
        {"ROUND(T, 1)", kNoValue, 0},
        {"SIN(0)", cValue::kFloat, 0.0},
        {"SIN(T)", cValue::kFloat, std::sin(1.0)},
        {"COS(0)", cValue::kFloat, 1.0},
        {"TAN(1)", cValue::kFloat, std::tan(1.0)},
        {"ASIN(1)", cValue::kFloat, std::asin(1.0)},
        {"ASIN(2)", kNoValue, 0},
        {"ACOS(1)", cValue::kFloat, 0.0},
        {"ACOS(-2)", kNoValue, 0},
        {"ATAN(1)", cValue::kFloat, std::atan(1.0)},
        {"SIN(S)", kNoValue, 0},
        {"EXP(0)", cValue::kFloat, 1.0},
        {"EXP(1000)", kNoValue, 0},
        {"EXP(T)", kNoValue, 0},
        {"LN(1)", cValue::kFloat, 0.0},
        {"LN(0)", kNoValue, 0},
        {"LN(-1)", kNoValue, 0},
        {"LG(1000)", cValue::kFloat, 3.0},
        {"LG(T)", kNoValue, 0},
        // Only upper-case names, a second argument is evaluated and ignored, unknown names yield
        // nothing, and a missing argument spoils the call.
        {"sin(1)", kNoValue, 0},
        {"Sqrt(4)", kNoValue, 0},
        {"SQRT(4, 100)", cValue::kFloat, 2.0},
        {"SQRT(4, X)", kNoValue, 0},
        {"SQRT(X)", kNoValue, 0},
        {"MAX(1, 2)", kNoValue, 0},
        {"SQRT(4, S)", kNoValue, 0},
    };
    for (const tFunctionCase& c : cases) {
        cValue* result = Evaluate(mRuntime, c.text, mVariables);
        // Returns to the loop head at once, since there is no object to look into.
        if (c.type == kNoValue) {
            EXPECT_EQ(result, nullptr) << c.text;
            continue;
        }
        // Fatal, because the next lines dereference the result; a wrong type or number is only
        // noted and the remaining rows still run.
        ASSERT_NE(result, nullptr) << c.text;
        EXPECT_EQ(result->Type(), c.type) << c.text;
        // The tolerance is absolute. It absorbs the last digits of results such as 2.56, and
        // integers must match fully because they are at least 1 apart.
        EXPECT_NEAR(result->GetFloat(), c.number, 1e-12) << c.text;
    }
}

// Tests identity and not equality: a new uint64 holding 9 would fail. Callers may thus receive the
// variable's own object as a result and should not treat it as a private copy.
TEST_F(FunctionTest, IntegerArgumentsPassThroughUnchanged)
{
    // TRUNC, FLOOR, CEIL, ROUND and ABS of an unsigned value hand back the argument itself.
    cValue* v = mVariables->Find("V");
    // The second argument of ROUND has no effect on an integer, so the argument comes back here
    // too.
    for (const char* text : {"TRUNC(V)", "FLOOR(V)", "CEIL(V)", "ROUND(V, 3)", "ABS(V)"})
        EXPECT_EQ(Evaluate(mRuntime, text, mVariables), v) << text;
}

} // namespace
} // namespace gik::test
