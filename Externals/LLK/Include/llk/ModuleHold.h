// A started library keeps the module that holds the kit loaded. Unloaded while started, the
// library would have to stop inside dlclose, under the loader's lock, waiting for its callbacks:
// a callback that calls the loader (dladdr, dlsym, dlopen, dl_iterate_phdr) then waits for the
// unload that waits for it, for ever. With a reference of its own, an application's dlclose of a
// started library drops only the application's reference; the library's ending call drops its
// own on the way out (LLK_EXPORT_LETTING_GO), and when that is the last the module is unloaded
// then, with no code of it running on any thread of the library.
//
// Thread safety: HoldModule, LetGoOfModule and DropModuleHold are called under the lock that the
// library's start-up and stops take.
#pragma once

namespace llk {

// Takes a reference of the module for the library (once: true at once while one is held; true
// without one for a module linked into the program, which is never unloaded); false when the
// loader gives none.
bool HoldModule();
// The reference held, which the caller drops with dlclose once no code of the module runs on its
// thread any more, or null; none is held from then on.
void* LetGoOfModule();
// Drops the reference held, from inside the module: only where another reference keeps the module
// loaded (a start-up that failed: its caller has the module loaded).
void DropModuleHold();

} // namespace llk

// Defines the exported function `name` (void name(void)) of the module: it runs `body` (extern
// "C" void* body(void), a function of the module), then drops the module reference that body
// answers (none for null) by a jump into dlclose, which returns to name's caller. No code of the
// module runs on the thread once the reference has gone, so it may be the last. x86-64 only.
#define LLK_EXPORT_LETTING_GO(name, body)                                                          \
    extern "C" void* body(void);                                                                   \
    asm(".pushsection .text\n"                                                                     \
        ".globl " #name "\n"                                                                       \
        ".type " #name ", @function\n"                                                             \
        ".p2align 4\n" #name ":\n"                                                                 \
        ".cfi_startproc\n"                                                                         \
        "endbr64\n"                                                                                \
        "subq $8, %rsp\n"                                                                          \
        ".cfi_adjust_cfa_offset 8\n"                                                               \
        "call " #body "@PLT\n"                                                                     \
        "addq $8, %rsp\n"                                                                          \
        ".cfi_adjust_cfa_offset -8\n"                                                              \
        "testq %rax, %rax\n"                                                                       \
        "jnz 1f\n"                                                                                 \
        "ret\n"                                                                                    \
        "1:\n"                                                                                     \
        "movq %rax, %rdi\n"                                                                        \
        "jmp dlclose@PLT\n"                                                                        \
        ".cfi_endproc\n"                                                                           \
        ".size " #name ", .-" #name "\n"                                                           \
        ".popsection\n")
