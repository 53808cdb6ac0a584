// The Skin modifier and its published skin interface: a bone list and, per vertex, the
// bones it follows with their weights.
#pragma once

#include "standin/max_objects.h"
#include "standin/max_tab.h"

class INode;

class ISkinContextData {
 public:
  virtual ~ISkinContextData() = default;
  virtual int GetNumPoints() = 0;
  virtual int GetNumAssignedBones(int vertex) = 0;
  virtual int GetAssignedBone(int vertex, int k) = 0;
  virtual float GetBoneWeight(int vertex, int k) = 0;
};

class ISkin {
 public:
  virtual ~ISkin() = default;
  virtual int GetNumBones() = 0;
  virtual INode* GetBone(int i) = 0;
  virtual ISkinContextData* GetContextInterface(INode* node) = 0;
};

struct SkinInfluence {
  int bone = 0;
  float weight = 0;
};

// Bones are nodes of the scene; the modifier does not hold them.
class STANDIN_API SkinModifier : public Modifier, private ISkin, private ISkinContextData {
 public:
  ~SkinModifier() override;
  Class_ID ClassID() override { return CLASS_SKIN; }
  void GetClassName(MSTR& name) override { name = _M("Skin"); }
  using Modifier::GetInterface;
  void* GetInterface(ULONG id) override;

  void AddBone(INode* bone);
  // The vertex's assignments; a bone index may be anything, as the skin's own data can be.
  void SetVertexInfluences(int vertex, int count, const SkinInfluence* influences);
  // A Skin modifier of an older kind that offers no skin interface.
  void SetOffersInterface(bool offers) { offers_interface_ = offers; }

 private:
  int GetNumBones() override { return bones_.Count(); }
  INode* GetBone(int i) override { return i >= 0 && i < bones_.Count() ? bones_[i] : nullptr; }
  ISkinContextData* GetContextInterface(INode* node) override { return this; }
  int GetNumPoints() override { return vertices_.Count(); }
  int GetNumAssignedBones(int vertex) override;
  int GetAssignedBone(int vertex, int k) override;
  float GetBoneWeight(int vertex, int k) override;

  Tab<INode*> bones_;
  Tab<Tab<SkinInfluence>*> vertices_;
  bool offers_interface_ = true;
};
