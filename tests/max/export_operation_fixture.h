#pragma once
// Exports of the sample scene through the export operation: a target in the test program's
// own temporary folder, and a check that every export frees what it allocated and leaves no
// builder files behind.

#include <gtest/gtest.h>

#include <string>

#include "export/max/tarvo_max_tool_object.h"
#include "export/winxx/tarvo_export_operations.h"
#include "rt/base/tarvo_memory.h"
#include "rt/io/tarvo_file_operations.h"
#include "standin/standin_sample.h"

inline std::string Temp(const char* stem)
{
    return std::string(GetTempDirectoryPath()) + stem + std::to_string(GetCurrentProcessId()) + ".tv2";
}

inline bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline uint32_t CountTempBuffers()
{
    const std::string pattern = std::string(GetTempDirectoryPath()) + "export_buffer_*";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    uint32_t count = 0;
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do
        ++count;
    while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

class ExportOperation : public testing::Test
{
protected:
    void SetUp() override
    {
        standin::BuildSampleScene();
        target_ = Temp("tarvo_export_operation_");
        DeleteFileA(target_.c_str());
        buffers_before_ = CountTempBuffers();
    }
    void TearDown() override
    {
        EXPECT_EQ(CountTempBuffers(), buffers_before_);
        DeleteFileA(target_.c_str());
        standin::ResetScene();
    }
    // One export; every block it allocated is freed again.
    bool Export(uint8_t progress, const char* path = nullptr)
    {
        void* mark = PlaceLeakMark();
        max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
        const export_options options = {nullptr, 0, progress};
        const bool result = ExportToFile(tool, nullptr, path ? path : target_.c_str(), &options);
        ToolFreeObject(tool);
        EXPECT_TRUE(ReportLeaksSinceMark(mark));
        return result;
    }
    std::string target_;
    uint32_t buffers_before_ = 0;
};
