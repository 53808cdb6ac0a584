#include "export/max/tarvo_max_modifiers.h"

Modifier* FindNodeModifier(INode* node, Class_ID classId)
{
    Object* object = node ? node->GetObjectRef() : nullptr;
    while (object && object->SuperClassID() == SUPER_CLASS_DERIVED_OBJECT)
    {
        IDerivedObject* derived = static_cast<IDerivedObject*>(object);
        for (int i = 0; i < derived->NumModifiers(); ++i)
        {
            Modifier* modifier = derived->GetModifier(i);
            if (modifier && modifier->ClassID() == classId)
                return modifier;
        }
        object = derived->GetObjRef();
    }
    return nullptr;
}

std::vector<INode*> SkinBoneNodes(INode* node)
{
    std::vector<INode*> bones;
    Modifier* skin = FindNodeModifier(node, CLASS_SKIN);
    ISkin* list = skin ? static_cast<ISkin*>(skin->GetInterface(I_SKIN)) : nullptr;
    if (!list)
        return bones;
    for (int i = 0; i < list->GetNumBones(); ++i)
        bones.push_back(list->GetBone(i));
    return bones;
}
