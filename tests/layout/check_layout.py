#!/usr/bin/env python3
"""Checks the direction of the back end's and the pages' dependencies.

- The back end lives in one folder per area under app/ (only main.cpp, the executable's wiring,
  sits at the top); each area folder starts with a README.md whose "Uses:" paragraph names the
  other areas its files may include.
- app/core/ is the ground every area stands on and includes no other area. What puts the areas
  together (the Shared aggregate, the table of channel tables, start-up) is app/wiring/, the top
  layer: its README names every area but the shell, and no area includes it (main.cpp and the
  tests do). Includes are read in both forms, "…" and <…>.
- A function an area declares and the wiring defines, other than an accessor handing back a member
  of Shared, is named in the area's README under "Defined above:" (the linker joins the area to
  the areas above it there), and the paragraph names no other.
- Only app/platform/ includes GTK, GDK, GLib or WebKit headers, and no area includes app/platform/
  (main.cpp does: it joins the shell and the back end).
- libs/ never include a header of app/.
- An area folder of app/ holds no header with the name of one in the library folder of the same
  name (app/speech/x.hpp beside libs/speech/x.hpp), so "speech/x.hpp" always means one file.
- The page scripts live in one folder per area under ui/js/ (none at its top); each folder has a
  README.md that names every script in it and whose "Uses:" paragraph names the other ui/js areas
  whose window.* modules its scripts reach (as `window.X`, `X.member`, or the module's name handed
  first to a helper: mod('X'), call('X', 'member')).
  What starts and wires the console is ui/js/wiring/, whose modules no other area reaches.
- An area's channel table is defined in its channels.cpp (one table there) and declared in its
  channels.hpp, nowhere else; the dispatcher's list of tables (wiring/channel_tables.cpp)
  includes every channels.hpp.

Usage: check_layout.py <repository root> [--graph]   (--graph prints what each area includes)
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith('-') else
                       os.path.join(os.path.dirname(__file__), '..', '..'))
APP = os.path.join(ROOT, 'app')
LIBS = os.path.join(ROOT, 'libs')
SOURCES = ('.cpp', '.hpp', '.h', '.cc')
TOP_FILES = {'main.cpp', 'CMakeLists.txt', 'README.md'}
TOOLKIT = re.compile(r'^\s*#\s*include\s*[<"](gtk|gdk|glib|gio|webkit2|webkitgtk|JavaScriptCore|jsc)[/-]', re.M)
# Both forms: "…" is looked for beside the file first, <…> only in the include folders (app/ and
# libs/ are both among them, so <wiring/shared.hpp> reaches the wiring as "wiring/shared.hpp" does).
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.M)


def includes(text):
    """(header, quoted) for each #include of a source text."""
    return [(quoted or angled, bool(quoted)) for quoted, angled in INCLUDE.findall(text)]
# Folders of app/ that are not areas of the back end: the page packer is a build tool.
NOT_AREAS = {'pack'}
# The ground, which includes no other area, and the top layer, which no area includes.
GROUND = 'core'
TOP = 'wiring'
SHELL = 'platform'

problems = []


def sources(top):
    for dirpath, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if d not in ('build', 'node_modules', 'third_party', 'data')]
        for f in sorted(files):
            if f.endswith(SOURCES):
                yield os.path.join(dirpath, f)


def rel(path):
    return os.path.relpath(path, ROOT)


def area_of(path):
    parts = os.path.relpath(path, APP).split(os.sep)
    return parts[0] if len(parts) > 1 else None


areas = sorted(d for d in os.listdir(APP) if os.path.isdir(os.path.join(APP, d)) and d not in NOT_AREAS)

for f in sorted(os.listdir(APP)):
    if os.path.isfile(os.path.join(APP, f)) and f not in TOP_FILES:
        problems.append(f'app/{f}: a back-end file outside an area folder')


def uses_of(readme_text):
    """The areas a README's "Uses:" paragraph names as `area/`, or None without the paragraph."""
    m = re.search(r'^Uses:(.*?)(?:\n\s*\n|\Z)', readme_text, re.M | re.S)
    return set(re.findall(r'`([a-z_-]+)/`', m.group(1))) if m else None


allowed = {}
for area in areas:
    readme = os.path.join(APP, area, 'README.md')
    if not os.path.isfile(readme):
        problems.append(f'app/{area}/: no README.md saying what the area owns and which areas it uses')
        continue
    text = open(readme, encoding='utf-8').read()
    named = uses_of(text)
    if named is None:
        problems.append(f'app/{area}/README.md: no "Uses:" paragraph')
        continue
    for name in sorted(named - set(areas)):
        problems.append(f'app/{area}/README.md: uses `{name}/`, which is no area folder')
    allowed[area] = named

graph = {area: set() for area in areas}
for path in sources(APP):
    text = open(path, encoding='utf-8', errors='replace').read()
    area = area_of(path)
    if TOOLKIT.search(text) and area != 'platform':
        problems.append(f'{rel(path)}: includes a GTK or WebKit header outside app/platform/')
    for inc, quoted in includes(text):
        target = os.path.normpath(os.path.join(os.path.dirname(path), inc)) if quoted else ''
        if not os.path.isfile(target):
            target = os.path.join(APP, inc)
        if not os.path.isfile(target):
            continue  # a library's or a generated header
        used = area_of(target)
        if used is None or used == area or used in NOT_AREAS:
            continue
        if area is None:
            continue  # main.cpp wires everything
        graph[area].add(used)
        if used == SHELL:
            problems.append(f'{rel(path)}: includes {inc}; only main.cpp may include the shell')
        elif used == TOP:
            problems.append(f'{rel(path)}: includes {inc}; no area includes the wiring above the areas')
        elif area == GROUND:
            problems.append(f'{rel(path)}: includes {inc}; app/{GROUND}/ is the ground and includes no other area')
        elif area in allowed and used not in allowed[area]:
            problems.append(f'{rel(path)}: includes {inc}, but app/{area}/README.md does not list `{used}/`')

if TOP in allowed:
    for name in sorted(set(areas) - {TOP, SHELL} - allowed[TOP]):
        problems.append(f'app/{TOP}/README.md: does not list `{name}/`; the wiring puts every area together')
if GROUND in allowed and allowed[GROUND]:
    problems.append(f'app/{GROUND}/README.md: lists other areas; the ground uses none')

# What the linker sees beyond the includes: a function an area declares and the wiring defines
# runs code of the areas above it. The wiring's accessors of Shared only hand back a member; any
# other such function is named in the declaring area's README under "Defined above:", so that the
# paragraph and the includes together say everything an area reaches.
FUNCTION = r'^(?![ \t#/])[^;{}()\n]*?\b([a-z_]\w*)\s*\(([^;{}]*)\)\s*(?:const\s*)?'
DECLARATION = re.compile(FUNCTION + ';', re.M)
DEFINITION = re.compile(FUNCTION + r'\{', re.M)
ACCESSOR = re.compile(r'\s*return\s+shared\.\w+\s*;\s*\}')


def signature(params):
    """The parameter types of a parameter list, without names or defaults."""
    params = re.sub(r'\s*=[^,]*', '', re.sub(r'/\*.*?\*/', '', params))
    types = []
    for param in (p.strip() for p in params.split(',')):
        param = re.sub(r'\s+', ' ', param)
        named = re.match(r'(.*?[\w>&*])\s*\b[a-z_]\w*$', param)
        types.append((named.group(1) if named and named.group(1) not in ('const', 'unsigned') else param)
                     .replace(' &', '&').replace(' *', '*'))
    return tuple(t for t in types if t not in ('', 'void'))


def defined_above(readme_text):
    """The functions a README's "Defined above:" paragraph names as `name()`."""
    m = re.search(r'^Defined above:(.*?)(?:\n\s*\n|\Z)', readme_text, re.M | re.S)
    return set(re.findall(r'`(\w+)\(\)`', m.group(1))) if m else set()


declared = {}  # (name, arity) -> the areas whose headers declare it
for path in sources(APP):
    if path.endswith(('.hpp', '.h')) and area_of(path) not in (None, TOP):
        for name, params in DECLARATION.findall(open(path, encoding='utf-8', errors='replace').read()):
            declared.setdefault((name, signature(params)), set()).add(area_of(path))
reaching = {area: set() for area in areas}   # names that run code above the declaring area
above = {area: set() for area in areas}      # every name declared there and defined in the wiring
for path in sources(os.path.join(APP, TOP)):
    text = open(path, encoding='utf-8', errors='replace').read()
    for m in DEFINITION.finditer(text):
        for area in declared.get((m.group(1), signature(m.group(2))), ()):
            above[area].add(m.group(1))
            if not ACCESSOR.match(text, m.end()):
                reaching[area].add(m.group(1))
for area in areas:
    readme = os.path.join(APP, area, 'README.md')
    named = defined_above(open(readme, encoding='utf-8').read()) if os.path.isfile(readme) else set()
    for name in sorted(reaching[area] - named):
        problems.append(f'app/{area}/README.md: "Defined above:" does not name `{name}()`, which app/{area}/ '
                        f'declares and app/{TOP}/ defines')
    for name in sorted(named - above[area]):
        problems.append(f'app/{area}/README.md: "Defined above:" names `{name}()`, which app/{area}/ does not '
                        f'declare for app/{TOP}/ to define')

for path in sources(LIBS):
    text = open(path, encoding='utf-8', errors='replace').read()
    if TOOLKIT.search(text):
        problems.append(f'{rel(path)}: a library includes a GTK or WebKit header')
    for inc, quoted in includes(text):
        near = os.path.normpath(os.path.join(os.path.dirname(path), inc)) if quoted else ''
        if os.path.isfile(near) or os.path.isfile(os.path.join(LIBS, inc)):
            continue
        if os.path.isfile(os.path.join(APP, inc)):
            problems.append(f'{rel(path)}: a library includes the back end\'s {inc}')

for area in areas:
    lib = os.path.join(LIBS, area)
    if os.path.isdir(lib):
        clash = set(os.listdir(lib)) & set(os.listdir(os.path.join(APP, area)))
        for name in sorted(n for n in clash if n.endswith(SOURCES)):
            problems.append(f'app/{area}/{name}: same name as libs/{area}/{name}, so "{area}/{name}" is ambiguous')

TABLE = re.compile(r'^\s*(?:static\s+)?(?:constexpr\s+|const\s+)*Channel\s+k\w*\s*\[\s*\]', re.M)
TABLE_DECL = re.compile(r'std::span<const Channel>\s+\w+\s*\(\s*\)\s*;')
for path in sources(APP):
    area = area_of(path)
    name = os.path.basename(path)
    text = open(path, encoding='utf-8', errors='replace').read()
    tables = len(TABLE.findall(text))
    if tables and name != 'channels.cpp':
        problems.append(f'{rel(path)}: defines a channel table; it belongs in app/{area}/channels.cpp')
    elif tables > 1:
        problems.append(f'{rel(path)}: defines {tables} channel tables; an area has one')
    if TABLE_DECL.search(text) and name != 'channels.hpp':
        problems.append(f'{rel(path)}: declares a channel table; it belongs in app/{area}/channels.hpp')
tables_list = os.path.join(APP, TOP, 'channel_tables.cpp')
tables_text = open(tables_list, encoding='utf-8').read() if os.path.isfile(tables_list) else ''
for area in areas:
    cpp = os.path.isfile(os.path.join(APP, area, 'channels.cpp'))
    hpp = os.path.isfile(os.path.join(APP, area, 'channels.hpp'))
    if cpp != hpp:
        problems.append(f'app/{area}/: channels.cpp and channels.hpp go together')
    if hpp and f'#include "{area}/channels.hpp"' not in tables_text:
        problems.append(f'app/{TOP}/channel_tables.cpp: does not include {area}/channels.hpp, so its table is not served')

# The page scripts. Scripts the build writes into the staged folder are read from their template.
UI_JS = os.path.join(ROOT, 'ui', 'js')
GENERATED_JS = {
    'bible/biblical-terms.js': os.path.join(ROOT, 'libs', 'scripture', 'data', 'biblical-terms.js.in'),
    'settings/settings-schema.js': os.path.join(ROOT, 'app', 'core', 'data', 'settings-schema.js.in'),
}
DEFINES = re.compile(r'\bwindow\.([A-Za-z_$][\w$]*)\s*=(?!=)')
LINE_COMMENT = re.compile(r'^\s*//.*$|\s//\s.*$', re.M)
BLOCK_COMMENT = re.compile(r'/\*.*?\*/', re.S)


def js_code(path):
    text = open(path, encoding='utf-8', errors='replace').read()
    return LINE_COMMENT.sub('', BLOCK_COMMENT.sub('', text))


ui_areas = []
ui_scripts = {}  # 'area/name.js' -> code without comments
if os.path.isdir(UI_JS):
    for f in sorted(os.listdir(UI_JS)):
        if os.path.isfile(os.path.join(UI_JS, f)) and f.endswith('.js'):
            problems.append(f'ui/js/{f}: a page script outside an area folder')
    ui_areas = sorted(d for d in os.listdir(UI_JS) if os.path.isdir(os.path.join(UI_JS, d)))
    for area in ui_areas:
        for dirpath, dirs, files in os.walk(os.path.join(UI_JS, area)):
            for f in sorted(files):
                if f.endswith('.js'):
                    path = os.path.join(dirpath, f)
                    ui_scripts[os.path.relpath(path, UI_JS).replace(os.sep, '/')] = js_code(path)
    for name, template in GENERATED_JS.items():
        if os.path.isfile(template):
            ui_scripts[name] = js_code(template)

module_area = {}  # window member -> the areas whose scripts define it
for name, code in ui_scripts.items():
    for member in DEFINES.findall(code):
        module_area.setdefault(member, set()).add(name.split('/')[0])

ui_allowed = {}
for area in ui_areas:
    readme = os.path.join(UI_JS, area, 'README.md')
    if not os.path.isfile(readme):
        problems.append(f'ui/js/{area}/: no README.md naming its scripts and the areas they use')
        continue
    text = open(readme, encoding='utf-8').read()
    for name in sorted(n for n in ui_scripts if n.split('/')[0] == area):
        if f'`{name.split("/", 1)[1]}`' not in text:
            problems.append(f'ui/js/{area}/README.md: does not name `{name.split("/", 1)[1]}`')
    named = uses_of(text)
    if named is None:
        problems.append(f'ui/js/{area}/README.md: no "Uses:" paragraph')
        continue
    for name in sorted(named - set(ui_areas)):
        problems.append(f'ui/js/{area}/README.md: uses `{name}/`, which is no area folder of ui/js')
    ui_allowed[area] = named

ui_graph = {area: set() for area in ui_areas}
for name, code in sorted(ui_scripts.items()):
    area = name.split('/')[0]
    for member, owners in sorted(module_area.items()):
        if area in owners:
            continue
        word = re.escape(member)
        used = (re.search(rf'\bwindow\.{word}\b(?!\s*=(?!=))', code)
                or re.search(rf"""[\w$]\(\s*['"]{word}['"]\s*[,)]""", code)
                or (member[0].isupper() and re.search(rf'(?<![\w$.]){word}\.', code)))
        if not used:
            continue
        for owner in sorted(owners):
            ui_graph[area].add(owner)
            if owner == TOP:
                problems.append(f'ui/js/{name}: uses window.{member} of `{TOP}/`; '
                                f'no area reaches what starts and wires the console')
                continue
            if area in ui_allowed and owner not in ui_allowed[area]:
                problems.append(f'ui/js/{name}: uses window.{member} of `{owner}/`, '
                                f'but ui/js/{area}/README.md does not list `{owner}/`')

if '--graph' in sys.argv:
    for area in areas:
        print(f'{area}: {" ".join(sorted(graph[area]))}')
    for area in ui_areas:
        print(f'ui/js/{area}: {" ".join(sorted(ui_graph[area]))}')

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
