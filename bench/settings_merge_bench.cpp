// Selecting every object of a category in the settings window: the pane shows the settings
// that all of them have, merged once per burst of selection changes. The time per selected
// object must stay flat from a hundred objects to tens of thousands, and the window's pools
// must not grow from one rebuild to the next.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_timer.h"
#include "export/tarvo_settings_window_model.h"
#include "tests/export/settings_fixture.h"

namespace {

void MeasureSelectAll(uint32_t count)
{
    SettingsContext scene;
    top_level_tree tree = BuildTopLevelTree(scene);
    std::vector<settings_item*> meshes;
    meshes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        meshes.push_back(AddObjectItem(scene, tree.Meshes, ("Mesh" + std::to_string(i)).c_str()));

    // The window's own pools, emptied before every rebuild as the window does.
    SettingsContext window;
    requester* merged = nullptr;
    const double seconds = BestSeconds(5, [&] {
        MemoryArenaReset(window.Arena);
        StackAllocatorRelease(&window.Requesters);
        StackAllocatorRelease(&window.Settings);
        StackAllocatorInit(&window.Requesters, sizeof(requester), 1024);
        StackAllocatorInit(&window.Settings, sizeof(setting), 4096);
        merged = MergeSelectedRequesters(window.Arena, &window.Requesters, &window.Settings, meshes.data(),
                                         count);
        KeepResult(merged);
    });
    uint32_t settings = 0;
    for (const setting* at = merged ? merged->FirstSetting : nullptr; at; at = at->Next)
        ++settings;
    std::printf("select all of %6u meshes: %8.3f ms per merge, %6.1f ns per object, %u settings shown\n",
                count, seconds * 1e3, seconds * 1e9 / count, settings);
}

} // namespace

int main()
{
    for (uint32_t count : {100u, 1000u, 10000u, 50000u})
        MeasureSelectAll(count);
    return 0;
}
