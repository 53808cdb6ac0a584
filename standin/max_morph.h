// The morph modifier: channels of per-point deltas mixed into the mesh by their weights.
// A channel's target shape is the base point plus 100 times its delta; its weight is
// parameter 0 of its parameter block, in percent.
#pragma once

#include "standin/max_objects.h"
#include "standin/max_tab.h"

class IParamBlock2;

class STANDIN_API MorphChannel : public MaxHeapOperators
{
public:
    MorphChannel();
    ~MorphChannel();
    bool IsActive() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    const MCHAR* GetName() const { return name_.data(); }
    void SetName(const MCHAR* name) { name_ = name; }
    IParamBlock2* WeightBlock() { return weights_; }
    int NumPoints() const { return deltas_.Count(); }
    const Point3& Delta(int k) const { return deltas_[k]; }
    // The deltas from a target shape: (target - base) / 100 for each point.
    void SetTarget(int count, const Point3* base, const Point3* target);
    // The weight in percent at time t (animated when keys are given).
    void SetWeight(TimeValue t, float percent);
    float GetWeight(TimeValue t);

private:
    bool active_ = true;
    MSTR name_;
    IParamBlock2* weights_;
    Tab<Point3> deltas_;
};

class STANDIN_API MorphModifier : public Modifier
{
public:
    ~MorphModifier() override;
    Class_ID ClassID() override { return CLASS_MORPHER; }
    void GetClassName(MSTR& name) override { name = _M("Morpher"); }
    void ModifyMesh(TimeValue t, INode* node, Mesh& mesh) override;

    int ChannelCount() const { return channels_.Count(); }
    MorphChannel* GetChannel(int i) { return i >= 0 && i < channels_.Count() ? channels_[i] : nullptr; }
    MorphChannel* AddChannel(const MCHAR* name);
    // Brings the channels' data up to date; the stand-in's channels always are.
    void UpdateChannels() { ++refresh_count_; }
    int RefreshCount() const { return refresh_count_; }

private:
    Tab<MorphChannel*> channels_;
    int refresh_count_ = 0;
};
