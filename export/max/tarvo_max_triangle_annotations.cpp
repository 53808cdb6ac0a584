// Triangle annotations: the per-face data channels of the mesh the handle's pipeline
// collapses to, one value per face in the file's type for the channel's value type.
#include <cstring>

#include "export/max/tarvo_max_face_iterator.h"
#include "export/max/tarvo_max_mesh_handle.h"
#include "export/max/tarvo_max_text.h"
#include "export/tarvo_tool_interface.h"
#include "rt/tv2/tarvo_basic_types.h"

namespace {

// The host's value types, without their by-reference and by-value flags where they have them.
enum : int
{
    // These numbers are compared with what GetValueType returns, so they must equal the host's own
    // codes.
    FloatValue = 0,
    IntegerValue = 1,
    ColorValue = 2,
    PointValue = 3,
    BooleanValue = 4,
    IndexValue = 19,
    Point2Value = 30,
};
// The flags are or-ed onto a type: a point by reference arrives as 0x1003.
constexpr int ByReference = 0x1000;
constexpr int ByValue = 0x2000;
// The largest value a channel hands over.
constexpr size_t HostValueBytes = 16;

// Can be null when the host offers no such interface, so callers test the result.
IFaceDataManager* FaceData()
{
    return static_cast<IFaceDataManager*>(GetCOREInterface()->GetInterface(FACE_DATA_INTERFACE));
}

// Needs a non-null CollapsedObject; both callers check that first.
Object* AnnotatedObject(const mesh_handle* handle)
{
    return Get_Object_Or_XRef_BaseObject(handle->CollapsedObject);
}

// Null covers each failure alike: no manager, no object, or an index outside 0 to NumChannels - 1.
FaceDataChannel* Channel(const mesh_handle* handle, int32_t index)
{
    IFaceDataManager* faces = FaceData();
    Object* base = handle->CollapsedObject ? AnnotatedObject(handle) : nullptr;
    if (!faces || !base || index < 0 || index >= faces->NumChannels(base))
        return nullptr;
    return faces->GetChannel(base, index);
}

// Points and colours come by reference or by value as well.
int PlainValueType(int type)
{
    if (type == (PointValue | ByReference) || type == (PointValue | ByValue))
        return PointValue;
    if (type == (ColorValue | ByReference) || type == (ColorValue | ByValue))
        return ColorValue;
    // Other types keep their flags. A float by reference stays 0x1000, which FileTypeOf does not
    // know.
    return type;
}

// Null marks a channel that cannot be exported. Each type here must be as large as what
// CopyAsFileValue writes for it: 4 bytes for numbers, 1 for booleans, 8, 12 and 16 for pairs,
// points and colours.
const TypeDefinition* FileTypeOf(int hostType)
{
    switch (PlainValueType(hostType))
    {
    case FloatValue:
        return Real32Type;
    case IntegerValue:
    case IndexValue:
        return Int32Type;
    case BooleanValue:
        return UInt8Type;
    case PointValue:
        return Real32TripleType;
    case ColorValue:
        return Real32QuadrupleType;
    case Point2Value:
        return Real32PairType;
    default:
        return nullptr;
    }
}

// A colour's fourth component is opaque alpha; booleans are one byte.
void CopyAsFileValue(int hostType, const unsigned char* host, void* value)
{
    switch (PlainValueType(hostType))
    {
    case BooleanValue: {
        // All four bytes are tested, so a host value of 256 still gives 1, where its low byte
        // alone would give 0.
        int32_t flag = 0;
        std::memcpy(&flag, host, sizeof flag);
        *static_cast<uint8_t*>(value) = flag != 0 ? 1 : 0;
        break;
    }
    case PointValue:
        std::memcpy(value, host, 3 * sizeof(float));
        break;
    case ColorValue: {
        const float rgba[4] = {0, 0, 0, 1.0f};
        // The default goes in first and the host's three floats then cover its start: (0.2, 0.4,
        // 0.6) becomes (0.2, 0.4, 0.6, 1).
        std::memcpy(value, rgba, sizeof rgba);
        std::memcpy(value, host, 3 * sizeof(float));
        break;
    }
    case Point2Value:
        std::memcpy(value, host, 2 * sizeof(float));
        break;
    default:
        // Floats, integers and indices are copied bit for bit. Unknown types do not get here, as
        // the caller has asked FileTypeOf before.
        std::memcpy(value, host, 4);
        break;
    }
}

} // namespace

// Counts channels of unsupported types too, so that indices match the host's; the type query
// answers null for those.
int32_t ToolCountTriangleAnnotations(const mesh_handle* handle)
{
    IFaceDataManager* faces = FaceData();
    Object* base = handle->CollapsedObject ? AnnotatedObject(handle) : nullptr;
    return faces && base ? faces->NumChannels(base) : 0;
}

const char* ToolGetTriangleAnnotationName(const mesh_handle* handle, int32_t index, StringTable* strings)
{
    FaceDataChannel* channel = Channel(handle, index);
    return channel ? InternHostText(strings, channel->GetName()) : nullptr;
}

const MemberDefinition* ToolGetTriangleAnnotationType(const mesh_handle* handle, int32_t index)
{
    FaceDataChannel* channel = Channel(handle, index);
    return channel ? FileTypeOf(channel->GetValueType()) : nullptr;
}

// The caller's buffer must hold the file type of the channel, at most 16 bytes. On false it has
// not been written.
bool ToolGetTriangleAnnotation(const face_iterator* iterator, int32_t index, void* value)
{
    FaceDataChannel* channel = Channel(iterator->Handle, index);
    // The size is checked before GetValue, which writes into a fixed buffer of HostValueBytes.
    if (!channel || !FileTypeOf(channel->GetValueType()) || channel->ValueSize() > int(HostValueBytes))
        return false;
    unsigned char host[HostValueBytes] = {};
    if (!channel->GetValue(iterator->CurrentFace, host))
        return false;
    CopyAsFileValue(channel->GetValueType(), host, value);
    return true;
}
