// A stream file that loses bytes behind the builder's back (a full disk, another process)
// must fail the build: the offsets recorded for it would point elsewhere. Only POSIX lets a
// test shorten a file the builder holds open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log_capture.h"
#include "rt/tv2/tarvo_file_builder.h"
#include "rt/codec/tarvo_file_compressor.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/tv2/tarvo_type_system.h"
#include "rt/io/tarvo_memory_file_writer.h"

TEST(FileBuilderTruncatedStream, AShortStreamFileFailsTheBuild)
{
    for (uint32_t kind : {SectionCompressionNone, SectionCompressionQuenzo1})
    {
        FileBuilder* builder = NewFileBuilder(1, 0, &NativeFileSignature, GetTempDirectoryPath(),
                                              "builder_truncated");
        ASSERT_NE(builder, nullptr);
        FileBuilderSetSectionFormat(builder, 0, kind, 4);
        // Larger than the builder's own buffer, so the bytes reach the file at once.
        std::vector<uint8_t> bytes(100000, 0x5A);
        FileBuilderAppend(builder, 0, Marshalling32Bit, static_cast<uint32_t>(bytes.size()), bytes.data(),
                          nullptr);
        char name[BuilderPathCapacity];
        FileBuilderTempName(builder, 0, 0, name);
        std::filesystem::resize_file(name, 5000);
        LogCapture quiet;
        FileWriter* writer = NewMemoryFileWriter(4096);
        EXPECT_FALSE(FileBuilderFinishToWriter(builder, writer)) << kind;
        writer->Close(writer);
        EXPECT_FALSE(std::filesystem::exists(name));
    }
}
