// Skeletons are built from whatever the host scene holds: any counts, any parent links
// (circular, self, past the bones added) and any transforms (zero scales, infinities,
// NaNs) must finish without a hang, stay inside the result size and come out parents first.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "rt/mesh/tarvo_skeleton.h"
#include "rt/mesh/tarvo_skeleton_builder.h"

namespace {

// Treats the input as a small program that drives a skeleton builder. Two bytes give the capacity,
// then each operation byte, modulo 5, adds a bone, links a parent, sets an LOD error or asks for
// the result size. The names list mirrors the bones the builder should hold, in the order they
// were added. At the end the skeleton is built into a buffer of exactly the reported size, and
// CheckSkeleton compares it with that list through remap.
struct input_reader
{
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;

    bool More() const { return At < Size; }
    // Past the end this gives zeros, so an operation cut short still completes; More is asked only
    // between operations.
    uint8_t Byte() { return At < Size ? Data[At++] : 0; }
    // Signed 16 bits reach negative indices and ones far past the largest capacity, 1023. The
    // bytes FF FF give -1.
    int32_t Index() { return int16_t(uint16_t(Byte() | Byte() << 8)); }
    // One byte a number: eighths from -16 to 15.875, and the values that break arithmetic.
    float Number()
    {
        const uint8_t b = Byte();
        switch (b)
        {
        case 0xFF:
            return std::numeric_limits<float>::quiet_NaN();
        case 0xFE:
            return std::numeric_limits<float>::infinity();
        case 0xFD:
            return -std::numeric_limits<float>::infinity();
        case 0xFC:
            return 1e30f;
        default:
            // 0x80 is -128 and gives -16; 0x7F gives 15.875. The four cases above replace the
            // values from -0.5 to -0.125.
            return float(int8_t(b)) / 8.0f;
        }
    }
    void Numbers(float* out, int count)
    {
        for (int i = 0; i < count; ++i)
            out[i] = Number();
    }
};

struct placement
{
    float Position[3];
    float Orientation[4];
    float ScaleShear[9];
};

placement ReadPlacement(input_reader* in)
{
    placement p;
    in->Numbers(p.Position, 3);
    in->Numbers(p.Orientation, 4);
    in->Numbers(p.ScaleShear, 9);
    return p;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckSkeleton(const skeleton* result, const std::vector<const char*>& names, const int32_t* remap)
{
    const int32_t count = int32_t(names.size());
    Check(result != nullptr && result->BoneCount == uint32_t(count));
    std::vector<bool> taken(names.size(), false);
    for (int32_t i = 0; i < count; ++i)
    {
        // As many entries as bones, all in range and none taken twice, make remap a permutation:
        // no bone is lost or doubled.
        Check(remap[i] >= 0 && remap[i] < count && !taken[size_t(remap[i])]);
        taken[size_t(remap[i])] = true;
        const char* name = result->Bones[remap[i]].Name;
        // An unnamed bone must keep a null name, not gain an empty one.
        Check(names[size_t(i)] ? name && std::strcmp(name, names[size_t(i)]) == 0 : name == nullptr);
    }
    for (int32_t k = 0; k < count; ++k)
    {
        const bone& b = result->Bones[k];
        // A parent strictly before its child rules out self links and circles in the result,
        // whatever links were asked for.
        Check(b.ParentIndex >= -1 && b.ParentIndex < k);
        // Errors must not rise from one bone to the next. The negated comparison lets a NaN on
        // either side pass.
        if (k > 0)
            Check(!(result->Bones[k - 1].LODError < b.LODError));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input_reader in{data, size};
    // The sort is quadratic in bones: skeletons of real scenes have hundreds, not millions.
    const int32_t capacity = int32_t((in.Byte() | in.Byte() << 8) % 1024);
    skeleton_builder* builder = NewSkeletonBuilder(capacity);
    if (!builder)
        std::abort();
    std::vector<std::string> storage;
    // The names passed to the builder point into these strings. Growing the vector would move them
    // and could leave the pointers dangling, so the room is reserved here and a bone goes unnamed
    // once it is used up.
    storage.reserve(size_t(capacity));
    std::vector<const char*> names;
    while (in.More())
    {
        const uint8_t operation = in.Byte() % 5;
        switch (operation)
        {
        case 0:
        case 1: {
            const bool world = operation == 1;
            const bool named = in.Byte() & 1;
            const placement local = ReadPlacement(&in);
            // Read for both kinds of bone, though only AddBone takes it, so a bone with a world
            // placement uses 16 more bytes than one without.
            float inverse[16];
            in.Numbers(inverse, 16);
            const char* name = nullptr;
            if (named && storage.size() < storage.capacity())
            {
                storage.push_back("bone" + std::to_string(names.size()));
                name = storage.back().c_str();
            }
            const bool room = int32_t(names.size()) < capacity;
            bool answer;
            if (world)
            {
                const placement w = ReadPlacement(&in);
                answer = AddBoneWithWorld(builder, name, local.Position, local.Orientation, local.ScaleShear,
                                          w.Position, w.Orientation, w.ScaleShear);
            }
            else
            {
                answer = AddBone(builder, name, local.Position, local.Orientation, local.ScaleShear, inverse);
                Check(answer == room);
            }
            Check(room || !answer); // a singular world placement says false, yet its bone is added
            // Follows room and not answer, because a bone can be added although the call says
            // false.
            if (room)
                names.push_back(name);
            break;
        }
        case 2: {
            // Taken in its own statement because the order in which arguments are evaluated is not
            // fixed; the same bytes must give the same bone and parent everywhere.
            const int32_t bone = in.Index();
            SetBoneParent(builder, bone, in.Index());
            break;
        }
        case 3: {
            const int32_t bone = in.Index();
            SetBoneLODError(builder, bone, in.Number());
            break;
        }
        default:
            SkeletonBuilderResultSize(builder);
            break;
        }
    }
    const uint32_t resultSize = SkeletonBuilderResultSize(builder);
    std::unique_ptr<uint8_t[]> memory(new uint8_t[resultSize]);
    // The extra last entry is a guard: -7 is no valid index, so a write one past the bones shows
    // in the check below.
    std::vector<int32_t> remap(names.size() + 1, -7);
    const skeleton* result = SkeletonBuilderFinishInPlace(builder, memory.get(), remap.data());
    CheckSkeleton(result, names, remap.data());
    Check(remap[names.size()] == -7);
    return 0;
}
