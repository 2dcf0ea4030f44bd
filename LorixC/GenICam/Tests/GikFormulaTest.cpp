// Formula texts to typed results: the language, the typing rules, the operators and the cache.
#include "GikFormula.h"

#include "GikExpression.h"
#include "GikTestSupport.h"
#include "GikVariables.h"

#include <cmath>
#include <limits>
#include <llk/String.h>
#include <ostream>
#include <random>
#include <string>
#include <thread>

namespace gik::test {
namespace {

// Takes the place of a type in a case that must give no value, so it may not equal any cValue type
// a case expects. Check tests for it before touching the result.
constexpr int32_t kNull = -1;

// One formula with the type and value it must give. Check reads just the field that matches type:
// i for int64 and bool, u for uint64, d for float. The text is not copied, so a pointer from
// c_str() needs its string alive until Check returns.
struct tCase
{
    const char* text;
    int32_t type; // a cValue type, or kNull for no value
    int64_t i;
    uint64_t u;
    double d;
};

tCase I64(const char* text, int64_t v)
{
    return {text, cValue::kInt64, v, 0, 0.0};
}
tCase U64(const char* text, uint64_t v)
{
    return {text, cValue::kUInt64, 0, v, 0.0};
}
tCase F64(const char* text, double v)
{
    return {text, cValue::kFloat, 0, 0, v};
}
// The truth value travels in the int64 field as 1 or 0; Check turns it back with i != 0.
tCase Bool(const char* text, bool v)
{
    return {text, cValue::kBool, v ? 1 : 0, 0, 0.0};
}
tCase Null(const char* text)
{
    return {text, kNull, 0, 0, 0.0};
}

// Gives the tests a variable table that covers every operand kind: small and huge integers, bools,
// floats, NaN, a string and an empty value. X is left unset on purpose, since several cases need
// an identifier without a value.
class FormulaTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside a called function returns from that function alone. The wrapper
        // repeats the check here, so SetUp stops as well and does not go on with a half-built
        // engine.
        ASSERT_NO_FATAL_FAILURE(EngineTest::SetUp());
        // Paired with ReleaseSlot in TearDown; the member has to stay usable for the whole test.
        mVariables = Retained(cVariables::New(16));
        ASSERT_NE(mVariables, nullptr);
        ASSERT_NO_FATAL_FAILURE(Set("A", cValue::NewInt64(1)));
        ASSERT_NO_FATAL_FAILURE(Set("B", cValue::NewInt64(2)));
        ASSERT_NO_FATAL_FAILURE(Set("C", cValue::NewInt64(3)));
        // 2^63 is one more than the largest int64. Read as signed it would be negative, so a case
        // such as "U > A" fails as soon as the operand loses its unsigned type.
        ASSERT_NO_FATAL_FAILURE(Set("U", cValue::NewUInt64(uint64_t(1) << 63)));
        ASSERT_NO_FATAL_FAILURE(Set("W", cValue::NewUInt64(5)));
        ASSERT_NO_FATAL_FAILURE(Set("T", cValue::NewBool(true)));
        ASSERT_NO_FATAL_FAILURE(Set("F", cValue::NewBool(false)));
        ASSERT_NO_FATAL_FAILURE(Set("D", cValue::NewFloat(2.5)));
        ASSERT_NO_FATAL_FAILURE(Set("N", cValue::NewFloat(std::nan(""))));
        // The text is a digit, yet the cases expect no number from it: "S + 1" gives nothing, and
        // "S ? 1 : 2" takes the second branch.
        ASSERT_NO_FATAL_FAILURE(Set("S", cValue::NewWithString(llk::cString::New("5", false))));
        // A value object that holds nothing, unlike X, which is not in the table. "Z + 1" counts
        // it as 0 and gives 1, while "-Z" and "X + 1" give no value.
        ASSERT_NO_FATAL_FAILURE(Set("Z", cValue::New()));
        // The int64 whose negation does not fit: "-MIN" wraps to MIN again, and "MIN / -1" has no
        // value.
        ASSERT_NO_FATAL_FAILURE(Set("MIN", cValue::NewInt64(std::numeric_limits<int64_t>::min())));
    }
    void TearDown() override
    {
        ReleaseSlot(mVariables);
        EngineTest::TearDown();
    }
    // Returns void because ASSERT_EQ leaves the function with a plain return; callers wrap the
    // call to see the failure.
    void Set(const char* name, cValue* value) { ASSERT_EQ(mVariables->Set(name, value), kOK); }

    // Evaluates the text over the fixture's variables and compares type first, then value. Call it
    // through ASSERT_NO_FATAL_FAILURE, since a missing result only ends this function and not the
    // test.
    void Check(const tCase& c)
    {
        cValue* result = Evaluate(mRuntime, c.text, mVariables);
        if (c.type == kNull) {
            EXPECT_EQ(result, nullptr) << c.text;
            return;
        }
        ASSERT_NE(result, nullptr) << c.text;
        // A bare variable can hand back a value without a number, as S and Z do, and the getters
        // below need one.
        ASSERT_TRUE(result->HasNumber()) << c.text;
        EXPECT_EQ(result->Type(), c.type) << c.text;
        // The switch follows the expected type and not the actual one, so after a type mismatch
        // the value is still read through the getter the case asked for.
        switch (c.type) {
        case cValue::kInt64:
            EXPECT_EQ(result->GetInt64(), c.i) << c.text;
            break;
        case cValue::kUInt64:
            EXPECT_EQ(result->GetUInt64(), c.u) << c.text;
            break;
        case cValue::kFloat:
            // Allows a few units in the last place, so sums and powers need not match bit for bit.
            // NaN never compares equal, which is why no case expects one.
            EXPECT_DOUBLE_EQ(result->GetFloat(), c.d) << c.text;
            break;
        // Only bool is left here, as Check has already returned for kNull.
        default:
            EXPECT_EQ(result->GetBool(), c.i != 0) << c.text;
        }
    }

    cVariables* mVariables = nullptr;
};

// Some rows turn on small numbers. "U % W" is 2^63 modulo 5, which is 3. "W - U" wraps modulo 2^64
// to 2^63 + 5. "1 << 65" shifts by 65 modulo 64, so by 1. "1 << 2.9" drops the fraction and shifts
// by 2, but "1 << -0.5" is refused although it would truncate to 0. "W ** 28" is 5^28, about
// 3.7e19, and passes the uint64 maximum of about 1.8e19. "1.0 <> 1.0000001" is false because float
// comparison has a tolerance wider than that gap.
TEST_F(FormulaTest, TextsGiveTypedResults)
{
    // The first rows fix the grouping. "2**3**2" is (2**3)**2 = 64, where grouping from the right
    // would give 512. "-2**2" is 4, so the sign binds tighter than the power. "1 ? 2 : 3 + 4" is 2
    // because the last branch takes the whole sum; otherwise it would be 6. "1 < 2 = 1" compares
    // first and then tests true against 1. "6 & 3 | 8" is 2 | 8 = 10.
    const tCase cases[] = {
        // Precedence and associativity.
        I64("2**3**2", 64),
        I64("A + B*C", 7),
        I64("A - B - C", -4),
        I64("-2**2", 4),
        I64("2*-3", -6),
        I64("1 ? 2 : 0 ? 3 : 4", 2),
        I64("0 ? 2 : 0 ? 3 : 4", 4),
        I64("0 || 1 ? 5 : 6", 5),
        I64("--5", 5),
        I64("+5", 5),
        I64("~0", -1),
        Bool("!(A = B)", true),
        I64("(1+2)*3", 9),
        I64("1 ? 2 : 3 + 4", 2),
        I64("6 & 3 | 8", 10),
        I64("6 ^ 3", 5),
        Bool("1 < 2 = 1", true),
        // Arithmetic.
        I64("7 / 2", 3),
        I64("-7 / 2", -3),
        I64("-7 % 2", -1),
        F64("7.5 % 2", 1.5),
        Null("1 / 0"),
        Null("1.0 / 0.0"),
        Null("1 % 0"),
        I64("9223372036854775807 + 1", std::numeric_limits<int64_t>::min()),
        // Typing: bool + bool is uint64, other bool operators work as int64.
        U64("(1 = 1) + (1 = 1)", 2),
        I64("(1 = 1) - (1 = 1)", 0),
        I64("T + 1", 2),
        I64("T * T", 1),
        U64("T % T", 0),
        I64("W + A", 6),
        U64("W + W", 10),
        I64("W - 6", -1),
        U64("W - U", (uint64_t(1) << 63) + 5),
        F64("W + 0.5", 5.5),
        F64("D * 2", 5.0),
        Bool("T && F", false),
        Bool("T || F", true),
        I64("W % 3", 2),
        U64("U % W", 3),
        I64("A % W", 1),
        F64("D % 2", 0.5),
        I64("D & 3", 2),
        I64("D | 1", 3),
        // Shifts: the working type is the left operand's; the count is taken modulo 64.
        I64("1 << 65", 2),
        I64("1 << 64", 1),
        Null("1 << -1"),
        I64("-8 >> 1", -4),
        U64("U >> 63", 1),
        Null("1 << T"),
        Null("1 << (1 = 1)"),
        I64("D << 1", 4),
        U64("W << 1", 10),
        I64("T << 2", 4),
        I64("1 << 2.9", 4),
        Null("1 << -0.5"),
        // Powers: the exponent must be positive, the result must fit its type.
        Null("2 ** 0"),
        I64("2 ** 3", 8),
        F64("2 ** 0.5", 1.4142135623730951),
        Null("2 ** -1"),
        I64("2 ** 62", int64_t(1) << 62),
        Null("2 ** 63"),
        Null("3 ** 40"),
        I64("(0-2) ** 63", std::numeric_limits<int64_t>::min()),
        Null("(0-8) ** 0.5"),
        I64("W ** 2", 25),
        U64("W ** W", 3125),
        Null("U ** W"),
        Null("W ** 28"),
        Null("10.0 ** 400"),
        // Comparisons.
        Bool("0.1 + 0.2 = 0.3", true),
        Bool("1.0 <> 1.0000001", false),
        Bool("1.0 <> 1.1", true),
        Bool("U > A", true),
        Bool("W < 6", true),
        Bool("-1 < 0", true),
        Bool("A >= 1", true),
        Bool("A <= 0", false),
        Bool("N = N", false),
        Bool("N <> N", false),
        Bool("N < 1", false),
        // The signed minimum divided by -1 has no int64 value.
        Null("MIN / -1"),
        I64("MIN % -1", 0),
        I64("MIN / 1", std::numeric_limits<int64_t>::min()),
        I64("-MIN", std::numeric_limits<int64_t>::min()),
        // A NaN has no integer reading.
        Null("N & 1"),
        Null("1 | N"),
        Null("N << 1"),
        Null("1 << N"),
        Null("ROUND(1.5, N)"),
        // Constants, variables and empty values.
        F64("PI * 2", 6.283185307179586),
        F64("E", 2.718281828459045),
        Null("X"),
        Null("X + 1"),
        Null("SGN(X)"),
        Null("X ? 1 : 2"),
        I64("Z + 1", 1),
        Null("-Z"),
        Null("~Z"),
        I64("Z ? 1 : 2", 2),
        Null("S + 1"),
        Null("-S"),
        Null("ABS(S)"),
        I64("S ? 1 : 2", 2),
        Null("pi"),
        // Literals.
        I64("1e5", 100000),
        F64("1e+5", 100000.0),
        F64("1E-5", 1e-5),
        F64("1.5e3", 1500.0),
        F64("1.e5", 100000.0),
        F64("5.", 5.0),
        I64("0x1F", 31),
        I64("0x1f", 31),
        I64("0xFFFFFFFFFF", 0xFFFFFFFFFF),
        I64("0x7FFFFFFFFFFFFFFF", std::numeric_limits<int64_t>::max()),
        U64("0xFFFFFFFFFFFFFFFF", std::numeric_limits<uint64_t>::max()),
        I64("0x0000000000000000001", 1),
        I64("9223372036854775807", std::numeric_limits<int64_t>::max()),
        U64("18446744073709551615", std::numeric_limits<uint64_t>::max()),
        F64("0.5", 0.5),
        F64("1.25", 1.25),
        I64("2e18 * 0 + 1e18", 1000000000000000000),
        // Exponents far beyond a double: zero stays zero, anything else saturates.
        I64("0e400", 0),
        I64("00e552", 0),
        F64("0.0e400", 0.0),
        I64("1e400", std::numeric_limits<int64_t>::max()),
        // The escaped forms of the table, the wrapper and skipped characters.
        I64("6 &amp; 3", 2),
        Bool("1 &lt;&gt; 2", true),
        Bool("3 &gt;= 2", true),
        Bool("3 &lt;= 2", false),
        Bool("1 &amp;&amp; 0", false),
        I64("1 &lt;&lt; 3", 8),
        I64("16 &gt;&gt; 2", 4),
        I64("<![CDATA[A+1]]>", 2),
        I64("$A", 1),
        I64("1 +\t\n2", 3),
        I64("1 +\r2", 3),
    };
    // A row without the expected value ends the loop, while a wrong type or number is noted and
    // the next row still runs. Each message carries the formula text, which identifies the row.
    for (const tCase& c : cases)
        ASSERT_NO_FATAL_FAILURE(Check(c));
}

// Branches without a value serve as probes: had the conditional evaluated both sides and needed
// both, the division by zero would have spoiled the result.
TEST_F(FormulaTest, ConditionalEvaluatesOnlyTheChosenBranch)
{
    // The untaken branch divides by zero; "&&" has no short cut and so yields nothing.
    ASSERT_NO_FATAL_FAILURE(Check(I64("1 ? 5 : 1 / 0", 5)));
    // The same probe on the other side, so that neither branch is evaluated by habit.
    ASSERT_NO_FATAL_FAILURE(Check(I64("0 ? 1 / 0 : 6", 6)));
    ASSERT_NO_FATAL_FAILURE(Check(Null("0 && 1 / 0")));
    // X has no value, so the whole expression has none, although the left side alone would decide
    // an "||" with a short cut.
    ASSERT_NO_FATAL_FAILURE(Check(Null("1 || X")));
}

// A text with the code ParseText must return for it; 1 is a text the language does not accept.
struct tRefused
{
    const char* text;
    uint32_t code;
};

// Several rows lie right beside an accepted form. "0x1F" is a number but "0X1F" is not, "5." is
// but ".5" is not, and "&lt;&lt;" is an operator while a single "&lt;" is refused. The two long
// numbers are both 2^64, one past the largest uint64. Calls with no argument or with three fail in
// the parser, before any function name is looked up.
TEST_F(FormulaTest, MalformedTextsAreRefused)
{
    const tRefused cases[] = {
        {"0X1F", 1},
        {"A != B", 1},
        {"A == B", 1},
        {".5", 1},
        {"A.B", 1},
        {"12ab", 1},
        {"A # B", 1},
        {"<![CDATA[A+1", 1},
        {"A+1]]>", 1},
        {"F()", 1},
        {"F(1, 2, 3)", 1},
        {"A &lt; B", 1},
        {"", 1},
        {"1 +", 1},
        {"(1", 1},
        {"1 ? 2", 1},
        {"A B", 1},
        {"18446744073709551616", 1},
        {"0x10000000000000000", 1},
        {"1 = = 1", 1},
    };
    for (const tRefused& c : cases) {
        // Starts out null, so the check after the call shows that a refused text leaves no tree
        // for the caller to release.
        pExpression* tree = nullptr;
        EXPECT_EQ(ParseText(c.text, &tree), c.code) << c.text;
        EXPECT_EQ(tree, nullptr) << c.text;
        // The cache must report the same refusal as the parser, with a null pointer in place of a
        // code.
        EXPECT_EQ(mRuntime->GetFormula(c.text), nullptr) << c.text;
    }
}

// Code 2 means a limit was reached, as opposed to code 1 for a bad text. Both the depth of the
// parser's stack and the depth of the finished tree can cause it.
TEST_F(FormulaTest, DeepNestingExhaustsTheParser)
{
    // Deep parentheses run out of parser stack.
    std::string nested = std::string(12000, '(') + "1" + std::string(12000, ')');
    pExpression* tree = nullptr;
    EXPECT_EQ(ParseText(nested.c_str(), &tree), 2u);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(mRuntime->GetFormula(nested.c_str()), nullptr);

    // A flat but long chain builds a tree too deep to evaluate safely.
    std::string chain = "1";
    // Sums group from the left, so each "+1" puts the whole sum so far one level lower. With 3000
    // of them the tree is about 3001 levels deep, although the text has no parentheses.
    for (int i = 0; i < 3000; ++i)
        chain += "+1";
    EXPECT_EQ(ParseText(chain.c_str(), &tree), 2u);
    EXPECT_EQ(tree, nullptr);

    // Nesting within the limits parses and evaluates.
    std::string moderate = std::string(200, '(') + "A" + std::string(200, ')');
    ASSERT_NO_FATAL_FAILURE(Check(I64(moderate.c_str(), 1)));
    std::string sum = "1";
    // 500 additions to a starting 1 give 501, at a depth the limit still allows.
    for (int i = 0; i < 500; ++i)
        sum += "+1";
    ASSERT_NO_FATAL_FAILURE(Check(I64(sum.c_str(), 501)));
}

// Compares pointers, not results: the formula text is the key, so one changed letter gives another
// tree.
TEST_F(FormulaTest, SameTextReturnsTheSameCachedTree)
{
    // The cache keeps this tree, so the test does not release it, unlike the trees it gets from
    // ParseText.
    pExpression* first = mRuntime->GetFormula("A * 2 + SQRT(B)");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mRuntime->GetFormula("A * 2 + SQRT(B)"), first);
    EXPECT_NE(mRuntime->GetFormula("A * 2 + SQRT(C)"), first);
    // Every node map shares the engine-wide cache.
    cRuntime* other = cRuntime::New(false);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetFormula("A * 2 + SQRT(B)"), first);
    // A cached tree outlives the pool in which it was first asked for.
    {
        llk::cAutoreleasePool inner;
        EXPECT_NE(mRuntime->GetFormula("A - 99"), nullptr);
    }
    // Asks for the text again after the inner pool has gone and evaluates the tree: 1 - 99 = -98.
    ASSERT_NO_FATAL_FAILURE(Check(I64("A - 99", -98)));
}

// ParseText hands each tree to the caller, who releases it before the variable is used for the
// next one. Parentheses, a leading plus and the CDATA wrapper leave no node behind, so the root is
// what stands inside them.
TEST_F(FormulaTest, TreesHaveTheShapeOfTheGrammar)
{
    pExpression* tree = nullptr;
    ASSERT_EQ(ParseText("A + B * C", &tree), 0u);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->ClassCode(), kClassBinOpExpression);
    // Depth counts the nodes on the longest path: the sum, the product below it, then B or C.
    EXPECT_EQ(tree->Depth(), 3u);
    tree->Release();
    ASSERT_EQ(ParseText("SIN(A)", &tree), 0u);
    EXPECT_EQ(tree->ClassCode(), kClassFunctExpression);
    tree->Release();
    ASSERT_EQ(ParseText("A ? B : C", &tree), 0u);
    EXPECT_EQ(tree->ClassCode(), kClassCondiExpression);
    tree->Release();
    ASSERT_EQ(ParseText("(-A)", &tree), 0u);
    EXPECT_EQ(tree->ClassCode(), kClassUnaOpExpression);
    tree->Release();
    ASSERT_EQ(ParseText("+A", &tree), 0u);
    EXPECT_EQ(tree->ClassCode(), kClassIdentExpression);
    tree->Release();
    ASSERT_EQ(ParseText("<![CDATA[ 5 ]]>", &tree), 0u);
    EXPECT_EQ(tree->ClassCode(), kClassValueExpression);
    tree->Release();
}

// Two threads evaluate one cached tree with function calls at once, each with its own variables;
// run under the thread sanitizer this shows that evaluation shares no writable state.
TEST_F(FormulaTest, TwoThreadsEvaluateOneCachedTree)
{
    // For X = 7.25 and Y = -2.5 the parts are ROUND(9.75, 1) = 9.7, SGN(X) = 1 and TRUNC(2.41...)
    // = 2, together 12.7. For X = -4.5 and Y = 9.75 they are 14.2, -9.75 and -1, together 3.45.
    // The two threads thus take different branches of the conditional.
    const char* text = "ROUND(SQRT(X * X) + ABS(0 - Y), 1) + (X > Y ? SGN(X) : NEG(Y)) + TRUNC(X / 3.0)";
    pExpression* tree = mRuntime->GetFormula(text);
    ASSERT_NE(tree, nullptr);
    // Computes the same in plain C++. ROUND cuts digits off toward zero, hence trunc on the value
    // times ten and not a rounding call.
    auto expected = [](double x, double y) {
        double sum = std::trunc((std::fabs(x) + std::fabs(y)) * 10.0) / 10.0;
        return sum + (x > y ? (x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0)) : -y) + std::trunc(x / 3.0);
    };
    // Failures are counted and not asserted, as a fatal assertion would only leave the worker.
    // Each counter belongs to one thread and is read after join, so it needs no lock.
    auto worker = [&](double x, double y, int* failures) {
        llk::cAutoreleasePool pool;
        cVariables* variables = Retained(cVariables::New(2));
        // The null test comes first, so Set is never called on a table that could not be made.
        if (variables == nullptr || variables->Set("X", cValue::NewFloat(x)) != kOK ||
            variables->Set("Y", cValue::NewFloat(y)) != kOK) {
            ++*failures;
            ReleaseSlot(variables);
            return;
        }
        for (int i = 0; i < 5000; ++i) {
            cValue* result = tree->Evaluate(variables);
            if (result == nullptr || std::fabs(result->GetFloat() - expected(x, y)) > 1e-9)
                ++*failures;
            // Frees the results of the last hundred rounds so that 5000 rounds do not pile up. The
            // variable table is retained and must survive this; no result is used after a drain.
            if (i % 100 == 0)
                pool.Drain();
        }
        ReleaseSlot(variables);
    };
    int failuresA = 0;
    int failuresB = 0;
    std::thread a(worker, 7.25, -2.5, &failuresA);
    std::thread b(worker, -4.5, 9.75, &failuresB);
    a.join();
    b.join();
    EXPECT_EQ(failuresA, 0);
    EXPECT_EQ(failuresB, 0);
}

// Node maps on different threads share the formula cache and the string cache.
TEST_F(FormulaTest, ThreadsShareTheEngineCaches)
{
    // Each thread writes only its own side of the two arrays, so the caches are the only state the
    // workers share.
    constexpr int kTexts = 50;
    // Zeroed, so a worker that gets no runtime leaves null pointers behind, which the checks at
    // the end report.
    pExpression* trees[2][kTexts] = {};
    llk::cString* names[2][kTexts] = {};
    auto worker = [&](int side) {
        llk::cAutoreleasePool pool;
        cRuntime* runtime = cRuntime::New(false);
        if (runtime == nullptr)
            return;
        for (int i = 0; i < kTexts; ++i) {
            std::string text = "SHARED_" + std::to_string(i);
            // Both threads ask for the same texts in the same order, which makes them meet at
            // entries that are just being added.
            trees[side][i] = runtime->GetFormula((text + " * 2").c_str());
            names[side][i] = runtime->Intern(text.c_str(), false);
        }
    };
    std::thread a(worker, 0);
    std::thread b(worker, 1);
    a.join();
    b.join();
    // Compares addresses only and dereferences none. The null checks are needed because two failed
    // lookups would also be equal.
    for (int i = 0; i < kTexts; ++i) {
        EXPECT_NE(trees[0][i], nullptr);
        EXPECT_EQ(trees[0][i], trees[1][i]);
        EXPECT_NE(names[0][i], nullptr);
        EXPECT_EQ(names[0][i], names[1][i]);
    }
}

// Arbitrary texts over the language's own characters parse or fail cleanly, and whatever
// parses evaluates to a value or to nothing.
TEST_F(FormulaTest, ArbitraryTextsNeverBreakTheParser)
{
    // Each piece has room for five characters and the terminator, which "ROUND" and "&amp;" fill
    // completely. A longer piece needs a larger array bound.
    static const char kPieces[][6] = {"A",  "U",  "N",  "S",  "Z",    "0x",    "1",  "9", "e",  ".",
                                      "(",  ")",  ",",  "?",  ":",    "+",     "-",  "*", "**", "/",
                                      "%",  "&",  "|",  "^",  "~",    "!",     "<",  ">", "=",  "<<",
                                      ">>", "<>", "&&", "||", "SQRT", "ROUND", "LN", " ", "ff", "&amp;"};
    // The fixed seed repeats the same texts on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(12345);
    // Both bounds are inclusive, hence the count minus one.
    std::uniform_int_distribution<size_t> piece(0, sizeof kPieces / sizeof kPieces[0] - 1);
    std::uniform_int_distribution<int> length(1, 24);
    // Kept for their addresses: a formula that is just S or Z must hand out these very objects.
    cValue* text = mVariables->Find("S");
    cValue* empty = mVariables->Find("Z");
    // The parser's error lines would flood the test log.
    testing::internal::CaptureStdout();
    for (int round = 0; round < 2000; ++round) {
        llk::cAutoreleasePool pool;
        std::string formula;
        // The length is drawn once, before the first piece; the loop then counts it down.
        for (int i = length(random); i > 0; --i)
            formula += kPieces[piece(random)];
        pExpression* tree = nullptr;
        uint32_t result = ParseText(formula.c_str(), &tree);
        EXPECT_LE(result, 2u) << formula;
        if (tree == nullptr)
            continue;
        // Only a bare variable hands out a value without a number.
        cValue* value = tree->Evaluate(mVariables);
        if (value != nullptr && !value->HasNumber()) {
            EXPECT_TRUE(value == text || value == empty) << formula;
        }
        tree->Release();
    }
    // Ends the capture, which has to happen before another one may start. The loop therefore uses
    // only EXPECT checks, as a fatal assertion would leave the test with the capture still
    // running.
    testing::internal::GetCapturedStdout();
}

// Both characters are reported, but with different outcomes: "#" makes the text fail, while "$" is
// skipped and "$A" parses as A.
TEST_F(FormulaTest, UnreadableCharactersGoToStandardOutput)
{
    testing::internal::CaptureStdout();
    pExpression* tree = nullptr;
    EXPECT_EQ(ParseText("A # B", &tree), 1u);
    EXPECT_EQ(ParseText("$A", &tree), 0u);
    std::string output = testing::internal::GetCapturedStdout();
    // Placed after the capture has ended, so that leaving the test here does not keep standard
    // output redirected.
    ASSERT_NE(tree, nullptr);
    tree->Release();
    EXPECT_NE(output.find('#'), std::string::npos);
    EXPECT_NE(output.find('$'), std::string::npos);
}

// The constructors return null for parts they cannot use, and so a missing operand spoils the node
// above it.
TEST_F(FormulaTest, IdentifiersOfKeyZeroAreRefused)
{
    EXPECT_NE(cIdentExpression::New("A"), nullptr);
    EXPECT_EQ(cIdentExpression::New(nullptr), nullptr);
    EXPECT_EQ(cBinOpExpression::New(cBinOpExpression::kAdd, nullptr, cValueExpression::NewInt64(1)), nullptr);
    // One argument more than a call can take; the second call passes the same array with a count
    // of zero.
    pExpression* arguments[3] = {cValueExpression::NewInt64(1), cValueExpression::NewInt64(2),
                                 cValueExpression::NewInt64(3)};
    EXPECT_EQ(cFunctExpression::New("SIN", 3, arguments), nullptr);
    EXPECT_EQ(cFunctExpression::New("SIN", 0, arguments), nullptr);
}

} // namespace
} // namespace gik::test
