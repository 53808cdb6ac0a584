/*
 * Takes the replacing writer through its possible endings and compares the target's bytes before
 * and after. Output collects at the target's path plus ".saving" until either
 * FinishReplacingFileWriter or the writer's own Close ends it; a writer gets one of the two, not
 * both. A second test covers paths for which no writer can be made.
 */
#include "rt/io/tarvo_replacing_file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "log_capture.h"
#include "temp_file.h"

namespace {

std::string Contents(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

// The target changes only when a written file is finished; every other ending removes the
// temporary beside it.
TEST(ReplacingFileWriter, OnlyAWrittenFileReplacesTheTarget)
{
    enum Ending
    {
        Written,
        NotWritten,
        GivenUp
    };
    for (Ending ending : {Written, NotWritten, GivenUp})
    {
        TempFile target("replacing");
        std::ofstream(target.Path(), std::ios::binary) << "old";
        FileWriter* writer = NewReplacingFileWriter(target.Path());
        ASSERT_NE(writer, nullptr);
        EXPECT_TRUE(writer->Write(writer, 3, "new"));
        EXPECT_EQ(Contents(target.Path()), "old") << "replaced before the end";
        // Close by itself gives the save up. FinishReplacingFileWriter with false gives it up too
        // and returns false, so its result equals the flag passed in.
        if (ending == GivenUp)
            writer->Close(writer);
        else
            EXPECT_EQ(FinishReplacingFileWriter(writer, ending == Written), ending == Written);
        EXPECT_EQ(Contents(target.Path()), ending == Written ? "new" : "old") << ending;
        EXPECT_FALSE(std::filesystem::exists(std::string(target.Path()) + ".saving")) << ending;
    }
}

TEST(ReplacingFileWriter, ATargetThatCannotBeWrittenBesideGivesNoWriter)
{
    LogCapture quiet;
    TempFile folder("replacing_missing");
    EXPECT_EQ(NewReplacingFileWriter((std::string(folder.Path()) + "/x.tv2").c_str()), nullptr);
    EXPECT_EQ(NewReplacingFileWriter(std::string(2000, 'a').c_str()), nullptr);
    // The failed attempt must not have created the missing folder.
    EXPECT_FALSE(std::filesystem::exists(folder.Path()));
}
