#pragma once
// Vertex morph curves: from the frame snapshots of a mesh, one curve per vertex and attribute
// over time (position, normal, each colour and each texture channel), fitted on the calling
// thread and kept on the mesh record until its vertex data is finished, then stored as the
// vertex data's annotation sets, one set per attribute that moves at all.

#include <cstdint>

struct parse_context;
struct mesh_record;
struct mesh_builder;
struct vertex_annotation_set;

// The samples of every vertex over the snapshots, vertex-major (all samples of one vertex
// together): 3 floats a position or normal, 4 a colour or texture coordinate, the colour and
// texture buffers channel after channel.
struct morph_curve_samples
{
    int32_t VertexCount;
    int32_t SampleCount;
    int32_t ColorCount;
    int32_t TextureCount;
    float* Positions;
    float* Normals;
    float* Colors;
    float* TextureCoordinates;
};

// Sized in 64 bits: false, with everything null, when the buffers cannot be held.
bool AllocateMorphCurveSamples(morph_curve_samples* samples, int32_t vertexCount, int32_t sampleCount,
                               int32_t colorCount, int32_t textureCount);
void FreeMorphCurveSamples(morph_curve_samples* samples);
// Sample t of vertex v: 3 floats.
float* MorphCurvePosition(const morph_curve_samples* samples, int32_t vertex, int32_t sample);
float* MorphCurveNormal(const morph_curve_samples* samples, int32_t vertex, int32_t sample);
// Sample t of vertex v in channel c: 4 floats.
float* MorphCurveColor(const morph_curve_samples* samples, int32_t channel, int32_t vertex, int32_t sample);
float* MorphCurveTextureCoordinates(const morph_curve_samples* samples, int32_t channel, int32_t vertex,
                                    int32_t sample);

// Fits every set's curves with the mesh's settings, samples timeStep seconds apart, into the
// arena and onto the record; a set in which some curve misses its tolerance is named in a
// warning with the mesh's name. The record keeps no sets when the arena or the fitter cannot
// be had.
void BuildVertexMorphCurves(parse_context* context, mesh_record* record, const char* meshName,
                            const morph_curve_samples* samples, float timeStep);

// The record's sets in which some vertex curve moves, as vertex annotation sets of the
// builder's vertices, written from `sets` on; returns how many. Indexed sets give each vertex
// its curve's index, or -1 for a curve that does not move; a vertex the builder split from
// another shares that vertex's position curve.
int32_t BuildMorphCurveAnnotationSets(parse_context* context, const mesh_builder* builder,
                                      const mesh_record* record, bool indexed, vertex_annotation_set* sets);
