// One libFuzzer program per target: the target's name is compiled in.
#include "fuzz_entries.h"

#include <cstdio>
#include <cstdlib>

namespace {
kvl::fuzz::TFuzzEntry g_entry = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_entry = kvl::fuzz::FindFuzzEntry(KVL_FUZZ_TARGET);
    if (!g_entry) {
        std::fprintf(stderr, "no fuzz target named %s\n", KVL_FUZZ_TARGET);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return g_entry(data, size);
}
