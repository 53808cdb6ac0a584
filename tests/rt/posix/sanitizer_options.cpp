// The allocator's out-of-memory path is tested with requests the heap must
// refuse; under AddressSanitizer those refusals have to come back as null
// rather than end the program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
