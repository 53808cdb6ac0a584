// The samplers of animated values outside parameter blocks, and the parameter queries of the
// tool interface: the records the walk installs, their names, counts and keyed values, the
// zeros of objects of the wrong kind, and the UV generator's mapping worked by hand.
#include "max_scene_fixture.h"

#include "export/max/tarvo_max_parameter_samplers.h"

#include <cmath>

namespace {

using values = std::vector<float>;
using names = std::vector<std::string>;

constexpr TimeValue kFrame = 160;

// The records of one host object, in the order the walk installed them.
std::vector<parameter_record*> RecordsOf(tool_node_graph* graph, const void* host)
{
    std::vector<parameter_record*> records;
    for (parameter_record* p = graph->Parameters; p; p = p->GraphLink)
        if (p->Sampler && (p->HostObject == host || p->HostMaterial == host))
            records.insert(records.begin(), p);
    return records;
}

struct SamplerTest : MaxSceneTest
{
    values Sample(parameter_record* record, TimeValue t)
    {
        Tool->CurrentTime = t;
        values out(record->ComponentCount, -99.0f);
        ToolSampleParameter(out.data(), Tool, record);
        return out;
    }
    names Names(const std::vector<parameter_record*>& records)
    {
        names out;
        for (parameter_record* record : records)
            out.push_back(ToolGetParameterName(Tool, record, Strings));
        return out;
    }
    // Every record's value at t, one after the other.
    values SampleAll(const std::vector<parameter_record*>& records, TimeValue t)
    {
        values out;
        for (parameter_record* record : records)
        {
            values one = Sample(record, t);
            out.insert(out.end(), one.begin(), one.end());
        }
        return out;
    }
};

void ExpectNear(const values& actual, const values& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "value " << i;
}

StdUVGen* GeneratorOfNewMap(StdMat* material, int slot)
{
    BitmapTex* map = NewDefaultBitmapTex();
    material->SetSubTexmap(slot, map);
    return map->UseStdUVGen();
}

} // namespace

TEST_F(SamplerTest, CamerasAndLightsGiveTheirValuesInTableOrder)
{
    GenCamera* camera = standin::NewCameraObject();
    camera->fov.SetKey(0, 0.5f);
    camera->fov.SetKey(10 * kFrame, 1.0f);
    camera->nearClip = 2;
    camera->farClip.SetKey(10 * kFrame, 500);
    camera->nearRange = 3;
    INode* eye = standin::AddNode(_M("Eye"), camera);
    GenLight* light = standin::NewLightObject();
    light->hotspot.SetKey(0, 30);
    light->hotspot.SetKey(10 * kFrame, 40);
    light->color.SetKey(10 * kFrame, Point3(1, 0.5f, 0.25f));
    light->mapSize.SetKey(0, 256);
    light->mapSize.SetKey(10 * kFrame, 511);
    light->state.nearAttenStart = 1;
    light->state.nearAttenEnd = 2;
    light->attenuationKeys.farStart.SetKey(0, 10);
    light->attenuationKeys.farStart.SetKey(10 * kFrame, 20);
    light->state.attenEnd = 30;
    INode* lamp = standin::AddNode(_M("Lamp"), light);
    Walk();

    const std::vector<parameter_record*> cameraRecords = RecordsOf(Graph, eye);
    EXPECT_EQ(Names(cameraRecords),
              (names{"FOV", "Target Distance", "Near Clip Distance", "Far Clip Distance",
                     "Near Environment Range", "Far Environment Range"}));
    // One key holds at every time.
    ExpectNear(SampleAll(cameraRecords, 5 * kFrame), {0.75f, 160, 2, 500, 3, 1000});
    ExpectNear(SampleAll(cameraRecords, 20 * kFrame), {1, 160, 2, 500, 3, 1000});

    const std::vector<parameter_record*> lightRecords = RecordsOf(Graph, lamp);
    EXPECT_EQ(Names(lightRecords),
              (names{"Hotspot", "Falloff", "Near Attenuation Start", "Near Attenuation End",
                     "Far Attenuation Start", "Far Attenuation End", "Target Distance", "Color", "Intensity",
                     "Aspect", "Map Bias", "Map Size", "Ray Bias"}));
    std::vector<uint32_t> counts;
    for (parameter_record* record : lightRecords)
        counts.push_back(record->ComponentCount);
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 1, 3, 1, 1, 1, 1, 1}));
    // The map size is an integer on the host: a whole number here.
    ExpectNear(SampleAll(lightRecords, 5 * kFrame),
               {35, 45, 1, 2, 15, 30, 240, 1, 0.5f, 0.25f, 1, 1, 1, 384, 0.2f});
    // A light that answers no state gives zeros for its attenuation.
    light->answersState = false;
    ExpectNear(SampleAll(lightRecords, 0), {30, 45, 0, 0, 0, 0, 240, 1, 0.5f, 0.25f, 1, 1, 1, 256, 0.2f});
    for (parameter_record* record : lightRecords)
        EXPECT_FALSE(ToolIsParameterAlwaysKept(Tool, record));

    // A node that later holds another object samples zeros, with its names and counts kept.
    eye->SetObjectRef(standin::NewDummyObject());
    lamp->SetObjectRef(standin::NewCameraObject());
    ExpectNear(SampleAll(cameraRecords, 5 * kFrame), values(6, 0.0f));
    ExpectNear(SampleAll(lightRecords, 5 * kFrame), values(15, 0.0f));
    EXPECT_EQ(Names(cameraRecords)[0], "FOV");
}

TEST_F(SamplerTest, VisibilityIsNamedForItsNodeAndAlwaysKept)
{
    INode* lamp = AddBox(_M("Lamp"));
    KeyedFloatControl* visibility = NewKeyedFloatControl();
    visibility->SetKey(0, 1);
    visibility->SetKey(4 * kFrame, 0);
    lamp->SetVisController(visibility);
    const std::string longName(510, 'n');
    const std::basic_string<MCHAR> hostName(longName.begin(), longName.end());
    INode* longNamed = AddBox(hostName.c_str());
    longNamed->SetVisController(NewKeyedFloatControl());
    INode* plain = AddBox(_M("Plain"));
    Walk();

    const std::vector<parameter_record*> lampRecords = RecordsOf(Graph, lamp);
    ASSERT_EQ(lampRecords.size(), 1u);
    EXPECT_EQ(Names(lampRecords), (names{"Lamp_visibility"}));
    EXPECT_TRUE(ToolIsParameterAlwaysKept(Tool, lampRecords[0]));
    ExpectNear(Sample(lampRecords[0], 1 * kFrame), {0.75f});
    ExpectNear(Sample(lampRecords[0], 9 * kFrame), {0});
    const std::string cut = Names(RecordsOf(Graph, longNamed))[0];
    EXPECT_EQ(cut, longName + "_");
    EXPECT_TRUE(RecordsOf(Graph, plain).empty()); // no visibility controller, no record

    // Without a node the record stays visible.
    parameter_record orphan = *lampRecords[0];
    orphan.HostObject = nullptr;
    ExpectNear(Sample(&orphan, 0), {1});
    char name[512];
    SampleVisibility(Tool, &orphan, nullptr, nullptr, name);
    EXPECT_STREQ(name, "_visibility");
}

TEST_F(SamplerTest, StandardMaterialsGiveTheirColoursAndOthersZeros)
{
    StdMat* skin = NewDefaultStdMat();
    skin->diffuse.SetKey(0, Color(0.8f, 0.6f, 0.5f));
    skin->diffuse.SetKey(20 * kFrame, Color(0.4f, 0.2f, 0.1f));
    skin->ambient = Color(0.1f, 0.1f, 0.1f);
    skin->shininess.SetKey(20 * kFrame, 0.5f);
    skin->shinStr = 0.25f;
    skin->selfIllum = 0.125f;
    skin->opacFalloff.SetKey(0, 2);
    AddBox(_M("Head"))->SetMtl(skin);
    Walk();

    const std::vector<parameter_record*> records = RecordsOf(Graph, static_cast<Animatable*>(skin));
    EXPECT_EQ(Names(records), (names{"AmbientColor", "DiffuseColor", "SpecularColor", "Shininess", "ShinStr",
                                     "SelfIllum", "OpacFalloff"}));
    ExpectNear(SampleAll(records, 10 * kFrame),
               {0.1f, 0.1f, 0.1f, 0.6f, 0.4f, 0.3f, 0.9f, 0.9f, 0.9f, 0.5f, 0.25f, 0.125f, 2});
    EXPECT_EQ(records[1]->OwnerMaterial->HostMaterial, static_cast<void*>(static_cast<Animatable*>(skin)));

    // The same records over a material that is not the standard one sample zeros.
    MultiMtl* multi = NewDefaultMultiMtl();
    for (parameter_record* record : records)
        record->HostMaterial = static_cast<Animatable*>(multi);
    ExpectNear(SampleAll(records, 10 * kFrame), values(13, 0.0f));
    multi->MaybeAutoDelete();
}

TEST_F(SamplerTest, MapsGiveTheirGeneratorsMappingAndNoise)
{
    StdMat* material = NewDefaultStdMat();
    StdUVGen* uv = GeneratorOfNewMap(material, 1);
    uv->uOffset = 0.25f;
    uv->uTiling = 2;
    uv->noiseLevel.SetKey(0, 2);
    uv->noiseLevel.SetKey(10 * kFrame, 5);
    uv->blur = 0.5f;
    uv->noisePhase.SetKey(10 * kFrame, 3);
    const MCHAR* files[] = {_M("c:\\maps\\a.tga")};
    Texmap* plain = standin::NewBitmapListTexmap(1, files); // no generator of its own
    material->SetSubTexmap(2, plain);
    AddBox(_M("Wall"))->SetMtl(material);
    Walk();

    Texmap* map = material->GetSubTexmap(1);
    const std::vector<parameter_record*> records = RecordsOf(Graph, static_cast<Animatable*>(map));
    EXPECT_EQ(Names(records), (names{"UVWTransform", "UVWOffset", "Blur", "BlurOffset", "NoiseAmount",
                                     "NoiseSize", "NoiseLevel", "NoisePhase"}));
    EXPECT_EQ(records[0]->ComponentCount, 9u);
    EXPECT_EQ(records[1]->ComponentCount, 3u);
    // An offset of a quarter tiled twice, about the centre of the square.
    ExpectNear(Sample(records[0], 0), {2, 0, 0, 0, 1, 0, 0, 0, 1});
    ExpectNear(Sample(records[1], 0), {-1, 0, 0});
    uv->realWorldScale = 1;
    ExpectNear(Sample(records[1], 0), {-0.5f, 0, 0});
    // The noise level is an integer on the host.
    ExpectNear(
        SampleAll({records[2], records[3], records[4], records[5], records[6], records[7]}, 4 * kFrame),
        {0.5f, 0, 1, 1, 3, 3});

    const std::vector<parameter_record*> plainRecords = RecordsOf(Graph, static_cast<Animatable*>(plain));
    ASSERT_EQ(plainRecords.size(), 8u);
    ExpectNear(Sample(plainRecords[0], 0), values(9, 0.0f));
    ExpectNear(Sample(plainRecords[2], 0), {0});
}

// A quarter turn of W, worked by hand for each mapping axis of a texture slot. The centre is
// taken off, the point turned (R's rows: the W turn's rows permuted by the axis), and the
// centre put back; rows of the result are where the unit axes go, less where the origin goes.
TEST_F(SamplerTest, AQuarterTurnOfWMapsTheAxesOfEachMappingAxis)
{
    struct
    {
        int Axis;
        Point3 Rows[4];
    } cases[] = {
        // R = rows (0 1 0), (-1 0 0), (0 0 1): x goes to y, y to -x.
        {0, {Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(1, 0, 0)}},
        // Rows permuted to (old 2, old 0, old 1).
        {1, {Point3(0, 0, 1), Point3(0, 1, 0), Point3(-1, 0, 0), Point3(1, 0, 0)}},
        // Rows permuted to (old 1, old 2, old 0).
        {2, {Point3(-1, 0, 0), Point3(0, 0, 1), Point3(0, 1, 0), Point3(1, 0, 0)}},
    };
    StdMat* material = NewDefaultStdMat();
    StdUVGen* uv = GeneratorOfNewMap(material, 1);
    uv->wAngle = 1.5707963f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Axis);
        uv->axis = c.Axis;
        const Matrix3 m = ComputeUVWTransform(uv, 0);
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(m.GetRow(row)[k], c.Rows[row][k], 1e-6f) << "row " << row;
    }
    // An environment slot turns only U and V by W, whatever the axis.
    uv->slotType = 1;
    uv->axis = 2;
    const Matrix3 environment = ComputeUVWTransform(uv, 0);
    const Point3 expected[4] = {Point3(0, -1, 0), Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, 1, 0)};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(environment.GetRow(row)[k], expected[row][k], 1e-6f) << "row " << row;
}

TEST_F(SamplerTest, BlockParametersSampleByTheirHostType)
{
    INode* box = AddBox(_M("Box"));
    standin::CustomAttribute* game = standin::AddCustomAttribute(box->GetObjectRef(), _M("Game"));
    standin::ParamBlock* block = standin::AddParamBlock(game);
    block->AddParam(0, PARAM_INT, _M("Lives"));
    block->SetInt(0, 3);
    block->AddParam(1, PARAM_FLOAT, _M("Speed"));
    block->SetFloatKey(1, 0, 1);
    block->SetFloatKey(1, 10 * kFrame, 3);
    block->AddParam(2, PARAM_RGBA, _M("Tint"));
    block->SetPoint3(2, Point3(0.5f, 0.25f, 1));
    block->AddParam(3, PARAM_POINT4, _M("Plane"));
    block->SetPoint4(3, Point4(1, 2, 3, 4));
    Walk();
    std::vector<parameter_record*> records;
    for (parameter_record* p = Graph->Parameters; p; p = p->GraphLink)
        if (p->HostParameterBlock == static_cast<IParamBlock2*>(block))
            records.insert(records.begin(), p);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(Names(records), (names{"Lives", "Speed", "Tint", "Plane"}));
    ExpectNear(SampleAll(records, 5 * kFrame), {3, 2, 0.5f, 0.25f, 1, 1, 2, 3, 4});
    EXPECT_FALSE(ToolIsParameterAlwaysKept(Tool, records[0]));
}
