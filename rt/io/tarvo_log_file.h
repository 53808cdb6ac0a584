#pragma once
// The log file: owns the selected path and its re-entry guard, and hands the log its line
// appender while a file is selected; the log itself never touches files.

bool IsLogFileSelected();

// Appends the line and a newline to the selected file. A message raised
// while a line is being appended must not append again; the log file
// guards that itself, and a failed append just loses the line.
void AppendLogFileLine(const char* line);

// Selects the file every log line is appended to, creating it (and emptying it when erase
// is set). A null or empty path turns file logging off and gives true; a file that cannot
// be opened turns it off and gives false. The file is never held open between lines.
bool SelectLogFile(const char* path, bool erase);
