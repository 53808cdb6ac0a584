#include "export/shared/tarvo_file_filter.h"

#include <initializer_list>

namespace {

char file_filter_buffer[FileFilterBufferSize];

// Writes the pieces as one NUL-terminated text, leaving the last byte of the buffer for the
// empty text that ends the list.
uint32_t AppendFilterText(uint32_t at, const char* first, const char* second)
{
    const uint32_t last_text_byte = FileFilterBufferSize - 2;
    for (const char* piece : {first, second})
    {
        for (const char* c = piece ? piece : ""; *c && at < last_text_byte; ++c)
            file_filter_buffer[at++] = *c;
    }
    file_filter_buffer[at++] = 0;
    return at;
}

} // namespace

const char* BuildFileFilter(const char* description, const char* extension)
{
    uint32_t at = 0;
    const char* texts[4][2] = {
        {description, nullptr}, {"*.", extension}, {"All Files (*.*)", nullptr}, {"*.*", nullptr}};
    for (const auto& text : texts)
    {
        if (at >= FileFilterBufferSize - 1)
            break;
        at = AppendFilterText(at, text[0], text[1]);
    }
    file_filter_buffer[at] = 0;
    return file_filter_buffer;
}
