/*
 * Serves file requests made by name with plain POSIX calls: the temporary folder, deletion,
 * replacement and size. The only state is the folder buffer, which the first request fills and
 * later requests return unchanged. Failing to replace or measure a file is logged and shown in the
 * result, while deletion reports nothing.
 */
#include "rt/io/tarvo_file_operations.h"

#include "rt/base/tarvo_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char g_tempDirectory[260];

} // namespace

const char* GetTempDirectoryPath()
{
    if (g_tempDirectory[0] == 0)
    {
        const char* folder = std::getenv("TMPDIR");
        // The 2 leaves room for an added slash and the final zero: in 260 bytes a folder of 258
        // characters still fits, and a longer one gives way to /tmp.
        if (!folder || !*folder || std::strlen(folder) + 2 > sizeof g_tempDirectory)
            folder = "/tmp";
        size_t length = std::strlen(folder);
        std::memcpy(g_tempDirectory, folder, length);
        if (g_tempDirectory[length - 1] != '/')
            g_tempDirectory[length++] = '/';
        g_tempDirectory[length] = 0;
    }
    return g_tempDirectory;
}

void DeleteFileByName(const char* path)
{
    if (path)
        unlink(path);
}

bool ReplaceFileByName(const char* from, const char* to)
{
    // rename puts the new file in place of an existing one in a single step, but only within one
    // file system.
    if (from && to && std::rename(from, to) == 0)
        return true;
    TARVO_LOG_ERROR(LogCategoryFileWriting, "Unable to replace %s with %s", to, from);
    return false;
}

uint32_t GetFileSizeByName(const char* path)
{
    struct stat status;
    if (!path || stat(path, &status) != 0)
    {
        TARVO_LOG_ERROR(LogCategoryFileReading, "Unable to get file size for %s", path);
        return 0;
    }
    // The cast below would cut a larger size: 0x100000001 would come out as 1.
    if (status.st_size > 0xFFFFFFFFLL)
    {
        TARVO_LOG_ERROR(LogCategoryFileReading, "File %s is too long (> 4 gigs)", path);
        return 0;
    }
    return static_cast<uint32_t>(status.st_size);
}
