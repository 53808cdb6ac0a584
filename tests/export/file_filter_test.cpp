#include "export/shared/tarvo_file_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The texts of a filter list up to the empty text that ends it, checking that the list
// stays inside the shared buffer.
std::vector<std::string> FilterTexts(const char* filter)
{
    std::vector<std::string> texts;
    const char* at = filter;
    while (*at)
    {
        texts.emplace_back(at);
        at += texts.back().size() + 1;
        EXPECT_LT(static_cast<size_t>(at - filter), size_t(FileFilterBufferSize));
    }
    return texts;
}

} // namespace

TEST(FileFilter, PairsTheDescriptionWithItsPatternThenAllFiles)
{
    std::vector<std::string> expected = {"Tarvo Exporter Settings Files (*.tes)", "*.tes", "All Files (*.*)",
                                         "*.*"};
    EXPECT_EQ(FilterTexts(BuildFileFilter("Tarvo Exporter Settings Files (*.tes)", "tes")), expected);
}

TEST(FileFilter, LongTextsAreCutAndTheListStaysWellFormed)
{
    std::string description(300, 'd');
    std::vector<std::string> texts = FilterTexts(BuildFileFilter(description.c_str(), "tes"));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], std::string(FileFilterBufferSize - 2, 'd'));

    // A second call replaces the first completely.
    std::vector<std::string> expected = {"Images", "*.tga", "All Files (*.*)", "*.*"};
    EXPECT_EQ(FilterTexts(BuildFileFilter("Images", "tga")), expected);
}
