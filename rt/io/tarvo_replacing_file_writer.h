#pragma once
// A file written whole or not at all. The bytes go to a temporary name beside the target (the
// same folder, so that the replacement is a rename within one volume), and only a file whose
// writing succeeded replaces the target. A write that fails partway, or one given up, removes
// the temporary and leaves an existing target as it was.

#include "rt/io/tarvo_file_writer.h"

// A writer on the target's temporary name; null when the name is too long or the file cannot
// be opened. Its own Close gives the file up.
FileWriter* NewReplacingFileWriter(const char* path);
// Closes the writer. When written, the temporary replaces the target; otherwise, or when the
// replacement fails, the temporary is removed. True when the target now holds the new file.
bool FinishReplacingFileWriter(FileWriter* writer, bool written);

// The temporary is opened through this slot, so that tests can make its writing fail; a null
// opener puts the platform's writer, erasing, back.
typedef FileWriter* ReplacementWriterOpener(const char* path);
void SetReplacementWriterOpener(ReplacementWriterOpener* opener);
