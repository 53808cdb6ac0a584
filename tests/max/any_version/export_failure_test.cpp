// An export that fails while it writes, through the export operation of this build.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export_operation_fixture.h"
#include "file_settings.h"
#include "tests/rt/failing_writes.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

// A write that breaks off partway (a full disk) keeps the user's previous file, and leaves
// no temporary beside it; both platforms of this build's reach, native and foreign.
TEST_F(ExportOperation, AnExportThatFailsWhileWritingKeepsThePreviousFile)
{
    ASSERT_TRUE(Export(0));
    const std::vector<uint8_t> previous = ReadBytes(target_);
    ASSERT_FALSE(previous.empty());
    for (uint32_t platform : {214u, 218u})
    {
        SCOPED_TRACE(platform);
        StoreFileSettings([&](settings_item* file) { SelectOption(file, 212, platform); });
        for (uint32_t limit : {0u, 200u})
        {
            failing_writes failing(limit);
            EXPECT_FALSE(Export(0));
            EXPECT_TRUE(failing_writes::Refused);
            EXPECT_EQ(ReadBytes(target_), previous);
            EXPECT_FALSE(Exists(target_ + ".saving"));
        }
    }
}
