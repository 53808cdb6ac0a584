/*
 * Checks the text lines written to a progress log and the queue that carries them from worker
 * threads to the one that takes them. Formatting must keep the line break even when the text is
 * cut, because the queue joins lines into one string and the break is what parts them again.
 */
#include "export/shared/tarvo_progress_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(ProgressLogText, LogAndItemLines)
{
    char line[64];
    EXPECT_EQ(FormatProgressLogLine(line, sizeof(line), "a.cpp", 12, "x"), 14u);
    EXPECT_STREQ(line, "a.cpp (12) x\r\n");
    FormatProgressItemLine(line, sizeof(line), nullptr);
    EXPECT_STREQ(line, "    (unnamed)\r\n");
    FormatProgressItemLine(line, sizeof(line), "Bone01");
    EXPECT_STREQ(line, "    Bone01\r\n");
}

TEST(ProgressLogText, CutTextStillEndsWithItsLineBreak)
{
    std::string message(100, 'm');
    char line[16];
    // Fifteen characters and the terminator fill the buffer: ten of prefix, three of message and
    // the line break.
    EXPECT_EQ(FormatProgressLogLine(line, sizeof(line), "f.cpp", 3, message.c_str()), 15u);
    EXPECT_STREQ(line, "f.cpp (3) mmm\r\n");

    // Too small for a line break and terminator, so the result is an empty string.
    char tiny[2] = {'?', '?'};
    EXPECT_EQ(FormatProgressItemLine(tiny, sizeof(tiny), "name"), 0u);
    EXPECT_EQ(tiny[0], 0);
}

TEST(ProgressLogQueue, KeepsEveryLineOfEveryThreadWhole)
{
    progress_log_queue queue;
    EXPECT_EQ(TakeProgressLogText(queue), "");

    const int threads = 4, lines_each = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        // The index is captured by value because the loop changes it while the thread runs.
        workers.emplace_back([&queue, t] {
            std::string line = "worker " + std::to_string(t) + " line\r\n";
            for (int i = 0; i < lines_each; ++i)
                QueueProgressLogText(queue, line.c_str());
        });
    }
    std::string taken;
    for (int i = 0; i < 50; ++i)
        taken += TakeProgressLogText(queue); // the owner takes while the workers still queue
    for (auto& worker : workers)
        worker.join();
    // Taken after the joins, when nothing more can be queued; an earlier last take could miss
    // lines.
    taken += TakeProgressLogText(queue);

    int counts[threads] = {};
    size_t at = 0;
    while (at < taken.size())
    {
        size_t end = taken.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        std::string line = taken.substr(at, end - at);
        ASSERT_EQ(line.size(), 13u) << line;
        ASSERT_EQ(line.substr(0, 7), "worker ");
        ++counts[line[7] - '0'];
        at = end + 2;
    }
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(counts[t], lines_each);
    EXPECT_EQ(TakeProgressLogText(queue), "");
}
