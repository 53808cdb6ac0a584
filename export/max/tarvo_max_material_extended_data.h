#pragma once
// The extended data of a material or texture map: its parameters and custom attributes
// (a composite material's layer tables by readable names), its class name, the parameters
// of the material a scripted material extends, a plain material's colours and scalars, and
// a map's UV placement, blur and noise.

#include "standin/max.h"

struct MemoryArena;
struct VariantBuilder;

// Gives the composite material's layer tables their names; never attached to a block, so
// only its names are asked for.
class CompositeMatPBAccessor : public PBAccessor
{
public:
    void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t,
             Interval& valid) override;
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
    MSTR GetLocalName(ReferenceMaker* owner, ParamID id, int tabIndex) override;
};

// The tables of a composite's block: numbers as Real32 or Int32 arrays, nothing else.
void AddCompositeMaterialMembers(MemoryArena* arena, VariantBuilder* builder, IParamBlock2* block,
                                 Mtl* owner);
void AddDelegateCompositeMembers(MemoryArena* arena, VariantBuilder* builder, Mtl* delegate);
