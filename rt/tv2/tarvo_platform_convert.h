#pragma once
// Re-lays a loaded file for another pointer size and byte order. Starting from the root
// object and its type, every reachable object, array, string and type definition is copied
// once into new sections laid out for the target, with the target's pointer and swap fixups.
//
// The source is read defensively: every object, array, string and type record must lie
// inside its section, and the conversion fails rather than exceed what it allocated. Files of
// any platform may be the source; their 32-bit and 16-bit parts are in host order once loaded,
// their byte part in the source's order.
#include <cstdint>

#include "rt/tv2/tarvo_file.h"

// The file's sections and both kinds of fixup records must be loaded. On success every
// section block is the converted, flattened section (followed by at least 16 zero bytes),
// UnpackedSize, Split16, Split8 and both fixup counts describe it, the fixup arrays hold the
// target's records (an array too small for them is replaced), the root references lead into
// the converted sections and Swapped says whether the target's byte order differs from the
// host's. On failure the file is only fit to be freed.
bool ConvertLoadedFilePlatform(uint32_t sourcePointerBits, bool sourceLittleEndian,
                               uint32_t targetPointerBits, bool targetLittleEndian, bool omitTypeTree,
                               LoadedFile* file, PointerFixup** pointerFixups, SwapFixup** swapFixups);
