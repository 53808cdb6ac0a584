/*
 * Follows a node's object reference down through its derived objects to the base object, comparing
 * class ids on the way. The modifier and context lookups share one slot search, so both settle on
 * the same modifier.
 */
#include "export/max/tarvo_max_modifiers.h"

namespace {

IDerivedObject* AsDerived(Object* object)
{
    return object && object->SuperClassID() == SUPER_CLASS_DERIVED_OBJECT
               ? static_cast<IDerivedObject*>(object)
               : nullptr;
}

} // namespace

bool BaseObjectHasClassId(INode* node, Class_ID classId)
{
    Object* object = node ? node->GetObjectRef() : nullptr;
    while (IDerivedObject* derived = AsDerived(object))
        object = derived->GetObjRef();
    return object && object->ClassID() == classId;
}

IDerivedObject* FindModifierSlot(INode* node, Class_ID classId, int* index)
{
    Object* object = node ? node->GetObjectRef() : nullptr;
    while (IDerivedObject* derived = AsDerived(object))
    {
        // Index 0 is the top of the stack within a derived object, so the uppermost match is met
        // first.
        for (int i = 0; i < derived->NumModifiers(); ++i)
        {
            Modifier* modifier = derived->GetModifier(i);
            if (modifier && modifier->ClassID() == classId)
            {
                *index = i;
                return derived;
            }
        }
        object = derived->GetObjRef();
    }
    // The index is left unwritten here, so it has meaning only beside a returned object.
    return nullptr;
}

Modifier* FindModifier(INode* node, Class_ID classId)
{
    int index = 0;
    IDerivedObject* derived = FindModifierSlot(node, classId, &index);
    return derived ? derived->GetModifier(index) : nullptr;
}

ModContext* FindModifierContext(INode* node, Class_ID classId)
{
    int index = 0;
    IDerivedObject* derived = FindModifierSlot(node, classId, &index);
    return derived ? derived->GetModContext(index) : nullptr;
}
