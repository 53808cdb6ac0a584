#pragma once
// The exporter's script commands called through the plug-in, as a script calls them, on
// scenes built in code: their results, errors and listener text, the settings chunks stored
// on the scene's objects, the host's save requests and what the plug-in logged.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "max_scene_fixture.h"
#include "rt/io/tarvo_file_operations.h"
#include "standin/max.h"
#include "standin/standin_host.h"
#include "standin/standin_scene.h"

struct script_outcome
{
    ScriptError Error = ScriptError::none;
    std::string Message; // the error's text
    std::string Result; // the result as the listener prints it
    Value* Returned = nullptr;
    std::string Listener; // what the command printed
};

// Every exporter chunk of the scene's objects: (object, sub-identifier) to its bytes.
typedef std::map<std::pair<Animatable*, DWORD>, std::vector<uint8_t>> chunk_map;

inline void AddMaterialTree(MtlBase* object, std::vector<MtlBase*>& all)
{
    if (!object)
        return;
    all.push_back(object);
    if (object->SuperClassID() == SUPER_CLASS_MATERIAL)
    {
        Mtl* material = static_cast<Mtl*>(object);
        for (int i = 0; i < material->NumSubMtls(); ++i)
            AddMaterialTree(material->GetSubMtl(i), all);
    }
    for (int i = 0; i < object->NumSubTexmaps(); ++i)
        AddMaterialTree(object->GetSubTexmap(i), all);
}

// The scene library's materials and maps with their sub-materials and sub-maps.
inline std::vector<MtlBase*> SceneMaterials()
{
    std::vector<MtlBase*> all;
    MtlBaseLib* library = GetCOREInterface()->GetSceneMtls();
    for (int i = 0; i < library->Count(); ++i)
        AddMaterialTree((*library)[i], all);
    return all;
}

// A material or map of the scene's library, or below one, by name.
inline MtlBase* FindSceneObject(const char* name)
{
    std::vector<MtlBase*> all = SceneMaterials();
    for (MtlBase* object : all)
    {
        if (std::string(MSTR_to_8bit(object->GetName()).data()) == name)
            return object;
    }
    ADD_FAILURE() << "no material or map named " << name;
    return nullptr;
}

inline void AddNodeTree(INode* node, std::vector<Animatable*>& all)
{
    all.push_back(node);
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        AddNodeTree(node->GetChildNode(i), all);
}

// Every chunk of the scene's nodes, materials and maps, for every kind and the first bitmaps.
inline chunk_map Chunks()
{
    std::vector<Animatable*> objects;
    AddNodeTree(GetCOREInterface()->GetRootNode(), objects);
    for (MtlBase* object : SceneMaterials())
        objects.push_back(object);
    chunk_map chunks;
    for (Animatable* object : objects)
    {
        for (DWORD kind = 0; kind <= 11; ++kind)
        {
            for (DWORD index = 0; index <= 4; ++index)
            {
                const DWORD sub = (index << 16) ^ kind;
                AppDataChunk* chunk = object->GetAppDataChunk(Class_ID(0x528B00F8, 0x2EC43296), 0xA20, sub);
                if (!chunk)
                    continue;
                const uint8_t* bytes = static_cast<const uint8_t*>(chunk->data);
                chunks[{object, sub}] = std::vector<uint8_t>(bytes, bytes + chunk->length);
            }
        }
    }
    return chunks;
}

class ScriptCommandTest : public testing::Test
{
protected:
    void SetUp() override
    {
        standin::ResetScene();
        standin::ResetHostRecord();
        standin::ClearListener();
        ASSERT_EQ(standin::LoadPlugin(TARVO_DELIVERABLE, &plugin_), standin::LoadResult::loaded);
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::string(GetTempDirectoryPath()) + "tarvo_script_" +
                  std::to_string(GetCurrentProcessId()) + "_" + test->name();
        CreateDirectoryA(folder_.c_str(), nullptr);
        log_ = Path("commands.log");
        ASSERT_EQ(Call("TarvoStartLogging", {log_.c_str()}).Result, "true");
    }
    void TearDown() override
    {
        Call("TarvoStopLogging", {});
        standin::UnloadPlugin(plugin_);
        standin::ResetScene();
        RemoveFolder(folder_);
    }

    std::string Path(const char* name) const { return folder_ + "\\" + name; }

    // Arguments as tokens: "@" the keyword marker, "?" undefined, "true" and "false", ":x" the
    // name x, "$x" the node x, "%x" the scene material x, "&x" the texture map x of a scene
    // material, "=n" an integer or (with a point) a float; anything else a string.
    script_outcome Call(const char* command, std::initializer_list<const char*> tokens)
    {
        std::vector<Value*> args;
        for (const char* token : tokens)
            args.push_back(ValueOf(token));
        standin::ClearListener();
        PrimitiveOutcome outcome;
        script_outcome result;
        EXPECT_TRUE(standin::CallPrimitive(MSTR_from_8bit(command), args.data(), int(args.size()), outcome))
            << command;
        result.Error = outcome.error;
        result.Message = MSTR_to_8bit(outcome.message).data();
        result.Returned = outcome.result;
        if (outcome.result)
            result.Result = MSTR_to_8bit(outcome.result->describe()).data();
        result.Listener = standin::ListenerText().data();
        return result;
    }

    static Value* ValueOf(const char* token)
    {
        const std::string text(token);
        if (text == "@")
            return keyarg_marker;
        if (text == "?")
            return undefined_value;
        if (text == "true" || text == "false")
            return text == "true" ? true_value : false_value;
        const MSTR rest = MSTR_from_8bit(token + 1);
        switch (token[0])
        {
        case ':':
            return Name::intern(rest);
        case '$':
            return new NodeValue(GetCOREInterface()->GetINodeByName(rest));
        case '%':
            return new MtlValue(static_cast<Mtl*>(FindSceneObject(token + 1)));
        case '&':
            return new TexmapValue(static_cast<Texmap*>(FindSceneObject(token + 1)));
        case '=':
            if (text.find('.') != std::string::npos)
                return new Float(std::stof(text.substr(1)));
            return new Integer(std::stoi(text.substr(1)));
        default:
            return new String(MSTR_from_8bit(token));
        }
    }

    std::string LogText() const
    {
        std::ifstream file(log_, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void ExpectNoUnfreedBlocks() const
    {
        const std::string log = LogText();
        EXPECT_EQ(log.find("Unfreed block"), std::string::npos) << log;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static void RemoveFolder(const std::string& folder)
    {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE)
        {
            do
            {
                const std::string name = found.cFileName;
                if (name == "." || name == "..")
                    continue;
                const std::string path = folder + "\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveFolder(path);
                else
                    DeleteFileA(path.c_str());
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(folder.c_str());
    }

    standin::Plugin* plugin_ = nullptr;
    std::string folder_;
    std::string log_;
};

// The scene's settings as the exporter reads them, walked by this program's own copy of the
// exporter: what the commands stored, seen without the commands.
class scene_view
{
public:
    explicit scene_view(uint8_t selectedOnly = 0)
        : tool_(ToolCreateObject(selectedOnly, nullptr, 0)),
          parser_(tool_ ? CreateSceneParser(tool_) : nullptr)
    {
        EXPECT_NE(parser_, nullptr);
    }
    ~scene_view()
    {
        FreeSceneParser(parser_);
        ToolFreeObject(tool_);
    }
    scene_view(const scene_view&) = delete;
    scene_view& operator=(const scene_view&) = delete;

    scene_parser* Parser() const { return parser_; }
    settings_item* Root() const { return parser_->RootSettings; }
    settings_item* Category(const char* name) const
    {
        for (settings_item* item = Root()->FirstChild; item; item = item->NextSibling)
        {
            if (std::string(item->Name) == name)
                return item;
        }
        return nullptr;
    }
    node_record* Node(const char* name) const
    {
        for (node_iterator it = FirstNodeRecord(parser_->Graph); it.Current; NextNodeRecord(&it))
        {
            if (MSTR_to_8bit(static_cast<INode*>(it.Current->HostNode)->GetName()) == CStr(name))
                return it.Current;
        }
        ADD_FAILURE() << "no node record " << name;
        return nullptr;
    }
    void Store() const { StoreSceneParserSettings(parser_); }

private:
    max_tool_interface* tool_;
    scene_parser* parser_;
};

// A skeleton "Spine" with "Arm" and the mesh "Crate" wearing "Wood" with the map "Grain"; a
// skeleton "Tail" of its own; "Face", a mesh of its own model with a morph modifier, wearing
// "Skin".
inline void BuildScriptScene()
{
    INode* spine = AddDummy(_M("Spine"));
    AddDummy(_M("Arm"), spine);
    INode* crate = AddBox(_M("Crate"), spine);
    BitmapTex* grain = NewDefaultBitmapTex();
    grain->SetName(_M("Grain"));
    grain->SetMapName(_M("c:\\maps\\wood.tga"));
    StdMat* wood = NewDefaultStdMat();
    wood->SetName(_M("Wood"));
    wood->SetSubTexmap(1, grain);
    crate->SetMtl(wood);
    standin::AddSceneMaterial(wood);
    AddDummy(_M("Tail"));
    INode* face = AddBox(_M("Face"));
    standin::AddModifier(face, standin::NewMorphModifier());
    StdMat* skin = NewDefaultStdMat();
    skin->SetName(_M("Skin"));
    face->SetMtl(skin);
    standin::AddSceneMaterial(skin);
}
