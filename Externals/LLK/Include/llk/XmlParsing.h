// TinyXML reads one process-wide switch, whitespace condensing, in every parse. A parse that needs
// it changed holds tXmlWhitespaceGuard, which takes the kit's parse lock exclusively, sets the
// switch and puts the old value back; every other parse holds tXmlParseGuard (the lock shared),
// so that no parse ever runs while the switch is changed.
//
// Threads: any; guards are scoped to one thread and never nest on it.
#pragma once

namespace llk {

class tXmlParseGuard
{
public:
    tXmlParseGuard();
    ~tXmlParseGuard();
    tXmlParseGuard(const tXmlParseGuard&) = delete;
    tXmlParseGuard& operator=(const tXmlParseGuard&) = delete;
};

class tXmlWhitespaceGuard
{
public:
    explicit tXmlWhitespaceGuard(bool condense);
    ~tXmlWhitespaceGuard();
    tXmlWhitespaceGuard(const tXmlWhitespaceGuard&) = delete;
    tXmlWhitespaceGuard& operator=(const tXmlWhitespaceGuard&) = delete;

private:
    bool mPrevious;
};

} // namespace llk
