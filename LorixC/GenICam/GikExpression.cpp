/*
 * Builds formula trees from the leaves up and evaluates them by recursion. The factories refuse
 * missing children, retain the ones they get and derive their depth from them, so a child must be
 * complete before its parent is made. Evaluate passes the variable set down to the leaves, and the
 * values come back up through the operator and function tables. No node is written to on the way.
 */
#include "GikExpression.h"

#include "GikOperators.h"
#include "GikValue.h"
#include "GikVariables.h"

#include <cstring>
#include <llk/Crc32.h>
#include <llk/String.h>

namespace gik {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;

} // namespace

cUnaOpExpression* cUnaOpExpression::New(int32_t code, pExpression* operand)
{
    // A missing operand makes the parent null too, so a failure lower down travels up through the
    // factories, and Evaluate can follow mOperand without a test.
    if (operand == nullptr)
        return nullptr;
    cUnaOpExpression* expression = new cUnaOpExpression;
    if (expression != nullptr) {
        expression->mCode = code;
        expression->mOperand = Retained(operand);
        expression->SetChildDepth(operand);
    }
    return FinishNew(expression, kOK);
}

cUnaOpExpression::~cUnaOpExpression()
{
    ReleaseSlot(mOperand);
}

cValue* cUnaOpExpression::Evaluate(cVariables* variables) const
{
    return EvaluateUnary(mCode, mOperand->Evaluate(variables));
}

cBinOpExpression* cBinOpExpression::New(int32_t code, pExpression* left, pExpression* right)
{
    if (left == nullptr || right == nullptr)
        return nullptr;
    cBinOpExpression* expression = new cBinOpExpression;
    if (expression != nullptr) {
        expression->mCode = code;
        expression->mLeft = Retained(left);
        expression->mRight = Retained(right);
        // The larger child decides. In a + b * c the leaf a raises the depth to 2, then b * c,
        // itself of depth 2, raises it to 3.
        expression->SetChildDepth(left);
        expression->SetChildDepth(right);
    }
    return FinishNew(expression, kOK);
}

cBinOpExpression::~cBinOpExpression()
{
    ReleaseSlot(mLeft);
    ReleaseSlot(mRight);
}

cValue* cBinOpExpression::Evaluate(cVariables* variables) const
{
    // Both sides are always evaluated, left first: "&&" and "||" have no short cut.
    cValue* left = mLeft->Evaluate(variables);
    cValue* right = mRight->Evaluate(variables);
    // Null sides are handed on as they are, so EvaluateBinary has to cope with them; function
    // calls filter them out beforehand.
    return EvaluateBinary(mCode, left, right);
}

cFunctExpression* cFunctExpression::New(const char* name, uint32_t count, pExpression* const* arguments)
{
    // All arguments are checked before the node is made, so a refused call has retained nothing.
    if (name == nullptr || count == 0 || count > kMaxArguments || arguments == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        if (arguments[i] == nullptr)
            return nullptr;
    }
    cFunctExpression* expression = new cFunctExpression;
    if (expression != nullptr) {
        expression->mKey = llk::Crc32Text(name);
        // The name is looked up once, here. Evaluation uses the index alone, and of the name
        // itself only the key is kept.
        expression->mFunction = FindFunction(name);
        expression->mCount = count;
        for (uint32_t i = 0; i < count; ++i) {
            expression->mArguments[i] = Retained(arguments[i]);
            expression->SetChildDepth(arguments[i]);
        }
    }
    return FinishNew(expression, kOK);
}

cFunctExpression::~cFunctExpression()
{
    // Covers unused slots as well: with one argument the second is still null from its
    // initialiser.
    for (pExpression*& argument : mArguments)
        ReleaseSlot(argument);
}

cValue* cFunctExpression::Evaluate(cVariables* variables) const
{
    // The argument values live on this thread's stack, never in the shared tree.
    cValue* values[kMaxArguments] = {};
    bool missing = false;
    for (uint32_t i = 0; i < mCount; ++i) {
        values[i] = mArguments[i]->Evaluate(variables);
        // A null is noted but does not end the loop, so the remaining arguments are evaluated too.
        // EvaluateFunction is then called only with a full set of values.
        missing = missing || values[i] == nullptr;
    }
    if (missing)
        return nullptr;
    return EvaluateFunction(mFunction, mCount, values);
}

cCondiExpression* cCondiExpression::New(pExpression* condition, pExpression* thenTree, pExpression* elseTree)
{
    if (condition == nullptr || thenTree == nullptr || elseTree == nullptr)
        return nullptr;
    cCondiExpression* expression = new cCondiExpression;
    if (expression != nullptr) {
        expression->mCondition = Retained(condition);
        expression->mThen = Retained(thenTree);
        expression->mElse = Retained(elseTree);
        expression->SetChildDepth(condition);
        expression->SetChildDepth(thenTree);
        expression->SetChildDepth(elseTree);
    }
    return FinishNew(expression, kOK);
}

cCondiExpression::~cCondiExpression()
{
    ReleaseSlot(mCondition);
    ReleaseSlot(mThen);
    ReleaseSlot(mElse);
}

cValue* cCondiExpression::Evaluate(cVariables* variables) const
{
    // A null condition makes the whole result null and does not select the else branch: if x gives
    // null, x ? 1 : 2 is null, not 2.
    cValue* condition = mCondition->Evaluate(variables);
    if (condition == nullptr)
        return nullptr;
    // A string condition counts as false.
    return (condition->GetBool() ? mThen : mElse)->Evaluate(variables);
}

cIdentExpression* cIdentExpression::New(const char* name)
{
    if (name == nullptr)
        return nullptr;
    cIdentExpression* expression = new cIdentExpression;
    if (expression == nullptr)
        return nullptr;
    uint32_t result = kOK;
    // Tested before the variable path, so a variable named PI or E cannot be reached from a
    // formula. The case must match: "pi" is an ordinary variable.
    if (std::strcmp(name, "PI") == 0 || std::strcmp(name, "E") == 0) {
        cValue* constant = cValue::NewFloat(name[0] == 'P' ? kPi : kE);
        if (constant == nullptr)
            result = kNoMemory;
        expression->mConstant = Retained(constant);
    } else {
        expression->mKey = llk::Crc32Text(name);
        llk::cString* text = llk::cString::New(name, false);
        // PI and E leave the key at 0, so a variable name whose checksum is 0 is refused; Key()
        // thus tells the two kinds apart.
        if (expression->mKey == 0 || text == nullptr)
            result = kNoMemory;
        expression->mName = Retained(text);
    }
    return FinishNew(expression, result);
}

cIdentExpression::~cIdentExpression()
{
    ReleaseSlot(mName);
    ReleaseSlot(mConstant);
}

cValue* cIdentExpression::Evaluate(cVariables* variables) const
{
    // Constants need no variable set, so they evaluate even when variables is null. A variable is
    // looked up by its text, not by mKey.
    if (mConstant != nullptr)
        return mConstant;
    if (variables == nullptr || mName == nullptr)
        return nullptr;
    return variables->Find(mName->Text());
}

// The one place where a literal is retained. It also turns a value that could not be made into a
// null expression, so the three factories need no test of their own.
cValueExpression* cValueExpression::Wrap(cValue* value)
{
    if (value == nullptr)
        return nullptr;
    cValueExpression* expression = new cValueExpression;
    if (expression != nullptr)
        expression->mValue = Retained(value);
    return FinishNew(expression, kOK);
}

cValueExpression* cValueExpression::NewInt64(int64_t value)
{
    return Wrap(cValue::NewInt64(value));
}

cValueExpression* cValueExpression::NewUInt64(uint64_t value)
{
    return Wrap(cValue::NewUInt64(value));
}

cValueExpression* cValueExpression::NewFloat(double value)
{
    return Wrap(cValue::NewFloat(value));
}

cValueExpression::~cValueExpression()
{
    ReleaseSlot(mValue);
}

cValue* cValueExpression::Evaluate(cVariables* variables) const
{
    // The held object itself, not a copy: all evaluations of a shared tree return the same one, so
    // callers must not change it.
    return mValue;
}

} // namespace gik
