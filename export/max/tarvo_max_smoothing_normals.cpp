/*
 * Builds per-vertex normals from smoothing groups in one flat table of linked entries. The first
 * slots are the vertex heads, and further face corners are appended behind them.
 * BuildSmoothingNormals chains the corner normals of each vertex, then merges entries that share
 * bits, so the entries left in a chain have no bits in common. FindSmoothingNormal relies on that
 * to pick the one sum that belongs to a face.
 */
#include "export/max/tarvo_max_smoothing_normals.h"

namespace {

void Fill(smoothing_normal_entry* entry, const Point3& normal, uint32_t bits, int32_t next)
{
    entry->Normal[0] = normal.x;
    entry->Normal[1] = normal.y;
    entry->Normal[2] = normal.z;
    entry->Bits = bits;
    entry->Next = next;
}

// A vertex's chain starts with its first smoothed face and goes on with the later ones,
// latest first.
uint32_t ChainFaceNormals(Mesh& mesh, smoothing_normal_entry* entries, uint32_t used)
{
    for (int f = 0; f < mesh.getNumFaces(); ++f)
    {
        const Face& face = mesh.faces[f];
        // A face without smoothing bits adds nothing, so a vertex used only by such faces keeps
        // its unused head.
        if (face.smGroup == 0)
            continue;
        const Point3 normal = mesh.getFaceNormal(f);
        for (int c = 0; c < 3; ++c)
        {
            smoothing_normal_entry* head = &entries[face.v[c]];
            if (head->Next == SmoothingUnusedHead)
            {
                Fill(head, normal, face.smGroup, SmoothingChainEnd);
                continue;
            }
            // Linking right behind the head needs no walk to the chain's end: corners A, B, C end
            // up as A, C, B.
            Fill(&entries[used], normal, face.smGroup, head->Next);
            head->Next = int32_t(used++);
        }
    }
    return used;
}

// Merges into the entry every later entry that shares one of its bits, again after each
// growth of its bits, so that the faces a bit joins meet whatever their order.
void MergeIntoEntry(smoothing_normal_entry* entries, smoothing_normal_entry* into)
{
    bool grew = true;
    // With bits 1, 2, 3 in chain order, the first pass skips 2 and merges 3, growing the bits to
    // 3; the second pass then picks up 2. One pass would leave it out.
    while (grew)
    {
        grew = false;
        smoothing_normal_entry* previous = into;
        for (int32_t at = into->Next; at != SmoothingChainEnd;)
        {
            smoothing_normal_entry* entry = &entries[at];
            at = entry->Next;
            if ((entry->Bits & into->Bits) == 0)
            {
                previous = entry;
                continue;
            }
            grew |= (entry->Bits & ~into->Bits) != 0;
            into->Bits |= entry->Bits;
            for (int i = 0; i < 3; ++i)
                into->Normal[i] += entry->Normal[i];
            // Unlinks the merged entry; previous stays put because it now precedes the next one.
            previous->Next = entry->Next;
        }
    }
}

} // namespace

uint64_t SmoothingNormalCapacity(int32_t vertexCount, int32_t faceCount)
{
    // Widened before multiplying so large meshes cannot overflow: 8 vertices and 12 faces give 3 *
    // 12 + 8 = 44.
    return 3 * uint64_t(faceCount > 0 ? faceCount : 0) + uint64_t(vertexCount > 0 ? vertexCount : 0);
}

uint32_t BuildSmoothingNormals(Mesh& mesh, smoothing_normal_entry* entries)
{
    // Needed before getFaceNormal is read in ChainFaceNormals.
    mesh.buildNormals();
    const int vertices = mesh.getNumVerts();
    for (int v = 0; v < vertices; ++v)
        Fill(&entries[v], Point3(), 0, SmoothingUnusedHead);
    const uint32_t used = ChainFaceNormals(mesh, entries, uint32_t(vertices));
    for (int v = 0; v < vertices; ++v)
    {
        if (entries[v].Next == SmoothingUnusedHead)
            continue;
        for (int32_t at = v; at != SmoothingChainEnd; at = entries[at].Next)
            MergeIntoEntry(entries, &entries[at]);
    }
    // Counts merged entries too, since they are unlinked but never compacted.
    return used;
}

// Face bits of 0 match nothing and give null. The normal found is a plain sum, so its length is
// not 1.
const smoothing_normal_entry* FindSmoothingNormal(const smoothing_normal_entry* entries, int32_t vertex,
                                                  uint32_t faceBits)
{
    if (entries[vertex].Next == SmoothingUnusedHead)
        return nullptr;
    for (int32_t at = vertex; at != SmoothingChainEnd; at = entries[at].Next)
    {
        if (entries[at].Bits & faceBits)
            return &entries[at];
    }
    return nullptr;
}
