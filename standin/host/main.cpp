// The stand-in host program: loads a plug-in into the sample scene (or an empty one, or the
// scene of a stand-in scene file) and runs its exporter or its script primitives, as the
// host would.
//
//   standin_host <plugin.dll> [--empty | --scene <file>] export <file> [--suppress] [--selected] [--timing]
//   standin_host <plugin.dll> [--empty | --scene <file>] call <primitive> [argument ...]
//
// --timing prints the seconds of each export stage and the peak memory after the export. A
// call prints the listener's text, then each address the plug-in asked the shell to open
// (nothing opens), then the result or the error.
//
// Arguments: true, false, numbers (with a point: floats), #name, $node, key:value for a
// keyword argument, anything else a string.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "standin/host/export_timing.h"
#include "standin/max.h"
#include "standin/standin_host.h"
#include "standin/standin_sample.h"
#include "standin/standin_scene_file.h"

namespace {

MSTR host_text(const char* text) { return MSTR_from_8bit(text); }

Value* parse_value(const char* text)
{
    if (!std::strcmp(text, "true"))
        return true_value;
    if (!std::strcmp(text, "false"))
        return false_value;
    if (text[0] == '#')
        return Name::intern(host_text(text + 1));
    if (text[0] == '$')
    {
        INode* node = GetCOREInterface()->GetINodeByName(host_text(text + 1));
        return node ? static_cast<Value*>(new NodeValue(node)) : undefined_value;
    }
    char* end = nullptr;
    long whole = std::strtol(text, &end, 10);
    if (*text && !*end)
        return new Integer(int(whole));
    double real = std::strtod(text, &end);
    if (*text && !*end)
        return new Float(float(real));
    return new String(host_text(text));
}

std::vector<Value*> parse_arguments(int count, char** texts)
{
    std::vector<Value*> positional, keyed;
    for (int i = 0; i < count; ++i)
    {
        const char* colon = std::strchr(texts[i], ':');
        if (colon && colon != texts[i] && texts[i][0] != '"')
        {
            std::string key(texts[i], size_t(colon - texts[i]));
            keyed.push_back(Name::intern(host_text(key.c_str())));
            keyed.push_back(parse_value(colon + 1));
        }
        else
        {
            positional.push_back(parse_value(texts[i]));
        }
    }
    if (!keyed.empty())
        positional.push_back(keyarg_marker);
    positional.insert(positional.end(), keyed.begin(), keyed.end());
    return positional;
}

int run_call(int count, char** texts)
{
    std::vector<Value*> args = parse_arguments(count - 1, texts + 1);
    PrimitiveOutcome outcome;
    if (!standin::CallPrimitive(host_text(texts[0]), args.data(), int(args.size()), outcome))
    {
        std::fprintf(stderr, "no primitive named %s\n", texts[0]);
        return 2;
    }
    std::fputs(standin::ListenerText().data(), stdout);
    const standin::HostRecord record = standin::GetHostRecord();
    for (int i = 0; i < record.shellOpenCount && i < standin::HostRecord::ShellOpenRoom; ++i)
        std::printf("-- would open: %s\n", record.shellOpens[i]);
    if (outcome.error != ScriptError::none)
    {
        std::printf("-- error: %s\n", MSTR_to_8bit(outcome.message).data());
        return 1;
    }
    std::printf("%s\n",
                MSTR_to_8bit(outcome.result ? outcome.result->describe() : MSTR(_M("undefined"))).data());
    return 0;
}

// The scene the options ask for; the index of the first word after them, or 0 on a fault.
int build_scene(char** argv)
{
    if (!std::strcmp(argv[2], "--empty"))
    {
        standin::ResetScene();
        return 3;
    }
    if (!std::strcmp(argv[2], "--scene"))
    {
        char error[512];
        if (!standin::LoadSceneFile(argv[3], error, sizeof error))
        {
            std::fprintf(stderr, "%s\n", error);
            return 0;
        }
        return 4;
    }
    standin::BuildSampleScene();
    return 2;
}

int run_export(standin::Plugin* plugin, int argc, char** argv, int next)
{
    BOOL suppress = 0;
    DWORD options = 0;
    bool timing = false;
    for (int i = next + 2; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--suppress"))
            suppress = 1;
        if (!std::strcmp(argv[i], "--selected"))
            options |= SCENE_EXPORT_SELECTED;
        if (!std::strcmp(argv[i], "--timing"))
            timing = true;
    }
    if (timing)
        StartExportTiming();
    int exported = standin::RunExport(plugin, host_text(argv[next + 1]), suppress, options);
    if (timing)
        ReportExportTiming(stdout);
    std::printf("export result %d\n", exported);
    return exported > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || (!std::strcmp(argv[2], "--scene") && argc < 6))
    {
        std::fprintf(stderr,
                     "usage: standin_host <plugin.dll> [--empty | --scene <file>] export <file> [--suppress] "
                     "[--selected] [--timing]\n"
                     "       standin_host <plugin.dll> [--empty | --scene <file>] call <primitive> "
                     "[argument ...]\n");
        return 2;
    }
    const int next = build_scene(argv);
    if (next == 0)
        return 2;
    standin::MainWindow();
    standin::Plugin* plugin = nullptr;
    standin::LoadResult loaded = standin::LoadPlugin(argv[1], &plugin);
    if (loaded != standin::LoadResult::loaded)
    {
        std::fprintf(stderr, "%s refused (%d)\n", argv[1], int(loaded));
        return 2;
    }
    int result = 2;
    if (next + 1 < argc && !std::strcmp(argv[next], "export"))
    {
        result = run_export(plugin, argc, argv, next);
    }
    else if (next + 1 < argc && !std::strcmp(argv[next], "call"))
    {
        result = run_call(argc - next - 1, argv + next + 1);
    }
    standin::UnloadPlugin(plugin);
    return result;
}
