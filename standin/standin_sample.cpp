#include "standin/standin_sample.h"

#include "standin/max_interface.h"

namespace standin {

void BuildSampleScene()
{
    ResetScene();
    SetSceneFilePath(_M("C:\\Scenes\\sample.max"));
    int frame = GetTicksPerFrame();

    INode* root = AddNode(_M("Pelvis"), NewDummyObject());
    SetLocalTransformKey(root, 0, TransMatrix(Point3(0.0f, 0.0f, 40.0f)));
    SetLocalTransformKey(root, 100 * frame, TransMatrix(Point3(0.0f, 20.0f, 40.0f)));

    INode* spine = AddNode(_M("Spine"), NewBoxObject(10.0f, 20.0f, 30.0f), root);
    SetLocalTransformKey(spine, 0, TransMatrix(Point3(0.0f, 0.0f, 5.0f)));

    INode* head = AddNode(_M("Head"), NewSphereObject(8.0f, 8), spine);
    SetLocalTransformKey(head, 0, TransMatrix(Point3(0.0f, 0.0f, 40.0f)));
    SetLocalTransformKey(head, 50 * frame,
                         MakeTransform(Point3(0.0f, 0.0f, 40.0f), Point3(0.0f, 0.0f, 0.5f), Point3(1, 1, 1)));

    const MCHAR* arms[2] = {_M("LeftArm"), _M("RightArm")};
    for (int side = 0; side < 2; ++side)
    {
        INode* arm = AddNode(arms[side], NewCapsuleObject(3.0f, 25.0f), spine);
        SetLocalTransformKey(arm, 0,
                             MakeTransform(Point3(side ? -15.0f : 15.0f, 0.0f, 25.0f),
                                           Point3(0.0f, side ? -1.5708f : 1.5708f, 0.0f), Point3(1, 1, 1)));
    }

    StdMat* skin = NewDefaultStdMat();
    skin->SetName(_M("SampleSkin"));
    skin->diffuse = Color(0.8f, 0.6f, 0.5f);
    head->SetMtl(skin);
    spine->SetMtl(skin);
    AddSceneMaterial(skin);
}

} // namespace standin
