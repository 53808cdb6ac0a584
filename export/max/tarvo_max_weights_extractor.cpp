/*
 * Chooses a reader for the skinning modifier found on a node and builds it on the host heap, so
 * callers work with one interface whichever modifier does the skinning. The factory looks up the
 * three modifiers first and turns down mixed setups before building anything. Skin then needs a
 * second choice, between its published interface and its raw context data. A reader returned here
 * is released through DeleteWeightsExtractor, which matches the heap it came from.
 */
#include "export/max/tarvo_max_weights_extractor.h"

#include <new>

#include "export/max/tarvo_max_bonespro_extractor.h"
#include "export/max/tarvo_max_modifiers.h"
#include "export/max/tarvo_max_physique_extractor.h"
#include "export/max/tarvo_max_skin_extractors.h"
#include "rt/base/tarvo_log.h"

namespace {

// Null when the host heap has no room; a constructor's exception goes on, its memory freed.
template <class Extractor, class... Arguments>
vormax::weights_extractor* NewExtractor(Arguments... arguments)
{
    void* memory = MAX_malloc(sizeof(Extractor));
    if (!memory)
        return nullptr;
    try
    {
        return new (memory) Extractor(arguments...);
    }
    catch (...)
    {
        MAX_free(memory);
        throw;
    }
}

vormax::weights_extractor* SkinExtractor(INode* node, Modifier* skin)
{
    if (ISkin* published = static_cast<ISkin*>(skin->GetInterface(I_SKIN)))
    {
        // Once the interface exists, a missing context ends in null; the raw data below is not
        // tried as a fallback.
        ISkinContextData* context = published->GetContextInterface(node);
        return context ? NewExtractor<vormax::comskin_extractor>(published, context) : nullptr;
    }
    ModContext* context = FindModifierContext(node, CLASS_SKIN);
    LocalModData* data = context ? context->localData : nullptr;
    return data ? NewExtractor<vormax::skin_extractor>(skin, data) : nullptr;
}

} // namespace

vormax::weights_extractor* CreateWeightsExtractor(INode* node)
{
    Modifier* bonesPro = FindModifier(node, CLASS_BONESPRO);
    Modifier* physique = FindModifier(node, CLASS_PHYSIQUE);
    Modifier* skin = FindModifier(node, CLASS_SKIN);
    if (bonesPro && physique)
        return nullptr;
    if (skin)
        return physique || bonesPro ? nullptr : SkinExtractor(node, skin);
    if (bonesPro)
        return NewExtractor<vormax::bonespro_extractor>(bonesPro);
    if (physique)
        return NewExtractor<vormax::physique_extractor>(physique, node);
    return nullptr;
}

void DeleteWeightsExtractor(vormax::weights_extractor* extractor) { MAX_delete(extractor); }

bool WithinWeightTable(int32_t index, int32_t count, const char* reader, const char* what, bool* warned)
{
    // The index is signed, so both ends are tested; with a count of 0 no index passes. The flag
    // belongs to the caller and silences only the log, not the false result.
    if (index >= 0 && index < count)
        return true;
    if (!*warned)
        TARVO_LOG_WARNING(
            LogCategoryExporter,
            "%s weights: %s %d lies outside the %d the modifier holds and gives no bone weights", reader,
            what, index, count);
    *warned = true;
    return false;
}
