// SwissKnife and Converter formulas: parsed, and evaluated over variables of every value type.
#include "GikExpression.h"
#include "GikFormula.h"
#include "GikValue.h"
#include "GikVariables.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <llk/AutoreleasePool.h>
#include <llk/Object.h>
#include <llk/String.h>
#include <string>

using namespace gik;

namespace {

cVariables* MakeVariables()
{
    // Retained because the set is kept across inputs, while the pool active at its making ends
    // with the first one.
    cVariables* variables = llk::Retained(cVariables::New(16));
    variables->Set("A", cValue::NewInt64(1));
    variables->Set("B", cValue::NewInt64(-2));
    // 2^63 is one more than the largest int64_t, so only the unsigned type holds it.
    variables->Set("U", cValue::NewUInt64(uint64_t(1) << 63));
    // Negating this value overflows int64_t.
    variables->Set("MIN", cValue::NewInt64(std::numeric_limits<int64_t>::min()));
    variables->Set("D", cValue::NewFloat(2.5));
    variables->Set("N", cValue::NewFloat(std::nan("")));
    variables->Set("T", cValue::NewBool(true));
    variables->Set("S", cValue::NewWithString(llk::cString::New("5", false)));
    variables->Set("Z", cValue::New());
    return variables;
}

} // namespace

// libFuzzer calls this once, before the first input; its own reports go to standard error and stay
// visible.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The scanner echoes characters it cannot read to standard output.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    llk::cAutoreleasePool pool;
    static cVariables* variables = MakeVariables();
    // The parser gets a C string, so a zero byte in the input ends the formula: "1+2", a zero,
    // then "*3" is parsed as "1+2".
    const std::string text(reinterpret_cast<const char*>(data), size);
    pExpression* tree = nullptr;
    if (ParseText(text.c_str(), &tree) == 0 && tree != nullptr) {
        tree->Evaluate(variables);
        tree->Release();
    }
    return 0;
}
