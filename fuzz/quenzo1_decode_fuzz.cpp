// The Quenzo1 decoder on mutated sections: it may fail, but never reads or writes outside its
// buffers.
#include "fuzz/section_input.h"
#include "rt/codec/tarvo_quenzo1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunFuzzSection(data, size, Quenzo1Decompress);
    return 0;
}
