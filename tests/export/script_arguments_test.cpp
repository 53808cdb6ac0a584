/*
 * Reads script argument lists: finds the keyword marker, splits what follows into key and value
 * pairs, picks out the export file names and looks keys up in a table. The functions under test
 * report positions in the list and not the texts, so most expectations are indices. Marker
 * positions count from one, with 0 for none, while the indices in the layouts count from zero. The
 * argument_list helper owns the texts that its items point into and has to outlive the calls that
 * use it.
 */
#include "export/tarvo_script_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An argument list written as tokens: "@" the keyword marker, "?" a value without text, ":x"
// the name x, anything else a string.
struct argument_list
{
    explicit argument_list(std::initializer_list<const char*> tokens)
    {
        // The items keep c_str() pointers into these strings. Growing the vector would move the
        // strings and leave earlier pointers dangling, so the full size is reserved first.
        texts.reserve(tokens.size());
        for (const char* token : tokens)
        {
            const std::string text(token);
            if (text == "@" || text == "?")
            {
                // Markers and other values carry a null text, so the functions have to decide by
                // kind before they read any text.
                items.push_back({text == "@" ? ScriptArgumentMarker : ScriptArgumentOther, nullptr});
                continue;
            }
            const bool name = text[0] == ':';
            // The colon is test notation and is dropped, so ":mesh" arrives as the name "mesh".
            texts.push_back(name ? text.substr(1) : text);
            items.push_back({name ? ScriptArgumentName : ScriptArgumentString, texts.back().c_str()});
        }
    }
    const script_argument* data() const { return items.data(); }
    uint32_t count() const { return uint32_t(items.size()); }

    // A copied argument_list would have its own strings but items still pointing into the
    // original's, so build lists in place.
    std::vector<std::string> texts;
    std::vector<script_argument> items;
};

TEST(ScriptArguments, TheMarkerIsTheFirstOneCountedFromOne)
{
    EXPECT_EQ(FindKeywordMarker(nullptr, 0), 0u);
    const argument_list none{"a", ":b", "?"};
    EXPECT_EQ(FindKeywordMarker(none.data(), none.count()), 0u);
    const argument_list two{"a", "@", ":k", "@"};
    EXPECT_EQ(FindKeywordMarker(two.data(), two.count()), 2u);
}

// A key at the end without its value is no keyed argument: reading pairs two at a time would
// take the value from past the list.
TEST(ScriptArguments, KeyedLayoutsWantTheMarkerInPlaceAndCompletePairs)
{
    const struct
    {
        argument_list Arguments;
        // Where the marker must be, counted from one. Any other position is an error of its own:
        // with 3 wanted, a marker in second place is misplaced and not missing.
        uint32_t Marker;
        keyed_layout_error Error;
        // Counted from zero, so it equals the marker's one-based position: with the marker third,
        // the first key is at index 3. Five arguments then leave two, which is one pair. It stays
        // 0 on an error.
        uint32_t FirstKey;
        uint32_t Pairs;
    } cases[] = {
        {argument_list{}, 3, KeyedLayoutNoKeyedArgument, 0, 0},
        {argument_list{"name", "1", "?"}, 3, KeyedLayoutNoKeyedArgument, 0, 0},
        {argument_list{"name", "?", "@", ":mesh", "?"}, 3, KeyedLayoutOk, 3, 1},
        {argument_list{"name", "?", "@", ":mesh", "?", ":quiet", "?"}, 3, KeyedLayoutOk, 3, 2},
        {argument_list{"name", "@", ":mesh", "?"}, 3, KeyedLayoutMisplacedMarker, 0, 0},
        {argument_list{"@", ":mesh", "?"}, 2, KeyedLayoutMisplacedMarker, 0, 0},
        {argument_list{"name", "?", "@"}, 3, KeyedLayoutNoKeyedArgument, 0, 0},
        {argument_list{"name", "?", "@", ":mesh"}, 3, KeyedLayoutNoKeyedArgument, 0, 0},
        {argument_list{"name", "?", "@", ":mesh", "?", ":bone"}, 3, KeyedLayoutNoKeyedArgument, 0, 0},
        {argument_list{"@", ":mesh", "?"}, 1, KeyedLayoutOk, 1, 1},
        // A second marker in a pair is only a value there.
        {argument_list{"name", "@", ":mesh", "@"}, 2, KeyedLayoutOk, 2, 1},
    };
    for (const auto& c : cases)
    {
        const keyed_layout layout = ReadKeyedLayout(c.Arguments.data(), c.Arguments.count(), c.Marker);
        SCOPED_TRACE(testing::Message() << "arguments " << c.Arguments.count() << " marker " << c.Marker);
        EXPECT_EQ(layout.Error, c.Error);
        EXPECT_EQ(layout.FirstKey, c.FirstKey);
        EXPECT_EQ(layout.PairCount, c.Pairs);
    }
}

// The list is told apart by its size and by a leading switch. A file can stand alone, follow a
// switch and a bone name, and be followed by the marker, the attach key and a second file.
// Switches and the attach key match in either case.
TEST(ScriptArguments, ExportLayoutsTakeTheSwitchesTheFileAndTheAttachedFile)
{
    const struct
    {
        argument_list Arguments;
        export_layout_error Error;
        // An index counted from zero: 0 without a switch and 2 after one. Two arguments are too
        // few for switch, bone and file, so {"-synthetic", "Root"} takes index 0 as the file. The
        // rows with an error expect this and the fields below at their defaults.
        uint32_t FileName;
        // Index of the attached file's name, or -1 without one. After a switch, bone, file, marker
        // and key it is 5.
        int32_t Attach;
        int32_t RootBone;
        uint8_t Local;
    } cases[] = {
        {argument_list{}, ExportLayoutNoFileName, 0, -1, -1, 0},
        {argument_list{"out.tv2"}, ExportLayoutOk, 0, -1, -1, 0},
        // With one or two arguments the first is the file, whatever it is; the host converts it.
        {argument_list{"?"}, ExportLayoutOk, 0, -1, -1, 0},
        {argument_list{"out.tv2", "extra"}, ExportLayoutOk, 0, -1, -1, 0},
        {argument_list{"-synthetic", "Root"}, ExportLayoutOk, 0, -1, -1, 0},
        {argument_list{"-synthetic", "Root", "out.tv2"}, ExportLayoutOk, 2, -1, 1, 0},
        {argument_list{"-LOCALSYNTHETIC", "Root", "out.tv2"}, ExportLayoutOk, 2, -1, 1, 1},
        {argument_list{"out.tv2", "@", ":ATTACH", "notes.txt"}, ExportLayoutOk, 0, 3, -1, 0},
        {argument_list{"-synthetic", "Root", "out.tv2", "@", ":attach", "notes.txt"}, ExportLayoutOk, 2, 5, 1,
         0},
        {argument_list{"a", "b", "c"}, ExportLayoutBadArguments, 0, -1, -1, 0},
        {argument_list{"out.tv2", "@", ":other", "notes.txt"}, ExportLayoutBadArguments, 0, -1, -1, 0},
        {argument_list{"out.tv2", "@", ":attach", "?"}, ExportLayoutBadArguments, 0, -1, -1, 0},
        {argument_list{"out.tv2", "@", ":attach"}, ExportLayoutBadArguments, 0, -1, -1, 0},
        {argument_list{"-synthetic", "Root", "out.tv2", "extra"}, ExportLayoutBadArguments, 0, -1, -1, 0},
        {argument_list{"?", "@", ":attach", "notes.txt"}, ExportLayoutNoFileName, 0, -1, -1, 0},
        {argument_list{"-synthetic", "Root", "?"}, ExportLayoutNoFileName, 0, -1, -1, 0},
        // A switch given as a name is no switch: the name is no file name either.
        {argument_list{":-synthetic", "Root", "out.tv2"}, ExportLayoutNoFileName, 0, -1, -1, 0},
    };
    for (const auto& c : cases)
    {
        const export_layout layout = ReadExportLayout(c.Arguments.data(), c.Arguments.count());
        SCOPED_TRACE(testing::Message() << "arguments " << c.Arguments.count() << " first "
                                        << (c.Arguments.texts.empty() ? "" : c.Arguments.texts[0]));
        EXPECT_EQ(layout.Error, c.Error);
        EXPECT_EQ(layout.FileName, c.FileName);
        EXPECT_EQ(layout.AttachFileName, c.Attach);
        EXPECT_EQ(layout.SceneRootBoneName, c.RootBone);
        EXPECT_EQ(layout.LocalRoot, c.Local);
    }
}

TEST(ScriptArguments, KeysMatchTheirTableIgnoringCase)
{
    // FindScriptKey gets no count, so the row with a null name ends the table. "Mesh" differs from
    // the first row in case alone and is not reached, because the first match wins.
    const script_key table[] = {{"mesh", 4}, {"morph_track", 11}, {"Mesh", 99}, {nullptr, 0}};
    // A key may come as a name or as a plain string. The whole word has to match, so "meshes" does
    // not find "mesh", and a value without text finds nothing.
    const argument_list keys{":MESH", ":Morph_Track", "mesh", ":meshes", "?"};
    const script_key* found[] = {&table[0], &table[1], &table[0], nullptr, nullptr};
    for (uint32_t i = 0; i < keys.count(); ++i)
        EXPECT_EQ(FindScriptKey(table, keys.items[i]), found[i]) << i;
}

} // namespace
