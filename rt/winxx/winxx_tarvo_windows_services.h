// The Windows-only half of the system services: a file seek that logs its failure.
#pragma once

#include <windows.h>

#include <cstdint>

// SetFilePointer without a high part. 0xFFFFFFFF with a last error is logged as a warning
// naming "SetFilePointer" and returned unchanged, as is every other result.
uint32_t SetFilePointerOrLog(HANDLE file, int32_t distance, DWORD moveMethod);
