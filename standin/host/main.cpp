// The stand-in host program: loads a plug-in into the sample scene (or an empty one) and
// runs its exporter or its script primitives, as the host would.
//
//   standin_host <plugin.dll> [--empty] export <file> [--suppress] [--selected]
//   standin_host <plugin.dll> [--empty] call <primitive> [argument ...]
//
// A call prints the listener's text, then each address the plug-in asked the shell to
// open (nothing opens), then the result or the error.
//
// Arguments: true, false, numbers (with a point: floats), #name, $node, key:value for a
// keyword argument, anything else a string.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "standin/max.h"
#include "standin/standin_host.h"
#include "standin/standin_sample.h"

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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr,
                     "usage: standin_host <plugin.dll> [--empty] export <file> [--suppress] [--selected]\n"
                     "       standin_host <plugin.dll> [--empty] call <primitive> [argument ...]\n");
        return 2;
    }
    int next = 2;
    if (!std::strcmp(argv[next], "--empty"))
    {
        standin::ResetScene();
        ++next;
    }
    else
    {
        standin::BuildSampleScene();
    }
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
        BOOL suppress = 0;
        DWORD options = 0;
        for (int i = next + 2; i < argc; ++i)
        {
            if (!std::strcmp(argv[i], "--suppress"))
                suppress = 1;
            if (!std::strcmp(argv[i], "--selected"))
                options |= SCENE_EXPORT_SELECTED;
        }
        int exported = standin::RunExport(plugin, host_text(argv[next + 1]), suppress, options);
        std::printf("export result %d\n", exported);
        result = exported > 0 ? 0 : 1;
    }
    else if (next + 1 < argc && !std::strcmp(argv[next], "call"))
    {
        result = run_call(argc - next - 1, argv + next + 1);
    }
    standin::UnloadPlugin(plugin);
    return result;
}
