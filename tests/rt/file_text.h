#pragma once
// The whole content of a file as text, "<none>" when it cannot be opened.

#include <string>

#include "rt/io/tarvo_file_reader.h"
#include "rt/io/tarvo_log_file.h"

inline std::string WholeFileText(const char* path)
{
    FileReader* reader = OpenFileReader(path);
    if (!reader)
        return "<none>";
    uint32_t size = 0;
    reader->GetSize(reader, &size);
    std::string text(size, '\0');
    reader->ReadAt(reader, 0, size, text.data());
    reader->Close(reader);
    return text;
}

// Turns file logging off when a test is done, whatever it did.
struct LogFileSelection
{
    LogFileSelection(const char* path) { Selected = SelectLogFile(path, true); }
    ~LogFileSelection() { SelectLogFile(nullptr, false); }
    bool Selected;
};
