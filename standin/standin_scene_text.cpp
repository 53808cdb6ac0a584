/*
 * Reads and writes the text form of a scene, one record line at a time. ReadSceneText cuts the
 * text into lines, SplitLine cuts these into words, and scene_reader checks them against the block
 * that is open and appends them to the scene_text; the first fault ends the reading. Indices are
 * checked against what has been read so far, so a record can refer only to what stands before it.
 * WriteSceneText puts the records out in the order this demands, and a change to a record's words
 * has to be made on both sides.
 */
#include "standin/standin_scene_text.h"

#include <charconv>
#include <cstring>

namespace standin {

// The position in this table is the unit code the scene builder hands to the host, so the order
// must stay as it is.
const char* const SceneTextUnits[7] = {"inches",      "feet",   "miles",     "millimeters",
                                       "centimeters", "meters", "kilometers"};

namespace {

const char kSignature[] = "tarvo-scene";
// Written into the header and compared for equality on reading: raising it makes this reader
// refuse files with the earlier number.
constexpr int kVersion = 1;

// One line split into words; quoted words lose their quotes and escapes.
struct text_line
{
    std::vector<std::string> Words;
    // Set when a quoted word does not close on its line; Words then lacks that word and whatever
    // followed it.
    bool Bad = false;
};

// Blanks separate words and quotes keep them together: node "left \"arm\"" -1 0 2 gives five
// words, the second being left "arm".
text_line SplitLine(const char* begin, const char* end)
{
    text_line line;
    const char* at = begin;
    while (at < end)
    {
        // Carriage returns count as blanks, so files with either kind of line ending read alike.
        if (*at == ' ' || *at == '\t' || *at == '\r')
        {
            ++at;
            continue;
        }
        std::string word;
        if (*at == '"')
        {
            ++at;
            while (at < end && *at != '"')
            {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the word. There are no other escapes: \n yields a plain n.
                if (*at == '\\' && at + 1 < end)
                    ++at;
                word += *at++;
            }
            if (at == end)
            {
                line.Bad = true;
                return line;
            }
            // Steps over the closing quote. A pair of quotes with nothing between still adds an
            // empty word, so an empty name keeps its place in the word count.
            ++at;
        }
        else
        {
            // A quote inside an unquoted word is an ordinary character; it opens a quoted word
            // only at the word's start.
            while (at < end && *at != ' ' && *at != '\t' && *at != '\r')
                word += *at++;
        }
        line.Words.push_back(std::move(word));
    }
    return line;
}

bool ParseNumber(const std::string& word, int& value)
{
    const char* end = word.data() + word.size();
    auto result = std::from_chars(word.data(), end, value);
    // The whole word has to be used up and the value has to fit: "12" passes, while "12a", "+12"
    // and an empty word fail.
    return result.ec == std::errc() && result.ptr == end;
}

// The unsigned form refuses a minus sign, so "-1" is not taken for a full set of bits.
bool ParseNumber(const std::string& word, uint32_t& value)
{
    const char* end = word.data() + word.size();
    auto result = std::from_chars(word.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

template <class Real>
bool ParseReal(const std::string& word, Real& value)
{
    const char* end = word.data() + word.size();
    auto result = std::from_chars(word.data(), end, value);
    // from_chars also accepts "inf" and "nan". Subtracting such a value from itself gives NaN,
    // which is not 0, so only finite numbers pass.
    return result.ec == std::errc() && result.ptr == end && value - value == 0;
}

bool ParseNumber(const std::string& word, float& value) { return ParseReal(word, value); }
bool ParseNumber(const std::string& word, double& value) { return ParseReal(word, value); }

// The reader's state: the block being read and the first fault.
class scene_reader
{
public:
    explicit scene_reader(scene_text& scene) : scene_(scene) {}

    bool Line(int number, const text_line& line);
    bool Finish();
    const std::string& Error() const { return error_; }

private:
    // Blocks do not nest: a record opens while the state is none, and "end" brings it back to
    // none.
    enum class block
    {
        none,
        material,
        mesh,
        node,
        skin,
        morph
    };

    // Returns false so that a caller can report and leave in one statement. A later call replaces
    // the message of an earlier one.
    bool Fail(const char* what)
    {
        error_ = "line " + std::to_string(number_) + ": " + what;
        return false;
    }
    // Reads exactly `count` values starting at word `first`, and refuses any further words: "v 1 2
    // 3" is read with first 1 and count 3. Values ahead of a bad one have already been stored in
    // `out`, which does no harm as a fault ends the reading.
    template <class T>
    bool Numbers(size_t first, size_t count, T* out)
    {
        if (words_->size() != first + count)
            return Fail("wrong number of values");
        for (size_t i = 0; i < count; ++i)
            if (!ParseNumber((*words_)[first + i], out[i]))
                return Fail("not a number");
        return true;
    }
    bool Index(const std::string& word, size_t limit, int& index, bool noneAllowed);

    bool Header(const std::string& keyword);
    bool Open(const std::string& keyword);
    bool Setting(const std::string& keyword, bool& known);
    bool OpenModifier(const std::string& keyword);
    bool End();
    bool MaterialLine(const std::string& keyword);
    bool MeshLine(const std::string& keyword);
    bool NodeLine(const std::string& keyword);
    bool SkinLine(const std::string& keyword);
    bool MorphLine(const std::string& keyword);
    bool Corners(std::vector<int>& out, int limit);
    bool FaceLine(scene_text_mesh& mesh);
    bool CornerVertexLine(scene_text_mesh& mesh, bool normal);
    bool CornerFaceLine(scene_text_mesh& mesh, bool normal);
    bool CornersComplete(const scene_text_mesh& mesh);
    bool ChannelLine(scene_text_mesh& mesh);
    bool CloseMorph(const scene_text_morph& morph);
    int MeshVertexCount(int node) const;

    // Records go straight into the caller's scene, so after a fault it holds the part read up to
    // there.
    scene_text& scene_;
    std::string error_;
    // The line last read; Finish reports its faults with this number as well.
    int number_ = 0;
    // Points into the line passed to Line and is valid during that call only, since ReadSceneText
    // passes a temporary. Finish must not use it.
    const std::vector<std::string>* words_ = nullptr;
    // Set once the header has been accepted; until then no other record is looked at.
    bool signed_ = false;
    block block_ = block::none;
};

// Reads a reference to one of `limit` earlier items: with three nodes read, 0 to 2 pass. Where
// noneAllowed is set, -1 passes too and means no item.
bool scene_reader::Index(const std::string& word, size_t limit, int& index, bool noneAllowed)
{
    if (!ParseNumber(word, index))
        return Fail("not an index");
    if (index == -1 && noneAllowed)
        return true;
    // The sign is tested first, because a negative index cast to size_t would become a huge
    // number.
    if (index < 0 || size_t(index) >= limit)
        return Fail("refers to nothing before it");
    return true;
}

// Takes the next line: first the faults of its quoting, then blank and comment lines, then the
// header, then "end", and after these whatever the open block allows.
bool scene_reader::Line(int number, const text_line& line)
{
    number_ = number;
    words_ = &line.Words;
    if (line.Bad)
        return Fail("a name without its closing quote");
    // Such lines may also stand before the header. A # further along a line starts no comment.
    if (line.Words.empty() || line.Words[0][0] == '#')
        return true;
    const std::string& keyword = line.Words[0];
    if (!signed_)
        return Header(keyword);
    // Handled ahead of the blocks, so no block can have a record of its own called "end".
    if (keyword == "end")
        return End();
    switch (block_)
    {
    case block::none:
        return Open(keyword);
    case block::material:
        return MaterialLine(keyword);
    case block::mesh:
        return MeshLine(keyword);
    case block::node:
        return NodeLine(keyword);
    case block::skin:
        return SkinLine(keyword);
    case block::morph:
        return MorphLine(keyword);
    }
    return Fail("unknown record");
}

bool scene_reader::Header(const std::string& keyword)
{
    int version = 0;
    // The message given here replaces the one from Numbers, so a file of another kind is reported
    // as such and not as a bad number.
    if (keyword != kSignature || !Numbers(1, 1, &version))
        return Fail("not a stand-in scene file");
    if (version != kVersion)
        return Fail("a version of the scene file this reader does not know");
    signed_ = true;
    return true;
}

// The scene's own settings; `known` is cleared for a keyword that is none of them.
bool scene_reader::Setting(const std::string& keyword, bool& known)
{
    const std::vector<std::string>& w = *words_;
    // Tells two failures apart: false with `known` set is a faulty setting, while false with
    // `known` cleared lets Open try the other records.
    known = true;
    if (keyword == "source" && w.size() == 2)
    {
        scene_.Source = w[1];
        return true;
    }
    if (keyword == "range")
    {
        int frames[2];
        if (!Numbers(1, 2, frames))
            return false;
        // A range of a single frame, such as 5 to 5, is accepted.
        if (frames[1] < frames[0])
            return Fail("a range that ends before it starts");
        scene_.StartFrame = frames[0];
        scene_.EndFrame = frames[1];
        return true;
    }
    if (keyword == "frame-rate" || keyword == "ticks-per-frame")
    {
        int value = 0;
        if (!Numbers(1, 1, &value))
            return false;
        // With 0 ticks per frame the builder would place every key at tick 0.
        if (value <= 0)
            return Fail("a rate of nothing");
        (keyword == "frame-rate" ? scene_.FrameRate : scene_.TicksPerFrame) = value;
        return true;
    }
    if (keyword == "units")
    {
        if (w.size() != 3 || !ParseNumber(w[1], scene_.UnitCount) || scene_.UnitCount <= 0)
            return Fail("units need a count and a unit");
        for (const char* unit : SceneTextUnits)
            if (w[2] == unit)
            {
                // Stores one of the names in SceneTextUnits, which the builder looks up again to
                // find the code.
                scene_.Unit = unit;
                return true;
            }
        return Fail("an unknown unit");
    }
    known = false;
    return false;
}

bool scene_reader::OpenModifier(const std::string& keyword)
{
    // Open has made sure that the line has two words, so word 1 exists.
    int node = 0;
    if (!Index((*words_)[1], scene_.Nodes.size(), node, false))
        return false;
    // The mesh's vertex count is needed to size the skin's lists and to check the length of morph
    // targets.
    if (MeshVertexCount(node) < 0)
        return Fail("a modifier on a node without a mesh");
    if (keyword == "skin")
    {
        scene_.Skins.emplace_back();
        scene_.Skins.back().Node = node;
        // One empty list per vertex of the mesh. The "w" lines can then come in any vertex order,
        // and a vertex without one stays unweighted.
        scene_.Skins.back().Vertices.resize(size_t(MeshVertexCount(node)));
        block_ = block::skin;
        return true;
    }
    scene_.Morphs.emplace_back();
    scene_.Morphs.back().Node = node;
    block_ = block::morph;
    return true;
}

bool scene_reader::Open(const std::string& keyword)
{
    const std::vector<std::string>& w = *words_;
    bool known = false;
    // Settings are tried first and may stand anywhere between blocks; the last one given wins.
    const bool set = Setting(keyword, known);
    if (known)
        return set;
    // The word count is part of the match, so a material without a name ends up as an unknown
    // record.
    if (keyword == "material" && w.size() == 3 && (w[1] == "standard" || w[1] == "multi"))
    {
        scene_.Materials.emplace_back();
        scene_.Materials.back().Multi = w[1] == "multi";
        scene_.Materials.back().Name = w[2];
        block_ = block::material;
        return true;
    }
    if (keyword == "mesh" && w.size() == 1)
    {
        scene_.Meshes.emplace_back();
        block_ = block::mesh;
        return true;
    }
    if (keyword == "node" && w.size() == 5)
    {
        // Filled aside and appended after its indices pass, so the parent limit counts earlier
        // nodes alone. A node can thus be neither its own parent nor part of a loop.
        scene_text_node node;
        node.Name = w[1];
        if (!Index(w[2], scene_.Nodes.size(), node.Parent, true) ||
            !Index(w[3], scene_.Meshes.size(), node.Mesh, true) ||
            !Index(w[4], scene_.Materials.size(), node.Material, true))
            return false;
        scene_.Nodes.push_back(std::move(node));
        block_ = block::node;
        return true;
    }
    if ((keyword == "skin" || keyword == "morph") && w.size() == 2)
        return OpenModifier(keyword);
    return Fail("unknown record");
}

bool scene_reader::MaterialLine(const std::string& keyword)
{
    scene_text_material& material = scene_.Materials.back();
    const std::vector<std::string>& w = *words_;
    if (material.Multi)
    {
        int slot = 0, sub = 0;
        if (keyword != "sub" || w.size() != 3)
            return Fail("unknown record of a multi-material");
        // The upper bound also limits how far one line can grow the list below.
        if (!ParseNumber(w[1], slot) || slot < 0 || slot >= 1000)
            return Fail("a slot out of range");
        // A material refers to those before it only, so that no material holds itself.
        if (!Index(w[2], scene_.Materials.size() - 1, sub, true))
            return false;
        // Slots may come in any order, and skipped ones become -1: a first line "sub 3 0" gives
        // the list -1, -1, -1, 0.
        if (material.SubMaterials.size() <= size_t(slot))
            material.SubMaterials.resize(size_t(slot) + 1, -1);
        material.SubMaterials[size_t(slot)] = sub;
        return true;
    }
    if (keyword == "diffuse")
        return Numbers(1, 3, material.Diffuse);
    if (keyword == "ambient")
        return Numbers(1, 3, material.Ambient);
    if (keyword == "specular")
        return Numbers(1, 3, material.Specular);
    if (keyword == "shininess")
        return Numbers(1, 1, &material.Shininess);
    if (keyword == "strength")
        return Numbers(1, 1, &material.ShininessStrength);
    if (keyword == "opacity")
        return Numbers(1, 1, &material.Opacity);
    if (keyword == "two-sided")
    {
        int on = 0;
        if (!Numbers(1, 1, &on))
            return false;
        material.TwoSided = on != 0;
        return true;
    }
    if (keyword == "map" && w.size() == 4)
    {
        scene_text_material::map_slot map;
        if (!ParseNumber(w[1], map.Slot) || map.Slot < 0 || map.Slot >= 12)
            return Fail("a map slot the standard material does not have");
        // The same range as a mesh's "channel" line, so a map can name any channel a mesh may
        // have.
        if (!ParseNumber(w[2], map.Channel) || map.Channel < -2 || map.Channel > 99)
            return Fail("a map channel out of range");
        map.File = w[3];
        material.Maps.push_back(std::move(map));
        return true;
    }
    return Fail("unknown record of a material");
}

// Three corners, each below `limit`.
bool scene_reader::Corners(std::vector<int>& out, int limit)
{
    int corners[3];
    // More than four words are let through, because an "f" line carries two further values; the
    // callers check the exact count.
    if (words_->size() < 4)
        return Fail("a face needs three corners");
    for (int i = 0; i < 3; ++i)
        if (!Index((*words_)[size_t(i) + 1], size_t(limit), corners[i], false))
            return false;
    // Appended after all three have passed, so the list's length stays a multiple of three.
    out.insert(out.end(), corners, corners + 3);
    return true;
}

bool scene_reader::FaceLine(scene_text_mesh& mesh)
{
    // Six words in all, as in "f 0 1 2 1 0". The number of faces has to be final before normals
    // and channels begin, since their own faces are counted against it.
    if (words_->size() != 6 || !mesh.Normals.empty() || !mesh.Channels.empty())
        return Fail(
            "a face needs three corners, smoothing groups and a material id, before normals and maps");
    uint32_t smoothing = 0;
    int material = 0;
    if (!ParseNumber((*words_)[4], smoothing) || !ParseNumber((*words_)[5], material) || material < 0 ||
        material > 65535)
        return Fail("smoothing groups or material id out of range");
    // The corners come last, because Corners appends to the mesh: a bad smoothing value or id is
    // refused before any list has grown. The three lists stay in step, with three corners, one
    // smoothing value and one id per face.
    if (!Corners(mesh.Faces, mesh.VertexCount()))
        return false;
    mesh.SmoothingGroups.push_back(smoothing);
    mesh.MaterialIds.push_back(material);
    return true;
}

// A normal ("n") or a vertex of the last map channel ("t").
bool scene_reader::CornerVertexLine(scene_text_mesh& mesh, bool normal)
{
    // Normals come before their faces and before the first channel; a channel's vertices come
    // after its "channel" line and before its faces.
    if (normal ? !mesh.NormalFaces.empty() || !mesh.Channels.empty()
               : mesh.Channels.empty() || !mesh.Channels.back().Faces.empty())
        return Fail("a vertex out of its place");
    float point[3];
    if (!Numbers(1, 3, point))
        return false;
    std::vector<float>& into = normal ? mesh.Normals : mesh.Channels.back().Vertices;
    into.insert(into.end(), point, point + 3);
    return true;
}

// A face of the normals ("nf") or of the last map channel ("tf").
bool scene_reader::CornerFaceLine(scene_text_mesh& mesh, bool normal)
{
    if (normal ? !mesh.Channels.empty() : mesh.Channels.empty())
        return Fail("a face out of its place");
    std::vector<int>& faces = normal ? mesh.NormalFaces : mesh.Channels.back().Faces;
    // Three floats make one vertex, so 12 floats allow the indices 0 to 3.
    const size_t vertices = (normal ? mesh.Normals.size() : mesh.Channels.back().Vertices.size()) / 3;
    // Both lists hold three corners per face, so equal lengths mean that each mesh face has its
    // counterpart already.
    if (faces.size() == mesh.Faces.size())
        return Fail("more faces than the mesh has");
    // Corners alone would accept a longer line.
    if (words_->size() != 4)
        return Fail("a face needs three corners");
    return Corners(faces, int(vertices));
}

// The normals and the last map channel have a face for every face of the mesh.
bool scene_reader::CornersComplete(const scene_text_mesh& mesh)
{
    // A mesh of two faces has 6 corners and so needs 6 normal corners if it has normals, and none
    // if it has not.
    if (mesh.NormalFaces.size() != (mesh.Normals.empty() ? 0 : mesh.Faces.size()))
        return Fail("normals without a face for every face");
    // Looking at the last channel is enough, because ChannelLine calls this before it opens the
    // next one.
    if (!mesh.Channels.empty() && mesh.Channels.back().Faces.size() != mesh.Faces.size())
        return Fail("a map channel without a face for every face");
    return true;
}

bool scene_reader::ChannelLine(scene_text_mesh& mesh)
{
    int channel = 0;
    if (!Numbers(1, 1, &channel))
        return false;
    if (channel < -2 || channel > 99)
        return Fail("a map channel out of range");
    // Opening a channel closes what came before it, be it the normals or the previous channel.
    if (!CornersComplete(mesh))
        return false;
    for (const scene_text_map_channel& other : mesh.Channels)
        if (other.Channel == channel)
            return Fail("a map channel given twice");
    mesh.Channels.emplace_back();
    mesh.Channels.back().Channel = channel;
    return true;
}

// The order inside a mesh is "v", "f", then optionally "n" and "nf", then for each channel
// "channel", "t" and "tf". The methods called here hold to it by looking at which lists are still
// empty.
bool scene_reader::MeshLine(const std::string& keyword)
{
    scene_text_mesh& mesh = scene_.Meshes.back();
    if (keyword == "v")
    {
        float point[3];
        // Corners are checked against the positions read so far, so the positions have to be
        // complete before the first face.
        if (!mesh.Faces.empty())
            return Fail("a position after the faces");
        if (!Numbers(1, 3, point))
            return false;
        mesh.Positions.insert(mesh.Positions.end(), point, point + 3);
        return true;
    }
    if (keyword == "f")
        return FaceLine(mesh);
    if (keyword == "n" || keyword == "t")
        return CornerVertexLine(mesh, keyword == "n");
    if (keyword == "nf" || keyword == "tf")
        return CornerFaceLine(mesh, keyword == "nf");
    if (keyword == "channel")
        return ChannelLine(mesh);
    return Fail("unknown record of a mesh");
}

bool scene_reader::NodeLine(const std::string& keyword)
{
    scene_text_node& node = scene_.Nodes.back();
    scene_text_key key;
    // Fourteen words: "key 0 1 0 0 0 1 0 0 0 1 5 0 0" leaves the axes as they are and moves the
    // node by 5 in x at frame 0.
    if (keyword != "key" || words_->size() != 14 || !ParseNumber((*words_)[1], key.Frame))
        return Fail("a node holds only keys: a frame and twelve numbers");
    // Frames must rise strictly, so two keys cannot share a frame. Negative frames are accepted.
    if (!node.Keys.empty() && node.Keys.back().Frame >= key.Frame)
        return Fail("keys out of frame order");
    if (!Numbers(2, 12, key.Matrix))
        return false;
    node.Keys.push_back(key);
    return true;
}

int scene_reader::MeshVertexCount(int node) const
{
    const int mesh = scene_.Nodes[size_t(node)].Mesh;
    // -1 for a node without a mesh, which OpenModifier can tell from a mesh that has 0 vertices.
    return mesh < 0 ? -1 : scene_.Meshes[size_t(mesh)].VertexCount();
}

bool scene_reader::SkinLine(const std::string& keyword)
{
    scene_text_skin& skin = scene_.Skins.back();
    const std::vector<std::string>& w = *words_;
    if (keyword == "bone" && w.size() == 2)
    {
        int bone = 0;
        if (!Index(w[1], scene_.Nodes.size(), bone, false))
            return false;
        skin.Bones.push_back(bone);
        return true;
    }
    // The keyword and the vertex are followed by pairs of bone and weight, so the count is even:
    // "w 7 0 0.75 1 0.25" has six words and gives vertex 7 two influences.
    if (keyword == "w" && w.size() >= 4 && w.size() % 2 == 0)
    {
        int vertex = 0;
        if (!Index(w[1], skin.Vertices.size(), vertex, false))
            return false;
        std::vector<scene_text_influence>& influences = skin.Vertices[size_t(vertex)];
        // All influences of a vertex have to be on one line.
        if (!influences.empty())
            return Fail("a vertex weighted twice");
        for (size_t i = 2; i < w.size(); i += 2)
        {
            scene_text_influence influence;
            // Counts within the skin's own bones read so far, not within the nodes, so a bone's
            // line must come before the weights that use it.
            if (!Index(w[i], skin.Bones.size(), influence.Bone, false))
                return false;
            if (!ParseNumber(w[i + 1], influence.Weight))
                return Fail("not a weight");
            // Weights are kept as they are given; nothing here makes them add up to 1.
            influences.push_back(influence);
        }
        return true;
    }
    return Fail("unknown record of a skin");
}

bool scene_reader::MorphLine(const std::string& keyword)
{
    scene_text_morph& morph = scene_.Morphs.back();
    const std::vector<std::string>& w = *words_;
    if (keyword == "channel" && w.size() == 2)
    {
        // A new channel ends the one before it, whose target must be complete by then; the last
        // channel is checked at "end".
        if (!morph.Channels.empty() && !CloseMorph(morph))
            return false;
        morph.Channels.emplace_back();
        morph.Channels.back().Name = w[1];
        return true;
    }
    if (morph.Channels.empty())
        return Fail("a morph record before its first channel");
    scene_text_morph_channel& channel = morph.Channels.back();
    if (keyword == "weight")
    {
        std::pair<int, float> key;
        if (w.size() != 3 || !ParseNumber(w[1], key.first) || !ParseNumber(w[2], key.second))
            return Fail("a weight needs a frame and a percentage");
        // Strictly rising, like a node's keys, so each frame has one weight at most.
        if (!channel.Weights.empty() && channel.Weights.back().first >= key.first)
            return Fail("weights out of frame order");
        channel.Weights.push_back(key);
        return true;
    }
    if (keyword == "p")
    {
        float point[3];
        // Stops at the first point too many: on a mesh of 8 vertices the ninth "p" is refused. Too
        // few points show up in CloseMorph.
        if (channel.Target.size() / 3 >= size_t(MeshVertexCount(morph.Node)))
            return Fail("more target points than the mesh has vertices");
        if (!Numbers(1, 3, point))
            return false;
        channel.Target.insert(channel.Target.end(), point, point + 3);
        return true;
    }
    return Fail("unknown record of a morph");
}

bool scene_reader::CloseMorph(const scene_text_morph& morph)
{
    // A morph without channels passes, since there is no target to check.
    if (!morph.Channels.empty() &&
        morph.Channels.back().Target.size() / 3 != size_t(MeshVertexCount(morph.Node)))
        return Fail("a morph target without a point for every vertex");
    return true;
}

bool scene_reader::End()
{
    bool closed = true;
    // Meshes and morphs have lists that must be complete before they close. Materials, nodes and
    // skins were checked line by line and need nothing more.
    if (block_ == block::mesh)
        closed = CornersComplete(scene_.Meshes.back());
    else if (block_ == block::morph)
        closed = CloseMorph(scene_.Morphs.back());
    else if (block_ == block::none)
        return Fail("an end of nothing");
    block_ = block::none;
    return closed;
}

bool scene_reader::Finish()
{
    // Reached with signed_ unset when the text is empty or holds nothing but blank and comment
    // lines.
    if (!signed_)
        return Fail("not a stand-in scene file");
    // The last block needs its "end" too, because that is where its completeness is checked.
    if (block_ != block::none)
        return Fail("the file ends inside a record");
    return true;
}

// Writing --------------------------------------------------------------------------------

void PutName(std::string& out, const std::string& name)
{
    // Quoted in all cases, so that names with blanks and empty names come back as exactly one
    // word. The leading blank parts it from the keyword.
    out += " \"";
    for (char c : name)
    {
        // The counterpart of the escapes in SplitLine: a quote or backslash in the name gets a
        // backslash in front.
        if (c == '"' || c == '\\')
            out += '\\';
        // A name keeps to its line.
        out += c == '\n' || c == '\r' ? ' ' : c;
    }
    out += '"';
}

template <class T>
void Put(std::string& out, T value)
{
    char text[32];
    // to_chars writes the shortest digits that read back as the same value, so floats survive a
    // round trip unchanged. 32 characters are enough for the number types written here.
    auto result = std::to_chars(text, text + sizeof(text), value);
    out += ' ';
    out.append(text, result.ptr);
}

// One whole line: the keyword, which may bring its own indent, `count` values of one type, and the
// newline. Lines of mixed types either use Put directly or take the newline off again.
template <class T>
void PutLine(std::string& out, const char* keyword, const T* values, size_t count)
{
    out += keyword;
    for (size_t i = 0; i < count; ++i)
        Put(out, values[i]);
    out += '\n';
}

void WriteMaterial(std::string& out, const scene_text_material& material)
{
    out += material.Multi ? "material multi" : "material standard";
    PutName(out, material.Name);
    out += '\n';
    if (material.Multi)
    {
        // Empty slots are written as -1 too, so the list comes back with the same length.
        for (size_t slot = 0; slot < material.SubMaterials.size(); ++slot)
        {
            const int values[2] = {int(slot), material.SubMaterials[slot]};
            PutLine(out, "  sub", values, 2);
        }
        out += "end\n";
        return;
    }
    PutLine(out, "  diffuse", material.Diffuse, 3);
    PutLine(out, "  ambient", material.Ambient, 3);
    PutLine(out, "  specular", material.Specular, 3);
    PutLine(out, "  shininess", &material.Shininess, 1);
    PutLine(out, "  strength", &material.ShininessStrength, 1);
    PutLine(out, "  opacity", &material.Opacity, 1);
    // Copied to an int because the reader expects a number, and to_chars does not take a bool.
    const int twoSided = material.TwoSided;
    PutLine(out, "  two-sided", &twoSided, 1);
    for (const scene_text_material::map_slot& map : material.Maps)
    {
        out += "  map";
        Put(out, map.Slot);
        Put(out, map.Channel);
        PutName(out, map.File);
        out += '\n';
    }
    out += "end\n";
}

void WriteTriples(std::string& out, const char* keyword, const std::vector<float>& values)
{
    // Adding 2 to i, rather than taking 2 from the size, keeps an empty list from wrapping around.
    for (size_t i = 0; i + 2 < values.size(); i += 3)
        PutLine(out, keyword, &values[i], 3);
}

void WriteMesh(std::string& out, const scene_text_mesh& mesh)
{
    out += "mesh\n";
    // The order of the parts follows what MeshLine accepts: positions, faces, normals, faces of
    // the normals, then the channels one by one.
    WriteTriples(out, "v", mesh.Positions);
    for (int f = 0; f < mesh.FaceCount(); ++f)
    {
        PutLine(out, "f", &mesh.Faces[size_t(f) * 3], 3);
        // Takes off the newline from PutLine, so that the smoothing groups and the material id
        // join the same line: "f 0 1 2" becomes "f 0 1 2 1 0".
        out.pop_back();
        Put(out, mesh.SmoothingGroups[size_t(f)]);
        Put(out, mesh.MaterialIds[size_t(f)]);
        out += '\n';
    }
    WriteTriples(out, "n", mesh.Normals);
    for (size_t i = 0; i + 2 < mesh.NormalFaces.size(); i += 3)
        PutLine(out, "nf", &mesh.NormalFaces[i], 3);
    for (const scene_text_map_channel& channel : mesh.Channels)
    {
        PutLine(out, "channel", &channel.Channel, 1);
        WriteTriples(out, "t", channel.Vertices);
        for (size_t i = 0; i + 2 < channel.Faces.size(); i += 3)
            PutLine(out, "tf", &channel.Faces[i], 3);
    }
    out += "end\n";
}

void WriteNode(std::string& out, const scene_text_node& node)
{
    out += "node";
    PutName(out, node.Name);
    Put(out, node.Parent);
    Put(out, node.Mesh);
    Put(out, node.Material);
    out += '\n';
    for (const scene_text_key& key : node.Keys)
    {
        out += "  key";
        Put(out, key.Frame);
        // The empty keyword continues the line begun above, and PutLine ends it.
        PutLine(out, "", key.Matrix, 12);
    }
    out += "end\n";
}

void WriteSkin(std::string& out, const scene_text_skin& skin)
{
    PutLine(out, "skin", &skin.Node, 1);
    // The bones come before the weights, because the reader checks each influence against the
    // bones it has seen.
    for (int bone : skin.Bones)
        PutLine(out, "  bone", &bone, 1);
    for (size_t v = 0; v < skin.Vertices.size(); ++v)
    {
        // A "w" line needs at least one pair, so an unweighted vertex is left out; on reading, its
        // list is there already and stays empty.
        if (skin.Vertices[v].empty())
            continue;
        out += "  w";
        Put(out, v);
        for (const scene_text_influence& influence : skin.Vertices[v])
        {
            Put(out, influence.Bone);
            Put(out, influence.Weight);
        }
        out += '\n';
    }
    out += "end\n";
}

void WriteMorph(std::string& out, const scene_text_morph& morph)
{
    PutLine(out, "morph", &morph.Node, 1);
    for (const scene_text_morph_channel& channel : morph.Channels)
    {
        out += "  channel";
        PutName(out, channel.Name);
        out += '\n';
        for (const std::pair<int, float>& key : channel.Weights)
        {
            out += "  weight";
            Put(out, key.first);
            Put(out, key.second);
            out += '\n';
        }
        WriteTriples(out, "  p", channel.Target);
    }
    out += "end\n";
}

} // namespace

// Fills `scene` afresh from the text. On a fault it returns false with the line number and reason
// in `error`, and the scene then holds only part of the file.
bool ReadSceneText(const char* text, size_t size, scene_text& scene, std::string& error)
{
    scene = scene_text();
    scene_reader reader(scene);
    const char* end = text + size;
    int number = 1;
    for (const char* at = text; at < end; ++number)
    {
        // The search is bounded by the size, so the text needs no terminator, and the last line
        // needs no newline.
        const char* stop = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (!stop)
            stop = end;
        if (!reader.Line(number, SplitLine(at, stop)))
        {
            error = reader.Error();
            return false;
        }
        at = stop + 1;
    }
    // Finds what no single line can show: a missing header or a block left open.
    if (!reader.Finish())
    {
        error = reader.Error();
        return false;
    }
    return true;
}

// Writes the scene as it stands, without checking it. To be readable again, it must already meet
// the reader's rules, such as parents placed before their children and keys in rising order.
std::string WriteSceneText(const scene_text& scene)
{
    std::string out = std::string(kSignature) + " " + std::to_string(kVersion) + "\n";
    out += "source";
    PutName(out, scene.Source);
    out += '\n';
    const int range[2] = {scene.StartFrame, scene.EndFrame};
    PutLine(out, "range", range, 2);
    PutLine(out, "frame-rate", &scene.FrameRate, 1);
    PutLine(out, "ticks-per-frame", &scene.TicksPerFrame, 1);
    PutLine(out, "units", &scene.UnitCount, 1);
    // Makes room for the unit on the line of its count, as in "units 1 inches". The unit's names
    // are single words and need no quotes.
    out.pop_back();
    out += " " + scene.Unit + "\n";
    for (const scene_text_material& material : scene.Materials)
        WriteMaterial(out, material);
    // Nodes refer to materials and meshes, and modifiers refer to nodes, so the lists are written
    // in that order.
    for (const scene_text_mesh& mesh : scene.Meshes)
        WriteMesh(out, mesh);
    for (const scene_text_node& node : scene.Nodes)
        WriteNode(out, node);
    for (const scene_text_skin& skin : scene.Skins)
        WriteSkin(out, skin);
    for (const scene_text_morph& morph : scene.Morphs)
        WriteMorph(out, morph);
    return out;
}

} // namespace standin
