// Expression trees of parsed formulas and their evaluation.
//
// Trees are immutable once built and shared through the formula cache by every node and node
// map that uses the same text, so Evaluate is const and keeps all working state on the calling
// thread's stack: any number of threads may evaluate one tree at once, each with its own
// variable set. Evaluation never fails loudly: every impossible case gives null, and null
// propagates through every operator, function and conditional.
//
// Evaluate returns either a value the tree or the variable set holds (constants, variables and
// the cases the operator tables name; borrowed) or a new value placed in the calling thread's
// autorelease pool. A caller that keeps the result retains it.
#pragma once

#include "GikObject.h"

#include <cstdint>

namespace llk {
class cString;
}

namespace gik {

class cValue;
class cVariables;

class pExpression : public pObject
{
public:
    uint32_t Init() override { return kNotSupported; }
    virtual cValue* Evaluate(cVariables* variables) const = 0;

    // Levels of the tree below and including this node (a leaf has depth 1).
    uint32_t Depth() const { return mDepth; }

protected:
    void SetChildDepth(const pExpression* child)
    {
        if (child != nullptr && child->mDepth + 1 > mDepth)
            mDepth = child->mDepth + 1;
    }

private:
    uint32_t mDepth = 1;
};

// Unary operators: 1 negate ("-"), 0 complement ("~" and "!").
class cUnaOpExpression : public pExpression
{
public:
    enum : int32_t { kComplement = 0, kNegate = 1 };

    static cUnaOpExpression* New(int32_t code, pExpression* operand);

    uint32_t ClassCode() const override { return kClassUnaOpExpression; }
    const char* ClassName() const override { return "cUnaOpExpression"; }
    ~cUnaOpExpression() override;
    cValue* Evaluate(cVariables* variables) const override;

private:
    int32_t mCode = 0;
    pExpression* mOperand = nullptr;
};

// Binary operators and their codes.
class cBinOpExpression : public pExpression
{
public:
    enum : int32_t {
        kAdd = 0,
        kSubtract = 1,
        kMultiply = 2,
        kDivide = 3,
        kPower = 5,
        kBitAnd = 6,
        kBitOr = 7,
        kBitXor = 8,
        kShiftLeft = 9,
        kShiftRight = 10,
        kGreater = 11,
        kLessEqual = 12,
        kGreaterEqual = 13,
        kLess = 14,
        kEqual = 15,
        kNotEqual = 16,
        kAnd = 17,
        kOr = 18,
        kRemainder = 19,
    };

    static cBinOpExpression* New(int32_t code, pExpression* left, pExpression* right);

    uint32_t ClassCode() const override { return kClassBinOpExpression; }
    const char* ClassName() const override { return "cBinOpExpression"; }
    ~cBinOpExpression() override;
    cValue* Evaluate(cVariables* variables) const override;

private:
    int32_t mCode = 0;
    pExpression* mLeft = nullptr;
    pExpression* mRight = nullptr;
};

// A call of one of the formula functions (SGN ... LG, upper case only) with one or two
// arguments. Any name is accepted; an unknown one gives null when evaluated.
class cFunctExpression : public pExpression
{
public:
    static constexpr uint32_t kMaxArguments = 2;

    // count is 1 or 2; null otherwise, for a missing argument or when memory runs out.
    static cFunctExpression* New(const char* name, uint32_t count, pExpression* const* arguments);

    uint32_t ClassCode() const override { return kClassFunctExpression; }
    const char* ClassName() const override { return "cFunctExpression"; }
    ~cFunctExpression() override;
    cValue* Evaluate(cVariables* variables) const override;

    uint32_t Key() const { return mKey; }

private:
    uint32_t mKey = 0;
    int32_t mFunction = -1; // index into the function table, -1 when the name is unknown
    uint32_t mCount = 0;
    pExpression* mArguments[kMaxArguments] = {};
};

// condition ? then : else; only the chosen branch is evaluated.
class cCondiExpression : public pExpression
{
public:
    static cCondiExpression* New(pExpression* condition, pExpression* thenTree, pExpression* elseTree);

    uint32_t ClassCode() const override { return kClassCondiExpression; }
    const char* ClassName() const override { return "cCondiExpression"; }
    ~cCondiExpression() override;
    cValue* Evaluate(cVariables* variables) const override;

private:
    pExpression* mCondition = nullptr;
    pExpression* mThen = nullptr;
    pExpression* mElse = nullptr;
};

// An identifier: the constants PI and E, or a variable looked up by name.
class cIdentExpression : public pExpression
{
public:
    // Null for a name whose key is 0 or when memory runs out.
    static cIdentExpression* New(const char* name);

    uint32_t ClassCode() const override { return kClassIdentExpression; }
    const char* ClassName() const override { return "cIdentExpression"; }
    ~cIdentExpression() override;
    cValue* Evaluate(cVariables* variables) const override;

    uint32_t Key() const { return mKey; }

private:
    uint32_t mKey = 0;
    llk::cString* mName = nullptr;
    cValue* mConstant = nullptr;
};

// A literal.
class cValueExpression : public pExpression
{
public:
    static cValueExpression* NewInt64(int64_t value);
    static cValueExpression* NewUInt64(uint64_t value);
    static cValueExpression* NewFloat(double value);

    uint32_t ClassCode() const override { return kClassValueExpression; }
    const char* ClassName() const override { return "cValueExpression"; }
    ~cValueExpression() override;
    cValue* Evaluate(cVariables* variables) const override;

private:
    static cValueExpression* Wrap(cValue* value);

    cValue* mValue = nullptr;
};

} // namespace gik
