#pragma once
// Sending a crash dump to the collection service over TCP. The stream has no length
// prefix and ends when the connection closes:
//   application name \n  file name \n  [subtype=..\n] [version=..\n] [comment=..\n]
//   file_data\n  the dump's bytes
// A null value sends no line; a line feed in a value goes as %0A, a carriage return as %0D.
// Callers start Windows Sockets first.

#include <winsock2.h>

// A socket connected to the first collection endpoint that answers, or INVALID_SOCKET.
SOCKET ConnectToCollector();

// Sends the dump at path, named file_name in the stream, with the installed record's
// values; true when the whole stream was sent.
bool UploadDump(const char* path, const char* file_name);
