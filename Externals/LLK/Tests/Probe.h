// A counting object for the kit's tests: every probe alive is counted, so that tests can check
// that containers release exactly what they hold.
#pragma once

#include "llk/Object.h"

namespace llk::test {

class cProbe : public pObject
{
    friend struct llk::tFactory;

public:
    static cProbe* New(int value = 0)
    {
        return tFactory::Make<cProbe>([&](cProbe* p) {
            p->mValue = value;
            return kOK;
        });
    }
    ~cProbe() override { --sAlive; }
    const char* ClassName() const override { return "cProbe"; }
    int Value() const { return mValue; }

    static int Alive() { return sAlive; }

protected:
    cProbe() { ++sAlive; }

private:
    int mValue = 0;
    static inline int sAlive = 0;
};

} // namespace llk::test
