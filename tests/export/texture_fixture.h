#pragma once
// A texture item with the template's defaults, source images, and textures built from them
// as the export does, finished into memory the test owns.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "export/shared/tarvo_requester_lookup.h"
#include "export/tarvo_texture_encoding.h"
#include "rt/image/tarvo_texture.h"
#include "rt/image/tarvo_texture_builder.h"
#include "settings_fixture.h"
#include "tests/rt/gradient_pixels.h"

// Members of packed records are read as values, never bound as references.
template <typename T>
T Value(T value)
{
    return value;
}

struct finished_texture
{
    std::vector<uint64_t> Memory;
    texture* Texture = nullptr;
    const texture_mip_level& Level(uint32_t i) const { return Texture->Images[0].MIPLevels[i]; }
};

inline finished_texture Finish(texture_builder* builder)
{
    finished_texture done;
    if (!builder)
        return done;
    done.Memory.assign(TextureBuilderResultSize(builder) / 8 + 1, 0);
    done.Texture = TextureBuilderFinishInPlace(builder, done.Memory.data());
    return done;
}

class TextureItemTest : public testing::Test
{
protected:
    TextureItemTest()
        : Tree(BuildTopLevelTree(Context)), Item(AddObjectItem(Context, Tree.Textures, "bricks"))
    {}

    void SetBool(uint32_t id, bool on) { FindItemSettingById(Item, id)->Value.Bool.Value = on; }
    void SetRange(uint32_t id, int32_t index) { FindItemSettingById(Item, id)->Value.Range.Index = index; }
    // Selects the option, adding it first where the template does not offer it: as scenes
    // stored by exporters that still offered it would have it.
    void Select(uint32_t combobox, uint32_t option)
    {
        setting* choice = FindItemSettingById(Item, combobox);
        requester* options = choice->Value.Combobox.Options;
        requester* found = FindChildRequesterById(options, option);
        if (!found)
            found = Context.NewGroup(option, "older option", options);
        SetComboboxSelection(choice, found);
    }
    finished_texture Build(const std::vector<uint8_t>& pixels, int32_t w, int32_t h, bool alpha = false,
                           bool bump = false, uint32_t sourceFormat = 0)
    {
        const texture_source source = {w, h, w * 4, pixels.data(), alpha, bump, sourceFormat};
        return Finish(BuildTextureFromSource(Item, &source, "bricks"));
    }

    SettingsContext Context;
    top_level_tree Tree;
    settings_item* Item;
};
