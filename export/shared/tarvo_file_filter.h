#pragma once
// The filter list of the common file dialogs: NUL-separated description and pattern pairs,
// ended by an empty text.
#include <cstdint>

enum : uint32_t
{
    FileFilterBufferSize = 256
};

// Pairs the description with "*.<extension>", then "All Files (*.*)" with "*.*". The list
// lives in one static buffer shared by both dialogs, so each call replaces the previous one.
// Texts too long for the buffer are cut, but the list always stays well formed: every text
// NUL-terminated and the whole ended by an empty text.
const char* BuildFileFilter(const char* description, const char* extension);
