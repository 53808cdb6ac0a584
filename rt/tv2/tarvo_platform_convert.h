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

// The same conversion in steps, for a caller that puts the converted sections where it wants
// them, such as straight into the bytes of the file it writes.
struct PlatformConversion;

// Walks and lays out the converted file. On success the section table, the root references,
// Swapped and PointerBytes describe the converted file as ConvertLoadedFilePlatform leaves them,
// the fixup arrays have room for the converted records (which they get only when stored), and
// the conversion holds the loaded sections until it ends: the file's section blocks are null
// until flattened. On failure null, and the file is only fit to be freed. lentSections, when
// given, may hold for a section not loaded the bytes it would load to (in host order,
// UnpackedSize of them), which must outlive the conversion and are never freed by it.
PlatformConversion* BeginPlatformConversion(uint32_t sourcePointerBits, bool sourceLittleEndian,
                                            uint32_t targetPointerBits, bool targetLittleEndian,
                                            bool omitTypeTree, LoadedFile* file, PointerFixup** pointerFixups,
                                            SwapFixup** swapFixups, const uint8_t* const* lentSections);
// Gives every section that is stored packed (and with plainSections every plain one too) its
// converted bytes in a block owned by the file, followed by at least 16 zero bytes.
bool FlattenConvertedSections(PlatformConversion* conversion, bool plainSections);
// Copies the converted bytes of every section given a room: UnpackedSize bytes, all zero
// beforehand. Sections given none are left alone.
void CopyConvertedSections(const PlatformConversion* conversion, uint8_t* const* rooms);
// The converted fixup records, as ConvertLoadedFilePlatform leaves them, into the arrays that
// BeginPlatformConversion gave room.
void StoreConvertedFixups(const PlatformConversion* conversion, PointerFixup** pointerFixups,
                          SwapFixup** swapFixups);
// The same records for each section at its rooms (as many bytes as its counts of records take,
// at any alignment), in the byte order of the file written: every word reversed when asked.
void CopyConvertedFixups(const PlatformConversion* conversion, uint8_t* const* pointerRooms,
                         uint8_t* const* swapRooms, bool reverse);
// Frees the conversion with the loaded sections it holds; null is ignored.
void EndPlatformConversion(PlatformConversion* conversion);
