// Request data records that carry one call of an actor operation (request ids 16 to 19): the
// proxy fixes the operation and its arguments, the actor's worker applies them to itself.
#pragma once

#include <cstdint>
#include <tuple>
#include <utility>

namespace lrx {

class pActor;

class GenericRequestBase
{
public:
    struct tOutcome
    {
        int32_t result = 0;
        bool wait = false; // the call cannot finish yet: the request stays queued
    };

    virtual ~GenericRequestBase() = default;
    // Runs on the actor's worker. An actor that lacks the interface answers 12.
    virtual tOutcome Execute(pActor* actor) = 0;
};

// Interface: the actor interface that declares the operation. The operation answers a code, or a
// {code, wait} pair when it may have to wait. Arguments are stored by value.
template <class Interface, class Result, class... Arguments>
class GenericRequest final : public GenericRequestBase
{
public:
    using tOperation = Result (Interface::*)(Arguments...);

    explicit GenericRequest(tOperation operation, Arguments... arguments)
        : mOperation(operation), mArguments(std::move(arguments)...)
    {
    }

    tOutcome Execute(pActor* actor) override
    {
        auto* target = dynamic_cast<Interface*>(actor);
        if (!target)
            return {12, false};
        return Outcome(std::apply(
            [&](Arguments&... arguments) { return (target->*mOperation)(arguments...); }, mArguments));
    }

private:
    static tOutcome Outcome(int32_t code) { return {code, false}; }
    static tOutcome Outcome(std::pair<int32_t, bool> answer) { return {answer.first, answer.second}; }

    tOperation mOperation;
    std::tuple<Arguments...> mArguments;
};

// Deduces the record's type from the operation: `auto call = MakeGenericRequest(&I::Op, a, b);`.
template <class Interface, class Result, class... Arguments, class... Given>
GenericRequest<Interface, Result, Arguments...> MakeGenericRequest(Result (Interface::*operation)(Arguments...),
                                                                   Given&&... given)
{
    return GenericRequest<Interface, Result, Arguments...>(operation, std::forward<Given>(given)...);
}

} // namespace lrx
