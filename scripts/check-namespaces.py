#!/usr/bin/env python3
"""Checks the namespace rule without building: every declaration of our own sources is in
namespace ambrin (nested namespaces inside it). At global scope a file may hold only
preprocessor lines, comments, `namespace ambrin { ... }` blocks and what must stay global:

  - `main`, the functions JUCE's wrappers call (`createPluginFilter`, and
    `juce_CreateApplication` of a custom standalone app) and replacements of the global
    `operator new`/`delete`;
  - `BENCHMARK_MAIN()` and `START_JUCE_APPLICATION(...)`, which define such functions;
  - `namespace juce { ... }` with declarations of JUCE's own classes and functions only;
  - forward declarations of a C library's types (`struct lua_State;`: no source of ours
    defines the name) and declarations of its variables (`extern char** environ;`);
  - `namespace std { ... }` and `template <> ... std::...` specialisations;
  - declarations with C linkage (`extern "C"`): a C function has one name for the whole
    program whatever namespace declares it (C headers, hooks of the C library and of the
    sanitizers, fuzz entry points).

Lists each other declaration as file:line and fails; prints a count and succeeds when
there is none.
  scripts/check-namespaces.py           checks every tracked source (after its self test)
  scripts/check-namespaces.py FILE...   checks only the files given
  scripts/check-namespaces.py --self-test   checks the check on a table of small sources
"""
import os
import re
import subprocess
import sys

# ---------------------------------------------------------------------------------------
# Tokens

PP, COMMENT, STRING, CHAR, IDENT, NUMBER, OP = "pp", "comment", "string", "char", "ident", "number", "op"


class Token:
    __slots__ = ("kind", "text", "start", "end", "line")

    def __init__(self, kind, text, start, end, line):
        self.kind, self.text, self.start, self.end, self.line = kind, text, start, end, line

    def __repr__(self):
        return f"{self.kind}:{self.text!r}@{self.line}"


class ScanError(Exception):
    pass


_TOKEN = re.compile(
    r"""(?P<ws>(?:\s|\\\n)+)
    |(?P<lc>//[^\n]*)
    |(?P<bc>/\*.*?\*/)
    |(?P<raw>(?:u8|[uUL])?R"(?P<delim>[^(\s"]*)\()
    |(?P<str>(?:u8|[uUL])?"(?:[^"\\\n]|\\.)*"[A-Za-z_]\w*|(?:u8|[uUL])?"(?:[^"\\\n]|\\.)*")
    |(?P<chr>(?:u8|[uUL])?'(?:[^'\\\n]|\\.)*')
    |(?P<id>[A-Za-z_]\w*)
    |(?P<num>\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*)
    |(?P<pp>\#)
    |(?P<op>\.\.\.|::|->|[^\s])""",
    re.X | re.S)
_KINDS = {"lc": COMMENT, "bc": COMMENT, "str": STRING, "chr": CHAR, "id": IDENT, "num": NUMBER, "op": OP}


def tokenize(text):
    tokens = []
    i, n, line = 0, len(text), 1
    at_line_start = True
    match = _TOKEN.match
    while i < n:
        m = match(text, i)
        if m is None:
            raise ScanError(f"line {line}: cannot read {text[i:i + 20]!r}")
        kind = m.lastgroup
        if kind == "delim":
            kind = "raw"
        end = m.end()
        if kind == "ws":
            newlines = text.count("\n", i, end)
            if newlines:
                line += newlines
                if newlines > text.count("\\\n", i, end):
                    at_line_start = True
            i = end
            continue
        start, start_line = i, line
        if kind == "pp":
            if not at_line_start:
                tokens.append(Token(OP, "#", start, end, line))
                i = end
                continue
            # A directive runs to the end of the line, continuations and comments included.
            j = i
            while True:
                nl = text.find("\n", j)
                if nl < 0:
                    nl = n
                comment = text.find("/*", j, nl)
                if comment >= 0 and text.find("//", j, comment) < 0:
                    close = text.find("*/", comment + 2)
                    if close < 0:
                        raise ScanError(f"line {line}: unterminated comment")
                    line += text.count("\n", comment, close)
                    j = close + 2
                    continue
                if nl > j and text[nl - 1] == "\\" and nl < n:
                    line += 1
                    j = nl + 1
                    continue
                break
            tokens.append(Token(PP, text[start:nl], start, nl, start_line))
            i = nl
            continue
        at_line_start = False
        if kind == "raw":
            delim = ")" + m.group("delim") + '"'
            j = text.find(delim, end)
            if j < 0:
                raise ScanError(f"line {line}: unterminated raw string")
            end = j + len(delim)
            s = _TOKEN.match(text, end)
            if s is not None and s.lastgroup == "id":
                end = s.end()
            line += text.count("\n", i, end)
            tokens.append(Token(STRING, text[start:end], start, end, start_line))
            i = end
            continue
        if kind == "bc":
            line += text.count("\n", i, end)
        tokens.append(Token(_KINDS[kind], m.group(0), start, end, start_line))
        i = end
    return tokens


# ---------------------------------------------------------------------------------------
# Items at one scope: directives, comments and declarations (a declaration ends at its `;`
# or at the brace that closes its body).

OPENERS = {"(": ")", "[": "]", "{": "}"}
CLOSERS = {")", "]", "}"}
CLASS_KEYS = {"class", "struct", "union", "enum"}


class Item:
    def __init__(self, kind, first, last):
        self.kind = kind  # PP, COMMENT or "decl"
        self.first, self.last = first, last  # token indices, inclusive
        self.brace_open = None  # token index of the body's "{" (namespaces, extern blocks, definitions)
        self.brace_close = None
        self.children = None  # items of a namespace's or extern block's body
        self.namespace = None  # the name of a namespace block ("" for an unnamed one)
        self.extern_block = False
        self.directive = None  # PP: include, if, ifdef, ifndef, elif, else, endif, define, ...


def _directive(text):
    m = re.match(r"#\s*([A-Za-z_]+)", text)
    return m.group(1) if m else ""


def _skip_group(tokens, i):
    """Index past the bracket group that opens at tokens[i]."""
    depth = 0
    while i < len(tokens):
        t = tokens[i]
        if t.kind == OP:
            if t.text in OPENERS:
                depth += 1
            elif t.text in CLOSERS:
                depth -= 1
                if depth == 0:
                    return i + 1
        i += 1
    raise ScanError(f"line {tokens[-1].line}: unbalanced brackets")


def _code(tokens, a, b):
    """Indices of the code tokens in [a, b)."""
    return [k for k in range(a, b) if tokens[k].kind not in (COMMENT, PP)]


def _head_wants_semicolon(tokens, head):
    """Whether a declaration whose head (code token indices before its first "{") is given
    goes on to a ";" after its braces: a class, an enumeration, an initialiser."""
    texts = [tokens[j].text for j in head]
    k = _skip_template_head(texts)
    rest = texts[k:]
    depth = 0
    for t in rest:
        if t in ("(", "["):
            depth += 1
        elif t in (")", "]"):
            depth -= 1
        elif depth == 0 and (t in CLASS_KEYS or t == "=" or t == "typedef"):
            return True
    # A braced initialiser: "Type name{...};" or "Type name[]{...};"
    if rest and rest[-1] == "]":
        return True
    if len(rest) >= 2 and rest[-1] not in (")", "const", "noexcept", "override", "final", ">", "volatile", "&", "&&"):
        # a function's head ends in ")" or a qualifier; "-> Type" return types end in a name too
        if "->" in rest or "operator" in rest:
            return False
        if "(" not in rest:
            return True
    return False


def parse_items(tokens, i=0, end=None, closing=False):
    """Items of one scope from tokens[i]; stops at the "}" that closes the scope when closing.
    Returns (items, index of the closing brace or len(tokens))."""
    items = []
    n = len(tokens) if end is None else end
    while i < n:
        t = tokens[i]
        if t.kind == PP:
            item = Item(PP, i, i)
            item.directive = _directive(t.text)
            items.append(item)
            i += 1
            continue
        if t.kind == COMMENT:
            items.append(Item(COMMENT, i, i))
            i += 1
            continue
        if t.kind == OP and t.text == "}":
            if closing:
                return items, i
            raise ScanError(f"line {t.line}: unmatched }}")
        # A declaration.
        first = i
        head = []
        while True:
            if i >= n:
                if head:
                    items.append(Item("decl", first, n - 1))
                return items, n
            t = tokens[i]
            if t.kind in (PP, COMMENT):
                i += 1
                continue
            if t.kind == OP and t.text == ";":
                items.append(Item("decl", first, i))
                i += 1
                break
            if t.kind == OP and t.text == "}":
                # A declaration without its ";" before the scope ends (a macro).
                if head:
                    items.append(Item("decl", first, head[-1]))
                break
            if t.kind == OP and t.text in ("(", "["):
                j = _skip_group(tokens, i)
                head.extend(range(i, j))
                i = j
                continue
            if t.kind == OP and t.text == "{":
                texts = [tokens[j].text for j in head]
                item = Item("decl", first, None)
                item.brace_open = i
                is_namespace = bool(texts) and (texts[0] == "namespace" or texts[:2] == ["inline", "namespace"])
                is_extern = texts[:2] == ["extern", '"C"'] and len(texts) == 2
                if is_namespace or is_extern:
                    children, close = parse_items(tokens, i + 1, n, closing=True)
                    if close >= n:
                        raise ScanError(f"line {t.line}: namespace without its closing brace")
                    item.children = children
                    item.brace_close = close
                    item.last = close
                    if is_namespace:
                        item.namespace = "".join(texts[texts.index("namespace") + 1:])
                    else:
                        item.extern_block = True
                    items.append(item)
                    i = close + 1
                    break
                close = _skip_group(tokens, i) - 1
                item.brace_close = close
                i = close + 1
                nxt = i
                while nxt < n and tokens[nxt].kind in (PP, COMMENT):
                    nxt += 1
                if nxt < n and tokens[nxt].text == ";":
                    item.last = nxt
                    items.append(item)
                    i = nxt + 1
                    break
                if _head_wants_semicolon(tokens, head):
                    # "struct X {...} x, y;" or "T t{...}, u;": on to the ";"
                    head.extend(range(item.brace_open, close + 1))
                    continue
                item.last = close
                items.append(item)
                break
            head.append(i)
            i += 1
    return items, n


# ---------------------------------------------------------------------------------------
# What a declaration is

EXTERNAL_NAMESPACES = {"std", "juce", "testing", "benchmark", "Steinberg"}
GLOBAL_FUNCTIONS = {"main", "createPluginFilter", "juce_CreateApplication"}
GLOBAL_MACROS = {"BENCHMARK_MAIN", "START_JUCE_APPLICATION"}


def head_texts(tokens, item):
    stop = item.brace_open if item.brace_open is not None else item.last + 1
    return [tokens[k].text for k in _code(tokens, item.first, stop)]


def _skip_template_head(texts):
    """Index past a leading "template <...>"."""
    if texts[:1] != ["template"]:
        return 0
    depth = 0
    for k in range(1, len(texts)):
        if texts[k] == "<":
            depth += 1
        elif texts[k] == ">":
            depth -= 1
        elif texts[k] == ">>":
            depth -= 2
        if depth <= 0 and k > 1:
            return k + 1
    return len(texts)


def declarator_name(texts):
    """The qualified name that a function declaration's head declares (the name before its
    first "(" outside brackets) as a list of its parts, or None."""
    k = _skip_template_head(texts)
    depth = 0
    for j in range(k, len(texts)):
        t = texts[j]
        if t == "(" and depth == 0:
            break
        if t in ("(", "[", "<"):
            depth += 1
        elif t in (")", "]", ">"):
            depth -= 1
        elif t == ">>":
            depth -= 2
        elif t in ("=", "{") and depth == 0:
            return None
    else:
        return None
    ident = re.compile(r"[A-Za-z_]\w*$")
    m = j - 1
    if m < k:
        return None
    if texts[m] == "operator":
        parts, m = ["operator()"], m - 1
    elif m - 3 >= k and texts[m - 3] == "operator" and texts[m - 1:m + 1] == ["[", "]"]:
        parts, m = ["operator " + texts[m - 2] + "[]"], m - 4
    elif m - 1 >= k and texts[m - 1] == "operator":
        parts, m = ["operator " + texts[m]], m - 2
    elif ident.match(texts[m]):
        parts, m = [texts[m]], m - 1
    else:
        return None
    while m - 1 >= k and texts[m] == "::" and ident.match(texts[m - 1]):
        parts.insert(0, texts[m - 1])
        m -= 2
    return parts


def is_juce_forward_block(tokens, item):
    """namespace juce { class X; bool f(); ... }: declarations of JUCE's own, no definitions."""
    for child in item.children:
        if child.kind == "decl" and child.brace_open is not None:
            return False
    return True


def is_std_specialisations(tokens, item):
    for child in item.children:
        if child.kind == "decl" and head_texts(tokens, child)[:3] != ["template", "<", ">"]:
            return False
    return True


# Names of the classes, structs, unions and enumerations our sources define (filled by
# note_definitions from every file): a forward declaration of another name is of an outside
# library's type (lua_State), which stays where that library declares it.
DEFINED_TYPES = set()
# Names of the variables our sources define at namespace scope: an "extern" declaration of
# another name at global scope is of an outside library's variable (environ).
DEFINED_VARIABLES = set()


def _variable_name(texts):
    """The name a variable definition's head defines, or None."""
    if not texts or texts[0] in ("extern", "using", "typedef", "template", "namespace", "friend", "static_assert") \
            or texts[0] in CLASS_KEYS:
        return None
    depth, last = 0, None
    for t in texts:
        if t in ("(", "<"):
            if depth == 0 and t == "(":
                return None  # a function
            depth += 1
        elif t in (")", ">"):
            depth -= 1
        elif depth == 0 and t in ("=", "{", ";", "["):
            return last
        elif depth == 0 and re.match(r"[A-Za-z_]\w*$", t):
            last = t
        elif depth == 0 and t == "::":
            last = None
    return last


def _note_variables(tokens, items):
    for item in items:
        if item.kind != "decl":
            continue
        if item.children is not None:
            _note_variables(tokens, item.children)
            continue
        name = _variable_name(head_texts(tokens, item))
        if name:
            DEFINED_VARIABLES.add(name)


def note_definitions(tokens):
    n = len(tokens)
    for k in range(n - 2):
        if tokens[k].kind != IDENT or tokens[k].text not in CLASS_KEYS:
            continue
        j = k + 1
        # class ORVALIS_VISIBLE Name, struct alignas(16) Name, struct [[nodiscard]] Name
        while j < n and tokens[j].text in ("alignas", "[", "__attribute__") or \
                (j + 1 < n and tokens[j].kind == IDENT and tokens[j].text.isupper() and tokens[j + 1].kind == IDENT):
            if tokens[j].text in ("alignas", "__attribute__"):
                j = _skip_group(tokens, j + 1)
            elif tokens[j].text == "[":
                j = _skip_group(tokens, j)
            else:
                j += 1
        if j + 1 < n and tokens[j].kind == IDENT and tokens[j + 1].text in ("{", ":", "final"):
            DEFINED_TYPES.add(tokens[j].text)
    try:
        _note_variables(tokens, parse_items(tokens)[0])
    except ScanError:
        pass


def global_reason(tokens, item):
    """Why a declaration at global scope may stay there, or None."""
    texts = head_texts(tokens, item)
    if len(texts) == 3 and texts[0] in ("class", "struct", "union") and texts[2] == ";" and \
            texts[1] not in DEFINED_TYPES:
        return "outside type"
    if len(texts) >= 4 and texts[0] == "extern" and texts[1] not in ('"C"', "template") and texts[-1] == ";" and \
            re.match(r"[A-Za-z_]\w*$", texts[-2]) and texts[-2] not in DEFINED_VARIABLES:
        return "outside variable"
    if item.namespace is not None:
        name = item.namespace
        if name == "ambrin" or name.startswith("ambrin::"):
            return "ambrin"
        if name == "juce" and is_juce_forward_block(tokens, item):
            return "juce forward declarations"
        if name == "std" and is_std_specialisations(tokens, item):
            return "std specialisations"
        return None
    if item.extern_block or texts[:2] == ["extern", '"C"']:
        return "C linkage"
    if texts and texts[0] in GLOBAL_MACROS:
        return "entry macro"
    if texts[:3] == ["template", "<", ">"]:
        # template <> struct std::hash<...>, or a member of an outside template
        k = 3
        while k < len(texts) and texts[k] in CLASS_KEYS:
            k += 1
        if k + 1 < len(texts) and texts[k] in EXTERNAL_NAMESPACES and texts[k + 1] == "::":
            return "specialisation"
        name = declarator_name(texts)
        if name is not None and len(name) > 1 and name[0] in EXTERNAL_NAMESPACES:
            return "specialisation"
    name = declarator_name(texts)
    if name is not None:
        if len(name) == 1 and name[0] in GLOBAL_FUNCTIONS:
            return "entry point"
        if len(name) == 1 and re.match(r"operator (new|delete)\b", name[0]):
            return "allocation function"
    return None


# ---------------------------------------------------------------------------------------
# The check


def check_file(path, tokens=None):
    try:
        if tokens is None:
            with open(path, encoding="utf-8", errors="replace") as f:
                tokens = tokenize(f.read())
        items, _ = parse_items(tokens)
    except ScanError as e:
        return [f"{path}: cannot read: {e}"]
    problems = []
    for item in items:
        if item.kind != "decl":
            continue
        if global_reason(tokens, item) is None:
            words = " ".join(head_texts(tokens, item)[:8])
            problems.append(f"{path}:{tokens[item.first].line}: declared outside namespace ambrin: {words}")
    return problems


SELF_TEST = [
    # (source, declarations the check reports)
    ("namespace ambrin {\nclass A\n{};\n} // namespace ambrin\n", 0),
    ("namespace ambrin::fft {\nvoid f();\n}\n", 0),
    ("#include <juce_core/juce_core.h>\nnamespace juce {\nclass String;\nbool g(bool);\n}\n", 0),
    ("struct lua_State;\n", 0),
    ("extern char** environ;\n", 0),
    ("extern int g_count;\nint g_count = 0;\n", 2),
    ('extern "C"\n{\n#include <lua.h>\n}\n', 0),
    ('extern "C" int LLVMFuzzerTestOneInput(const unsigned char* d, unsigned long n) { return 0; }\n', 0),
    ("int main(int argc, char** argv)\n{\n    return 0;\n}\n", 0),
    ("BENCHMARK_MAIN();\n", 0),
    ("void* operator new(std::size_t n) { return malloc(n); }\nvoid operator delete[](void* p) noexcept {}\n", 0),
    ("juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return nullptr; }\n", 0),
    ("juce::JUCEApplicationBase* juce_CreateApplication();\njuce::JUCEApplicationBase* juce_CreateApplication() { return nullptr; }\n",
     0),
    ("template <>\nstruct std::hash<ambrin::A>\n{\n};\n", 0),
    ("namespace std {\ntemplate <>\nstruct hash<ambrin::A>\n{};\n}\n", 0),
    ("class A\n{};\n", 1),
    ("struct A;\nnamespace ambrin {\nstruct A\n{};\n}\n", 1),
    ("namespace {\nint x = 0;\n}\n", 1),
    ("namespace Viduvu {\nvoid f();\n}\n", 1),
    ("using namespace ambrin;\n", 1),
    ("namespace juce {\nclass X\n{};\n}\n", 1),
    ("namespace std {\nvoid swap(int&, int&);\n}\n", 1),
    ("static int Helper() { return 1; }\nTEST(A, B) {}\n", 2),
    ("#if defined(X)\nconstexpr int kX = 1;\n#endif\nnamespace ambrin {\n}\n", 1),
]


def self_test():
    """The check against a table of small sources: each reports what it should."""
    failed = 0
    for source, expected in SELF_TEST:
        DEFINED_TYPES.clear()
        DEFINED_VARIABLES.clear()
        tokens = tokenize(source)
        note_definitions(tokens)
        items, _ = parse_items(tokens)
        found = sum(1 for item in items if item.kind == "decl" and global_reason(tokens, item) is None)
        if found != expected:
            print(f"check-namespaces self test: {found} reported, {expected} expected, in:\n{source}")
            failed += 1
    print(f"check-namespaces self test: {len(SELF_TEST) - failed} of {len(SELF_TEST)} sources as expected")
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if not argv[1:] and self_test() != 0:
        return 1
    DEFINED_TYPES.clear()
    DEFINED_VARIABLES.clear()
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.chdir(here)
    files = argv[1:]
    if not files:
        out = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], capture_output=True, text=True, check=True)
        files = out.stdout.split()
    files = [f[2:] if f.startswith("./") else f for f in files]
    every = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], capture_output=True, text=True, check=True).stdout.split()
    wanted = set(files)
    scanned = {}
    for path in every:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                tokens = tokenize(f.read())
        except ScanError:
            continue  # reported below
        note_definitions(tokens)
        if path in wanted:
            scanned[path] = tokens
    bad = []
    for path in files:
        bad.extend(check_file(path, scanned.get(path)))
    for line in bad:
        print(line)
    if bad:
        print(f"check-namespaces: {len(bad)} declaration(s) outside namespace ambrin; see CONTRIBUTING.md")
        return 1
    print(f"check-namespaces: {len(files)} files declare their names in namespace ambrin")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
