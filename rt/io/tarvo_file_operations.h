// Whole-file operations built on readers and writers, and the few that need the platform
// (temporary folder, delete, size by name).
#pragma once

#include "rt/io/tarvo_file_reader.h"
#include "rt/io/tarvo_file_writer.h"

#include <cstdint>

// Copies the whole reader to the writer through one 64 KiB buffer. True only when every
// byte the reader's size promises was read and written.
bool CopyReaderToWriter(FileWriter* writer, FileReader* reader, uint32_t* copied);
// Copies a file into the writer; false, with nothing logged, when it cannot be opened.
bool AppendFileToWriter(FileWriter* writer, const char* path, uint32_t* copied);
// Opens the file without sharing, appends text and a newline, closes it. False when the
// file cannot be opened (another holder, no permission) or a write fails.
bool AppendLineToFile(const char* path, const char* text);

// The user's temporary folder with '/' separators and a trailing one.
const char* GetTempDirectoryPath();
// A failure is ignored.
void DeleteFileByName(const char* path);
// Renames from over to, replacing an existing file; false, with an error, when it cannot.
bool ReplaceFileByName(const char* from, const char* to);
// 0 with an error when the file is missing or 4 GiB or larger.
uint32_t GetFileSizeByName(const char* path);
