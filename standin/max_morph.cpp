/*
 * Blends morph targets into a mesh in place. SetTarget stores each point's offset as a hundredth,
 * and ModifyMesh adds that times the percent weight, channel after channel, so the offsets of
 * several channels sum. The modifier owns its channels, and each channel holds the parameter block
 * that keeps its weight.
 */
#include "standin/max_morph.h"

#include "standin/standin_scene.h"

MorphChannel::MorphChannel()
{
    standin::ParamBlock* block = new standin::ParamBlock(nullptr);
    block->AddParam(0, PARAM_FLOAT, _M("Weight"), _M("weight"));
    block->AddHolder();
    weights_ = block;
}

MorphChannel::~MorphChannel() { weights_->ReleaseHolder(); }

void MorphChannel::SetTarget(int count, const Point3* base, const Point3* target)
{
    deltas_.SetCount(count);
    // A point going from x 10 to x 30 stores 0.2; at weight 50 it moves by 10, to 20.
    for (int k = 0; k < count; ++k)
        deltas_[k] = (target[k] - base[k]) / 100.0f;
}

void MorphChannel::SetWeight(TimeValue t, float percent)
{
    // The cast holds because the constructor makes weights_ a standin::ParamBlock.
    static_cast<standin::ParamBlock*>(weights_)->SetFloatKey(0, t, percent);
}

float MorphChannel::GetWeight(TimeValue t) { return weights_->GetFloat(0, t); }

MorphModifier::~MorphModifier()
{
    for (int i = 0; i < channels_.Count(); ++i)
        delete channels_[i];
}

MorphChannel* MorphModifier::AddChannel(const MCHAR* name)
{
    MorphChannel* channel = new MorphChannel;
    channel->SetName(name);
    channels_.Append(1, &channel);
    return channel;
}

// The evaluated mesh moves each point by weight percent of the channel's 100 deltas.
void MorphModifier::ModifyMesh(TimeValue t, INode* node, Mesh& mesh)
{
    for (int i = 0; i < channels_.Count(); ++i)
    {
        MorphChannel* channel = channels_[i];
        if (!channel->IsActive())
            continue;
        float weight = channel->GetWeight(t);
        if (weight == 0)
            continue;
        // When the counts differ, only the points both have are moved; the rest of the mesh stays
        // put.
        int n = channel->NumPoints() < mesh.getNumVerts() ? channel->NumPoints() : mesh.getNumVerts();
        for (int k = 0; k < n; ++k)
            mesh.verts[k] += channel->Delta(k) * weight;
    }
    mesh.buildNormals();
}
