#include "standin/max_skin.h"

SkinModifier::~SkinModifier()
{
  for (int v = 0; v < vertices_.Count(); ++v) delete vertices_[v];
}

void* SkinModifier::GetInterface(ULONG id)
{
  if (id == I_SKIN && offers_interface_) return static_cast<ISkin*>(this);
  return nullptr;
}

void SkinModifier::AddBone(INode* bone) { bones_.Append(1, &bone); }

void SkinModifier::SetVertexInfluences(int vertex, int count, const SkinInfluence* influences)
{
  if (vertex < 0) return;
  while (vertices_.Count() <= vertex) {
    Tab<SkinInfluence>* none = new Tab<SkinInfluence>;
    vertices_.Append(1, &none);
  }
  vertices_[vertex]->SetCount(0);
  vertices_[vertex]->Append(count, influences);
}

int SkinModifier::GetNumAssignedBones(int vertex)
{
  return vertex >= 0 && vertex < vertices_.Count() ? vertices_[vertex]->Count() : 0;
}

int SkinModifier::GetAssignedBone(int vertex, int k) { return (*vertices_[vertex])[k].bone; }

float SkinModifier::GetBoneWeight(int vertex, int k) { return (*vertices_[vertex])[k].weight; }
