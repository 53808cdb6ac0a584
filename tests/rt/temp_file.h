#pragma once
// A unique path in the temporary folder, deleted when the test is done with it.

#include <string>

#include "rt/io/tarvo_file_operations.h"
#include "rt/base/tarvo_system_clock.h"

class TempFile
{
public:
    explicit TempFile(const char* stem)
    {
        static int counter = 0;
        uint64_t now = 0;
        GetSystemClock(&now);
        m_path = std::string(GetTempDirectoryPath()) + "tarvo_" + stem + "_" + std::to_string(now) + "_" +
                 std::to_string(++counter) + ".tmp";
        DeleteFileByName(m_path.c_str());
    }
    ~TempFile() { DeleteFileByName(m_path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};
