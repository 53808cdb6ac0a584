#!/usr/bin/env python3
"""Fails when an #include breaks the project's layering (README, Layout).

Run-time layers, lowest first: a file may include its own layer and those below it.
Only the platform folders know the platform, only the host folders know the host, and
portable code never includes from a platform folder. A run-time header named *_internal.h
belongs to its folder: only that folder, its tests (tests/rt/<layer>/) and the shared test
helpers directly in tests/rt/ include it. Prints each offence as
path:line: reason, and exits 1 when there is any.
"""
import os
import re
import sys

RT_LAYERS = {'base': 0, 'io': 1, 'math': 2, 'codec': 3, 'tv2': 4, 'anim': 5, 'mesh': 6, 'image': 6}
PLATFORM_FOLDERS = ('rt/winxx/', 'rt/posix/', 'export/winxx/', 'export/shared/winxx/', 'crash/',
                    'export/max/', 'standin/')
HOST_FOLDERS = ('export/max/', 'standin/', 'tests/max/', 'tests/standin/')
PRODUCT_FOLDERS = ('rt/', 'shared/', 'export/', 'crash/')
PLATFORM_HEADERS = re.compile(
    r'^(windows|winsock2|ws2tcpip|commctrl|commdlg|shlobj|shellapi|dbghelp|objbase|unistd|pthread|'
    r'fcntl|dlfcn|sys/.*)\.h$', re.IGNORECASE)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def rt_layer(path):
    parts = path.split('/')
    if len(parts) >= 3 and parts[0] == 'rt':
        return parts[1]
    return None


def internal_header_reachable(path, target):
    folder = target.rsplit('/', 1)[0] + '/'
    tests = 'tests/' + folder
    helper = path.startswith('tests/rt/') and path.count('/') == 2
    return path.startswith((folder, tests)) or helper


def offences(path, text):
    in_rt = path.startswith('rt/')
    layer = rt_layer(path)
    platform_code = path.startswith(PLATFORM_FOLDERS)
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        quoted, target = match.group(1) == '"', match.group(2)
        if not quoted:
            if PLATFORM_HEADERS.match(target) and path.startswith(PRODUCT_FOLDERS) and not platform_code:
                yield number, f'<{target}> is a platform header; only winxx/ and posix/ folders may include it'
            continue
        if target.startswith('standin/') and path.startswith(PRODUCT_FOLDERS) and not path.startswith(HOST_FOLDERS):
            yield number, f'"{target}": only export/max/ and standin/ know the host'
        if in_rt and target.startswith(('export/', 'crash/', 'standin/', 'tools/', 'tests/')):
            yield number, f'"{target}": the run-time includes nothing above it'
        portable = path.startswith(PRODUCT_FOLDERS) and not platform_code
        if portable and ('/winxx/' in target or '/posix/' in target):
            yield number, f'"{target}": portable code reaches platform code only through a portable header'
        if target.startswith('rt/') and target.endswith('_internal.h') and not internal_header_reachable(path, target):
            yield number, f'"{target}" is internal to its folder; use the folder\'s public header'
        target_layer = rt_layer(target)
        if layer in RT_LAYERS and target_layer is not None:
            if target_layer not in RT_LAYERS:
                yield number, f'"{target}": a portable layer never includes the platform layer'
            elif target_layer != layer and RT_LAYERS[target_layer] >= RT_LAYERS[layer]:
                yield number, f'"{target}": rt/{layer}/ may include only rt/{layer}/ and the layers below it'


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.chdir(root)
    count = 0
    for folder in ('rt', 'shared', 'export', 'crash', 'standin', 'tools', 'tests', 'bench', 'fuzz'):
        for directory, _, names in os.walk(folder):
            for name in sorted(names):
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(directory, name).replace(os.sep, '/')
                with open(path, encoding='utf-8', errors='replace') as handle:
                    text = handle.read()
                for number, reason in offences(path, text):
                    print(f'{path}:{number}: {reason}')
                    count += 1
    if count:
        print(f'check_includes: {count} include(s) break the layering')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
