#pragma once
// Models and animations for the playback tests: a skeleton of named bones with their rest
// placements and the model around it, and a one-group animation whose track group a builder
// filled, kept in an arena that goes with it.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rt/anim/tarvo_model_records.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/anim/tarvo_track_group_builder.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/math/tarvo_math.h"

struct bone_spec
{
    std::string Name;
    int32_t Parent;
    float Position[3];
    float Orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// The rest transform of a bone placed at position and turned by orientation.
inline Transform RestTransform(const float* position, const float* orientation)
{
    Transform t;
    ResetTransform(&t);
    Vec3Copy(t.Position, position);
    Vec4Copy(t.Orientation, orientation);
    UpdateTransformFlags(&t);
    return t;
}

struct test_model
{
    std::vector<std::string> Names;
    std::vector<bone> Bones;
    skeleton Skeleton = {};
    model Model = {};

    explicit test_model(const std::vector<bone_spec>& specs, const char* name = "model")
        : Names(specs.size()), Bones(specs.size())
    {
        for (size_t i = 0; i < specs.size(); ++i)
        {
            Names[i] = specs[i].Name;
            bone& b = Bones[i];
            std::memset(&b, 0, sizeof b);
            b.ParentIndex = specs[i].Parent;
            b.Transform = RestTransform(specs[i].Position, specs[i].Orientation);
            for (int k = 0; k < 4; ++k)
                b.InverseWorldTransform[5 * k] = 1.0f;
        }
        for (size_t i = 0; i < specs.size(); ++i)
            Bones[i].Name = Names[i].c_str();
        Skeleton.Name = name;
        Skeleton.BoneCount = uint32_t(Bones.size());
        Skeleton.Bones = Bones.empty() ? nullptr : Bones.data();
        Model.Name = name;
        Model.Skeleton = &Skeleton;
        ResetTransform(&Model.InitialPlacement);
    }
    test_model(const test_model&) = delete;
    test_model& operator=(const test_model&) = delete;
};

struct test_animation
{
    MemoryArena* Arena = nullptr;
    track_group* Group = nullptr;
    animation Animation = {};

    // The builder is finished here; duration and time step are the animation's.
    test_animation(track_group_builder* builder, float duration, float timeStep)
    {
        Arena = MemoryArenaCreate();
        Group = TrackGroupBuilderFinishInArena(builder, Arena);
        Animation.Name = "animation";
        Animation.Duration = duration;
        Animation.TimeStep = timeStep;
        Animation.Oversampling = 1.0f;
        Animation.TrackGroupCount = 1;
        Animation.TrackGroups = &Group;
    }
    ~test_animation() { MemoryArenaDestroy(Arena); }
    test_animation(const test_animation&) = delete;
    test_animation& operator=(const test_animation&) = delete;
};
