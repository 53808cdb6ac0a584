/*
 * Gives exported things their names: plain host names, full paths, and bone names kept distinct
 * within one root. The first request for a bone name runs over the tool's node records, files each
 * in a table for its root and moves clashing records to longer path suffixes. The result goes into
 * a map on the tool object that later requests read, so the records must be in place before that.
 * Note track names and parameter track keys are built on these bone names.
 */
#include "export/max/tarvo_max_naming.h"

#include "export/max/tarvo_max_bone_hierarchy.h"
#include "export/max/tarvo_max_parameter_values.h"
#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_crc32.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_pointer_hash.h"
#include "rt/base/tarvo_string_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Text built into a fixed buffer; once something does not fit it stays cut.
struct bounded_path
{
    char Text[NodePathCapacity];
    uint32_t Length = 0;
    bool Overflowed = false;

    bounded_path() { Text[0] = 0; }
    void Append(const char* part)
    {
        size_t size = strlen(part);
        if (Length + size >= NodePathCapacity)
        {
            // Keeps what fits and one byte for the terminator: with Length 4090 a part of 10 bytes
            // is cut to 5, which leaves Length at 4095. After that a further part adds nothing.
            size = NodePathCapacity - 1 - Length;
            Overflowed = true;
        }
        memcpy(Text + Length, part, size);
        Length += uint32_t(size);
        Text[Length] = 0;
    }
};

INode* HostNode(const node_record* record) { return static_cast<INode*>(record->HostNode); }

// Names from the node up, `count` of them or until the parents run out.
std::vector<INode*> NodeChain(INode* node, int32_t count, INode* stopBefore)
{
    std::vector<INode*> chain;
    for (INode* at = node; at && at != stopBefore && int32_t(chain.size()) < count; at = at->GetParentNode())
        chain.push_back(at);
    return chain;
}

void JoinChain(max_tool_interface* tool, const std::vector<INode*>& chain, bounded_path* path)
{
    // Goes backward, topmost node first, since the chain starts at the node: Hand, Arm gives
    // "Arm|Hand".
    for (size_t i = chain.size(); i-- > 0;)
    {
        path->Append(HostNodeName(tool, chain[i]));
        if (i)
            path->Append("|");
    }
}

void BuildFullPath(max_tool_interface* tool, INode* node, bounded_path* path)
{
    JoinChain(tool, NodeChain(node, INT32_MAX, tool->SceneRootNode), path);
}

const char* AddressPrefixedPath(max_tool_interface* tool, INode* node, const char* path, StringTable* strings)
{
    bounded_path named;
    char address[32];
    snprintf(address, sizeof(address), "%p|", (void*)node);
    // The address goes in first because a full buffer loses the end. Two nodes have different
    // addresses, so the name stays distinct even when the path is cut.
    named.Append(address);
    named.Append(path);
    return StringTableIntern(strings, named.Text);
}

// Keys hash and compare as pointers, not as text, so the names must all be interned in the same
// string table. A null record marks a barred name.
typedef std::unordered_map<const char*, node_record*> name_table;

// Each record ends with the shortest path suffix that no other record of its
// root claimed; a name two records met on stays barred for both.
void AssignUniqueName(max_tool_interface* tool, node_record* record, name_table* names)
{
    const char* name = HostNodeName(tool, HostNode(record));
    // With two bones named Hand below A and B, the first takes "Hand"; the second finds it held,
    // bars it, sends the first on to "A|Hand" and takes "B|Hand" itself.
    for (int32_t depth = 0; names->count(name);)
    {
        node_record* holder = (*names)[name];
        if (holder)
        {
            (*names)[name] = nullptr;
            // The name is barred before this call, so the holder, which starts over at depth 0,
            // passes it by instead of taking it back.
            AssignUniqueName(tool, holder, names);
        }
        ++depth;
        name = NodePathOfDepth(tool, record, depth, tool->Strings);
    }
    (*names)[name] = record;
}

node_record* NameRoot(max_tool_interface* tool, node_record* record)
{
    // Records that end at different roots use different name tables, so bones of two skeletons may
    // bear equal names.
    while (record != tool->SceneRootBone)
    {
        node_record* parent = ToolGetParentNode(tool, record);
        if (!parent)
            break;
        record = parent;
    }
    return record;
}

std::vector<node_record*> RecordsByAddress(max_tool_interface* tool)
{
    std::vector<node_record*> records;
    PointerHashCursor* cursor = PointerHashCursorOpen(tool->NodeRecords);
    for (; cursor && PointerHashCursorValid(tool->NodeRecords, cursor);
         PointerHashCursorNext(tool->NodeRecords, cursor))
    {
        if (void* record = PointerHashCursorData(cursor))
            records.push_back((node_record*)record);
    }
    if (cursor)
        PointerHashCursorClose(tool->NodeRecords, cursor);
    // Names are handed out in the order of the record addresses, not in the hash map's walk order.
    std::sort(records.begin(), records.end());
    return records;
}

void AddSamplerOrBlockName(max_tool_interface* tool, parameter_record* parameter, Crc32State* crc)
{
    char name[ParameterNameCapacity];
    ParameterHostName(tool, parameter, name);
    Crc32Add(crc, uint32_t(strlen(name)), name);
}

} // namespace

const char* HostNodeName(max_tool_interface* tool, INode* node)
{
    if (!node || node == tool->SceneRootNode || node->IsRootNode())
        return StringTableIntern(tool->Strings, "");
    return InternHostText(tool->Strings, node->GetName());
}

const char* NodeFullPath(max_tool_interface* tool, StringTable* strings, INode* node)
{
    bounded_path path;
    BuildFullPath(tool, node, &path);
    return StringTableIntern(strings, path.Text);
}

char* NodeFullPathInArena(max_tool_interface* tool, INode* node, MemoryArena* arena)
{
    bounded_path path;
    BuildFullPath(tool, node, &path);
    return (char*)MemoryArenaCopyString(arena, path.Text);
}

const char* NodePathOfDepth(max_tool_interface* tool, node_record* record, int32_t depth,
                            StringTable* strings)
{
    // No stop node is given, so the host's root node counts as an ancestor with an empty name: Top
    // directly below it gives "Top" at depth 0 and "|Top" at depth 1. At depth 2 the chain is one
    // node short and the address form follows.
    std::vector<INode*> chain = NodeChain(HostNode(record), depth + 1, nullptr);
    bounded_path path;
    JoinChain(tool, chain, &path);
    if (int32_t(chain.size()) == depth + 1 && !path.Overflowed)
        return StringTableIntern(strings, path.Text);
    // The log's formatter has no %p; the address is printed as the name prints it.
    char address[32];
    snprintf(address, sizeof(address), "%p", record->HostNode);
    EmitLogMessage(LogSeverityWarning, LogCategoryExporter, __FILE__, __LINE__,
                   "Duplicate FQN for bone found: %s (UUID assigned: %s)\n",
                   NodeFullPath(tool, tool->Strings, HostNode(record)), address);
    return AddressPrefixedPath(tool, HostNode(record), path.Text, strings);
}

void BuildUniqueBoneNames(max_tool_interface* tool, StringTable* strings)
{
    std::unordered_map<node_record*, name_table> tables;
    for (node_record* record : RecordsByAddress(tool))
        AssignUniqueName(tool, record, &tables[NameRoot(tool, record)]);
    for (auto& root : tables)
    {
        for (auto& entry : root.second)
        {
            // A null entry is a barred name without an owner. The map keeps the pointer to the
            // interned text, so that text must live as long as the map.
            if (entry.second)
                PointerHashSet(tool->UniqueBoneNames, entry.second, (void*)entry.first);
        }
    }
    tool->UniqueNamesBuilt = 1;
}

const char* ToolGetBoneName(max_tool_interface* tool, node_record* record, StringTable* strings)
{
    if (!tool->UniqueNamesBuilt)
        BuildUniqueBoneNames(tool, tool->Strings);
    void* name = nullptr;
    // A record that was not there when the map was built falls back to its plain host name, which
    // may equal another bone's.
    if (!PointerHashFind(tool->UniqueBoneNames, record, &name))
        name = (void*)HostNodeName(tool, HostNode(record));
    return StringTableIntern(strings, (const char*)name);
}

const char* ToolGetNoteTrackName(max_tool_interface* tool, StringTable* strings, node_record* record,
                                 int32_t index)
{
    const char* bone = ToolGetBoneName(tool, record, strings);
    // Track 0 bears the bone's own name, the others a suffix: index 2 on Hand gives
    // "Hand|Notes_2".
    if (index == 0)
        return bone;
    bounded_path path;
    char notes[32];
    snprintf(notes, sizeof(notes), "|Notes_%d", int(index));
    path.Append(bone);
    path.Append(notes);
    return StringTableIntern(strings, path.Text);
}

const char* ToolGetMeshName(max_tool_interface* tool, mesh_record* record, StringTable* strings,
                            uint8_t fullPath)
{
    INode* node = static_cast<INode*>(record->HostNode);
    if (fullPath)
        return NodeFullPath(tool, strings, node);
    return StringTableIntern(strings, HostNodeName(tool, node));
}

const char* ToolGetMorphRecordName(max_tool_interface* tool, tool_node_graph* graph, StringTable* strings,
                                   int32_t index, uint8_t fullPath)
{
    // An index without a record gives null, not an empty name.
    morph_record* morph = GetMorphRecord(graph, uint32_t(index));
    if (!morph)
        return nullptr;
    INode* node = static_cast<INode*>(morph->HostNode);
    if (fullPath)
        return NodeFullPath(tool, strings, node);
    return StringTableIntern(strings, HostNodeName(tool, node));
}

uint32_t ToolGetParameterTrackKey(max_tool_interface* tool, parameter_record* parameter)
{
    if (!parameter->OwnerNode || !parameter->HostObject)
        return 0;
    INode* node = static_cast<INode*>(parameter->HostObject);
    node_record* record = nullptr;
    // Takes the nearest node with a record, starting at the parameter's own node. Reaching the
    // scene root node without one gives key 0.
    for (; node && node != tool->SceneRootNode && !record; node = node->GetParentNode())
        record = FindNodeRecord(tool, node);
    if (!record)
        return 0;
    Crc32State crc;
    Crc32Begin(&crc);
    // Feeds the names from the record up to its root without separators, then the parameter's
    // name: Hand below Arm below Root with parameter Blend sums the bytes "HandArmRootBlend". The
    // scene root bone is included, but its parent is not asked for. A change to this order or to
    // the bone naming changes the keys.
    for (node_record* at = record; at; at = at == tool->SceneRootBone ? nullptr : ToolGetParentNode(tool, at))
    {
        const char* name = ToolGetBoneName(tool, at, tool->Strings);
        Crc32Add(&crc, uint32_t(strlen(name)), name);
    }
    AddSamplerOrBlockName(tool, parameter, &crc);
    return Crc32End(&crc);
}
