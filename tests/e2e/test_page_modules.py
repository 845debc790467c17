"""The page's modules (lib/assets/page/) as main.js puts them together: no module imports one that
imports it back, however far round, and no module but main.js acts when it is loaded. A module
declares; main.js finds the elements, registers the handlers through each module's setup, and sends
the first requests.

JavaScript is read by a small tokenizer, enough for the page's own code: comments, strings,
template literals, regular expressions and brackets. At the top of a module it accepts import and
export declarations, function and class declarations, and const or let whose values cannot run
anything: literals, names, operators, object and array literals of such values, functions, and
new Map, Set, WeakMap or WeakSet. Anything else at the top (a call, a property read, an assignment,
a loop, a block) is reported with its module and line."""
import os
import re
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MODULES = os.path.join(ROOT, "lib", "assets", "page")
ENTRY = "main.js"

PUNCTUATORS = sorted("""
>>>= ... === !== **= <<= >>= >>> &&= ||= ??= => == != <= >= && || ?? ?. ** ++ -- << >> += -= *= /= %= &= |= ^=
{ } ( ) [ ] ; , < > + - * / % & | ^ ! ~ ? : = . @ #""".split(), key=len, reverse=True)
# After these a "/" starts a regular expression; after a value it divides.
KEYWORDS_BEFORE_EXPRESSION = {"return", "typeof", "instanceof", "in", "of", "new", "delete", "void", "throw",
                              "case", "do", "else", "yield", "await"}
NAME = re.compile(r"[A-Za-z_$][\w$]*")
NUMBER = re.compile(r"(?:0[xXoObB][\da-fA-F_]+|(?:\d[\d_]*(?:\.[\d_]*)?|\.\d[\d_]*)(?:[eE][+-]?\d+)?)n?")
INERT_CONSTRUCTORS = {"Map", "Set", "WeakMap", "WeakSet"}
ASSIGNMENTS = {"=", "+=", "-=", "*=", "/=", "%=", "**=", "<<=", ">>=", ">>>=", "&=", "|=", "^=", "&&=", "||=", "??=",
               "++", "--"}


class Token:
    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line

    def __repr__(self):
        return f"{self.kind}:{self.text!r}@{self.line}"


class Unreadable(Exception):
    pass


def tokenize(source):
    """The tokens of `source`, comments and white space left out."""
    tokens, i, line, n = [], 0, 1, len(source)
    # Open template literals: the brace depth at which each one's current ${...} started.
    templates = []
    depth = 0

    def add(kind, text):
        tokens.append(Token(kind, text, line))

    def regex_allowed():
        if not tokens:
            return True
        last = tokens[-1]
        if last.kind == "punct":
            return last.text not in (")", "]")
        return last.kind == "name" and last.text in KEYWORDS_BEFORE_EXPRESSION

    def read_template(at):
        """Reads template text from `at` (after "`" or "}") to its end or its next "${"; returns
        (end index, whether a substitution starts)."""
        nonlocal line
        j = at
        while j < n:
            c = source[j]
            if c == "\\":
                j += 2
                continue
            if c == "\n":
                line += 1
            if c == "`":
                return j + 1, False
            if source.startswith("${", j):
                return j + 2, True
            j += 1
        raise Unreadable(f"line {line}: a template literal does not end")

    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
        elif c.isspace():
            i += 1
        elif source.startswith("//", i):
            end = source.find("\n", i)
            i = n if end < 0 else end
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            if end < 0:
                raise Unreadable(f"line {line}: a comment does not end")
            line += source.count("\n", i, end)
            i = end + 2
        elif c in "'\"":
            j = i + 1
            while j < n and source[j] != c:
                if source[j] == "\n":
                    raise Unreadable(f"line {line}: a string does not end")
                j += 2 if source[j] == "\\" else 1
            add("string", source[i:j + 1])
            i = j + 1
        elif c == "`":
            end, substitution = read_template(i + 1)
            add("template" if not substitution else "template-start", source[i:end])
            if substitution:
                templates.append(depth)
            i = end
        elif c == "}" and templates and templates[-1] == depth:
            # The end of a ${...}: the template's text goes on.
            templates.pop()
            end, substitution = read_template(i + 1)
            add("template-middle" if substitution else "template-end", source[i:end])
            if substitution:
                templates.append(depth)
            i = end
        elif c == "/" and regex_allowed():
            j, in_class = i + 1, False
            while j < n:
                d = source[j]
                if d == "\n":
                    raise Unreadable(f"line {line}: a regular expression does not end")
                if d == "\\":
                    j += 2
                    continue
                if d == "[":
                    in_class = True
                elif d == "]":
                    in_class = False
                elif d == "/" and not in_class:
                    break
                j += 1
            j += 1
            while j < n and (source[j].isalnum() or source[j] == "_"):
                j += 1
            add("regex", source[i:j])
            i = j
        elif NUMBER.match(source, i) and (c.isdigit() or (c == "." and i + 1 < n and source[i + 1].isdigit())):
            m = NUMBER.match(source, i)
            add("number", m.group())
            i = m.end()
        elif NAME.match(source, i):
            m = NAME.match(source, i)
            add("name", m.group())
            i = m.end()
        else:
            for p in PUNCTUATORS:
                if source.startswith(p, i):
                    break
            else:
                raise Unreadable(f"line {line}: unexpected character {c!r}")
            if p in "{([":
                depth += 1
            elif p in "})]":
                depth -= 1
            add("punct", p)
            i += len(p)
    if templates:
        raise Unreadable("a template literal does not end")
    return tokens


class SideEffect(Exception):
    def __init__(self, line, what):
        super().__init__(f"line {line}: {what}")
        self.line, self.what = line, what


OPENERS = {"(": ")", "[": "]", "{": "}"}


class ModuleReader:
    """Walks the top-level statements of a module's tokens."""

    def __init__(self, tokens):
        self.t = tokens

    def text(self, i):
        return self.t[i].text if i < len(self.t) else ""

    def is_punct(self, i, text):
        return i < len(self.t) and self.t[i].kind == "punct" and self.t[i].text == text

    def is_name(self, i, text=None):
        return i < len(self.t) and self.t[i].kind == "name" and (text is None or self.t[i].text == text)

    def line(self, i):
        return self.t[min(i, len(self.t) - 1)].line if self.t else 0

    def closing(self, i):
        """The index just past the bracket that closes the one at i (templates count as brackets)."""
        stack = []
        j = i
        while j < len(self.t):
            tok = self.t[j]
            if tok.kind == "punct" and tok.text in OPENERS:
                stack.append(OPENERS[tok.text])
            elif tok.kind == "template-start":
                stack.append("template")
            elif tok.kind == "template-end":
                stack.pop()
            elif tok.kind == "punct" and tok.text in (")", "]", "}"):
                if not stack or stack.pop() != tok.text:
                    raise Unreadable(f"line {tok.line}: {tok.text} does not match")
            j += 1
            if not stack:
                return j
        raise Unreadable(f"line {self.line(i)}: {self.text(i)} is not closed")

    # Statements.
    def read(self):
        i = 0
        while i < len(self.t):
            i = self.statement(i)

    def statement(self, i):
        if self.is_punct(i, ";"):
            return i + 1
        if self.is_name(i, "import") and not self.is_punct(i + 1, "("):
            return self.import_declaration(i)
        if self.is_name(i, "export"):
            if self.is_name(i + 1, "default") or self.is_punct(i + 1, "{") or self.is_punct(i + 1, "*"):
                raise SideEffect(self.line(i), "an export of another form than `export <declaration>`")
            return self.declaration(i + 1, exported=True)
        return self.declaration(i, exported=False)

    def import_declaration(self, i):
        """The index after the import declaration at i."""
        j = self.imported_module(i) + 1
        return j + 1 if self.is_punct(j, ";") else j

    def imported_module(self, i):
        """The index of the module's name in the import declaration at i."""
        j = i + 1
        while j < len(self.t) and self.t[j].kind != "string":
            if self.is_punct(j, ";"):
                raise Unreadable(f"line {self.line(i)}: an import without a module")
            j += 1
        return j

    def declaration(self, i, exported):
        word = self.text(i)
        if self.is_name(i, "async") and self.is_name(i + 1, "function"):
            return self.function(i + 1)
        if word == "function" and self.is_name(i):
            return self.function(i)
        if word == "class" and self.is_name(i):
            return self.class_(i)
        if word in ("const", "let", "var") and self.is_name(i):
            return self.variables(i + 1)
        raise SideEffect(self.line(i), "a statement that runs when the module loads (" +
                         ("after export: " if exported else "") + f"starts with `{word}`)")

    def function(self, i):
        """`function [*] [name] (...) {...}` from i: the index after it."""
        j = i + 1
        if self.is_punct(j, "*"):
            j += 1
        if self.is_name(j):
            j += 1
        if not self.is_punct(j, "("):
            raise Unreadable(f"line {self.line(i)}: a function without parameters")
        j = self.closing(j)  # default values of parameters run when the function is called
        if not self.is_punct(j, "{"):
            raise Unreadable(f"line {self.line(i)}: a function without a body")
        return self.closing(j)

    def class_(self, i):
        j = i + 1
        if self.is_name(j) and self.text(j) != "extends":
            j += 1
        if self.is_name(j, "extends"):
            j += 1
            if not self.is_name(j):
                raise SideEffect(self.line(j), "a class that extends what an expression makes")
            j += 1
        if not self.is_punct(j, "{"):
            raise Unreadable(f"line {self.line(i)}: a class without a body")
        end = self.closing(j)
        # Static fields and blocks run when the class is defined.
        k = j + 1
        while k < end - 1:
            if self.is_name(k, "static") and not self.is_punct(k + 1, "("):
                after = k + 1
                if self.is_punct(after, "{") or (self.is_name(after) and self.is_punct(after + 1, "=")):
                    raise SideEffect(self.line(k), "a static member that runs when the class is defined")
            tok = self.t[k]
            k = self.closing(k) if tok.kind == "punct" and tok.text in OPENERS else k + 1
        return end

    def variables(self, i):
        j = i
        while True:
            if self.is_name(j):
                j += 1
            elif self.is_punct(j, "{") or self.is_punct(j, "["):
                raise SideEffect(self.line(j), "a destructuring declaration (it reads what it takes apart)")
            else:
                raise Unreadable(f"line {self.line(j)}: a declaration without a name")
            if self.is_punct(j, "="):
                j = self.expression(j + 1)
            if self.is_punct(j, ","):
                j += 1
                continue
            if self.is_punct(j, ";"):
                return j + 1
            if j >= len(self.t) or self.t[j].line > self.t[j - 1].line:
                return j  # the end of the line ends the declaration
            raise SideEffect(self.line(j), f"`{self.text(j)}` in the value of a declaration")

    # Expressions: only what runs nothing when it is evaluated.
    def new_line_ends(self, j, value_before):
        """Whether a line break before token j ends the expression before it: a value followed by
        the start of another on the next line (the semicolon the language inserts)."""
        if not value_before or j == 0 or self.t[j].line == self.t[j - 1].line:
            return False
        tok = self.t[j]
        if tok.kind == "name":
            return tok.text not in ("in", "instanceof", "of")
        return tok.kind in ("number", "string") or (tok.kind == "punct" and tok.text in ("{", "++", "--", "!", "~"))

    def expression(self, i, checking=True):
        """The index of the token that ends the expression from i (",", ";", a closing bracket, or
        the start of the next statement on a new line). When `checking`, raises SideEffect for what
        would run when it is evaluated; otherwise (a function's body) only finds its end."""
        j = i
        value_before = False  # the last token ended a value: "(" would call it, "." read from it
        while j < len(self.t) and not self.new_line_ends(j, value_before):
            tok = self.t[j]
            kind, text = tok.kind, tok.text
            if kind == "punct" and text in (",", ";", ")", "]", "}"):
                break
            if not checking:
                if kind == "punct" and text in OPENERS or kind == "template-start":
                    j = self.closing(j)
                    value_before = not self.is_punct(j, "=>")
                else:
                    j += 1
                    value_before = kind in ("name", "number", "string", "regex", "template") and \
                        text not in KEYWORDS_BEFORE_EXPRESSION
                continue
            if kind == "punct" and text == "(":
                end = self.closing(j)
                if self.is_punct(end, "=>"):
                    j, value_before = self.arrow_body(end + 1), True
                    continue
                if value_before:
                    raise SideEffect(tok.line, "a call")
                self.inner_expressions(j + 1, end - 1)
                j, value_before = end, True
            elif kind == "punct" and text == "[":
                if value_before:
                    raise SideEffect(tok.line, "a property read (`[...]`)")
                end = self.closing(j)
                self.inner_expressions(j + 1, end - 1)
                j, value_before = end, True
            elif kind == "punct" and text == "{":
                j, value_before = self.object_literal(j), True
            elif kind == "punct" and text in (".", "?."):
                raise SideEffect(tok.line, f"a property read (`.{self.text(j + 1)}`)")
            elif kind == "punct" and text in ASSIGNMENTS:
                raise SideEffect(tok.line, f"an assignment (`{text}`)")
            elif kind == "punct":
                j, value_before = j + 1, False
            elif kind in ("template", "template-start") and value_before:
                raise SideEffect(tok.line, "a tagged template (a call)")
            elif kind == "template-start":
                raise SideEffect(tok.line, "a template literal with ${...} in it")
            elif kind in ("string", "number", "regex", "template"):
                j, value_before = j + 1, True
            elif kind == "name" and text == "new":
                j, value_before = self.construction(j), True
            elif kind == "name" and text == "async" and (self.is_name(j + 1, "function") or self.is_punct(j + 1, "(")
                                                         or self.is_name(j + 1)):
                j += 1
            elif kind == "name" and text == "function":
                j, value_before = self.function(j), True
            elif kind == "name" and text == "class":
                j, value_before = self.class_(j), True
            elif kind == "name" and text in ("await", "yield", "delete", "import", "super"):
                raise SideEffect(tok.line, f"`{text}`")
            elif kind == "name" and self.is_punct(j + 1, "=>"):
                j, value_before = self.arrow_body(j + 2), True
            elif kind == "name" and text in KEYWORDS_BEFORE_EXPRESSION:
                j, value_before = j + 1, False
            else:  # a name, read
                j, value_before = j + 1, True
        return j

    def inner_expressions(self, i, end):
        """The comma-separated expressions of a bracket's inside [i, end)."""
        j = i
        while j < end:
            j = self.expression(j)
            if j < end and self.is_punct(j, ","):
                j += 1
            elif j < end:
                raise SideEffect(self.line(j), f"`{self.text(j)}`")

    def arrow_body(self, i):
        """Skips an arrow function's body: it runs when the function is called."""
        if self.is_punct(i, "{"):
            return self.closing(i)
        return self.expression(i, checking=False)

    def construction(self, i):
        name = self.text(i + 1)
        if not self.is_name(i + 1) or name not in INERT_CONSTRUCTORS:
            raise SideEffect(self.line(i), f"`new {name}`")
        j = i + 2
        if self.is_punct(j, "("):
            end = self.closing(j)
            self.inner_expressions(j + 1, end - 1)
            j = end
        return j

    def object_literal(self, i):
        end = self.closing(i)
        j = i + 1
        while j < end - 1:
            # A method: [async] [get|set] [*] name (...) {...}
            k = j
            while self.is_name(k) and self.text(k) in ("async", "get", "set") and not self.is_punct(k + 1, "(") \
                    and not self.is_punct(k + 1, ":") and not self.is_punct(k + 1, ","):
                k += 1
            if self.is_punct(k, "*"):
                k += 1
            if self.is_punct(k, "["):
                key_end = self.closing(k)
                self.inner_expressions(k + 1, key_end - 1)
            elif self.is_punct(k, "..."):
                j = self.expression(k + 1)
                j = j + 1 if self.is_punct(j, ",") else j
                continue
            else:
                key_end = k + 1
            if self.is_punct(key_end, "("):
                j = self.closing(self.closing(key_end))
            elif self.is_punct(key_end, ":"):
                j = self.expression(key_end + 1)
            else:
                j = key_end  # a shorthand: a name, read
            if self.is_punct(j, ","):
                j += 1
            elif j < end - 1:
                raise SideEffect(self.line(j), f"`{self.text(j)}` in an object literal")
        return end


def check_module(source):
    """Raises SideEffect for the first statement of `source` that acts when the module loads."""
    ModuleReader(tokenize(source)).read()


def imports_of(source):
    """The modules `source` imports, in order, as paths relative to its folder."""
    tokens = tokenize(source)
    reader = ModuleReader(tokens)
    found = []
    for j, tok in enumerate(tokens):
        # `import(...)` loads later; `x.import` and `{ import: 1 }` are no imports.
        if reader.is_name(j, "import") and not (j and tokens[j - 1].text == ".") and \
                not any(reader.is_punct(j + 1, p) for p in ("(", ":", ".")):
            found.append(os.path.normpath(tokens[reader.imported_module(j)].text[1:-1]).replace("\\", "/"))
    return found


def module_source(name):
    with open(os.path.join(MODULES, name), encoding="utf-8") as f:
        return f.read()


def import_graph(read, entry):
    """{module: [modules it imports, in order]} of every module reached from `entry`; `read(name)`
    gives a module's text."""
    graph, todo = {}, [entry]
    while todo:
        name = todo.pop()
        if name not in graph:
            graph[name] = imports_of(read(name))
            todo.extend(graph[name])
    return graph


def circles(graph):
    """Every import circle of `graph`, each as the list of modules round it from the alphabetically
    first and back to it. Only modules that reach each other (a strongly connected group) can
    be on one, so the circles are looked for inside each such group."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def connect(name):  # Tarjan's strongly connected components
        index[name] = low[name] = len(index)
        stack.append(name)
        on_stack.add(name)
        for imported in graph.get(name, []):
            if imported not in index:
                connect(imported)
                low[name] = min(low[name], low[imported])
            elif imported in on_stack:
                low[name] = min(low[name], index[imported])
        if low[name] == index[name]:
            group = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.add(member)
                if member == name:
                    break
            groups.append(group)

    for name in sorted(graph):
        if name not in index:
            connect(name)
    found = []
    for group in groups:
        for first in sorted(group):
            # Circles through `first` among the modules after it, so each is found once.
            allowed = {m for m in group if m >= first}
            path = [first]

            def walk(name):
                for imported in graph.get(name, []):
                    if imported == first:
                        found.append(path + [first])
                    elif imported in allowed and imported not in path:
                        path.append(imported)
                        walk(imported)
                        path.pop()
            walk(first)
    return sorted(found)


def describe(ring):
    return " → ".join(ring)


class ImportsWithoutCircles(unittest.TestCase):
    def test_no_module_is_imported_back_by_what_it_imports(self):
        graph = import_graph(module_source, ENTRY)
        for name, imported in graph.items():
            for dependency in imported:
                with self.subTest(module=name, imports=dependency):
                    self.assertTrue(os.path.isfile(os.path.join(MODULES, dependency)))
        found = circles(graph)
        self.assertEqual([], [describe(ring) for ring in found],
                         "import circles: " + "; ".join(describe(ring) for ring in found))

    def test_the_walk_finds_every_circle(self):
        sources = {
            "main.js": "import { a } from './a.js';\nimport './c.js';\n",
            "a.js": "import { b } from './b.js';\nexport const a = 1;\n",
            "b.js": "import { a } from './a.js';\nimport { c } from './c.js';\nexport const b = 2;\n",
            "c.js": "import { d } from './d.js';\nexport const c = 3;\n",
            "d.js": "import { b } from './b.js';\nexport const d = 4;\n",
        }
        graph = import_graph(sources.__getitem__, "main.js")
        self.assertEqual(graph, {"main.js": ["a.js", "c.js"], "a.js": ["b.js"], "b.js": ["a.js", "c.js"],
                                 "c.js": ["d.js"], "d.js": ["b.js"]})
        self.assertEqual([describe(ring) for ring in circles(graph)],
                         ["a.js → b.js → a.js", "b.js → c.js → d.js → b.js"])
        # Two circles through the same modules, and one of a module with itself.
        self.assertEqual([describe(ring) for ring in circles({"p.js": ["q.js", "r.js"], "q.js": ["p.js", "r.js"],
                                                              "r.js": ["p.js", "r.js"]})],
                         ["p.js → q.js → p.js", "p.js → q.js → r.js → p.js", "p.js → r.js → p.js", "r.js → r.js"])
        self.assertEqual(circles({"main.js": ["x.js", "y.js"], "x.js": ["y.js"], "y.js": []}), [])


class NothingRunsAtLoad(unittest.TestCase):
    def test_only_main_js_acts_when_it_is_loaded(self):
        modules = sorted(n for n in os.listdir(MODULES) if n.endswith(".js") and n not in (ENTRY, "early.js"))
        self.assertGreater(len(modules), 10)
        acting = []
        for name in modules:
            try:
                check_module(module_source(name))
            except SideEffect as e:
                line = module_source(name).split("\n")[e.line - 1].strip()
                acting.append(f"{name}:{e.line}: {e.what}: {line}")
        self.assertEqual([], acting, "modules that act when they load:\n" + "\n".join(acting))

    def test_main_js_and_early_js_are_read_too(self):
        # The tokenizer reads every script of the page, also those allowed to act.
        for name in (ENTRY, "early.js"):
            with self.subTest(module=name):
                self.assertGreater(len(tokenize(module_source(name))), 10)

    def test_what_may_stand_at_the_top_of_a_module(self):
        inert = [
            "import { a, b } from './a.js';\nimport './c.js';\n",
            "export const A = 1, B = 'two', C = -3 * 4 + 0x10, D = null, E = !true;\nlet f, g = 0;\n",
            "export const o = { a: [1, 'x', { b: /[/}\\]]+/g }], 'c-d': null, [A]: 2, m(x) { go(x); }, get g() { return y(); } };\n",
            "export const id = x => document.getElementById(x), two = (a, b = f()) => a(b);\n",
            "const h = async e => { await fetch(e); };\nconst k = function named() { run(); };\n",
            "export function f(a) { document.addEventListener('click', a); }\nexport async function g() {}\n",
            "export class A extends B { constructor() { super(); window.x = 1; } static m() { go(); } }\n",
            "const s = new Set(), m = new Map([[1, 2]]), w = new WeakMap;\n",
            "const t = `plain`, u = 'a' + \"b\" + `c`;\nconst v = ok ? 1 : 2;\n",
            "// A comment: document.write();\n/* f();\n*/\nconst x = 1 / 2 / 3;\n",
            "function f() { const r = `a${ { b: '}' }.b }c`; return r; }\n",
            "const q = { ...rest, a };\nconst z = [...list];\n",
        ]
        acting = {
            "a call": "document.addEventListener('click', f);\n",
            "a call in a value": "export const listEl = $('list');\n",
            "a property read": "const base = location.pathname;\n",
            "a call in an object": "const o = { a: f() };\n",
            "a call in an array": "const a = [1, g(2)];\n",
            "a call in parentheses": "const a = (1, g(2));\n",
            "a constructor that acts": "const p = new ResizeObserver(f);\n",
            "a constructor of an unknown class": "const p = new Thing();\n",
            "a loop": "for (const x of y) z(x);\n",
            "a block": "try { x(); } catch (e) {}\n",
            "an if": "if (a) b();\n",
            "an assignment in a value": "let k = a = 1;\n",
            "an increment": "let k = a++;\n",
            "a tagged template": "const t = tag`x`;\n",
            "a template with a substitution": "const t = `x${f()}`;\n",
            "a static field": "class A { static x = f(); }\n",
            "a static block": "class A { static { f(); } }\n",
            "a destructuring": "const { a } = b;\n",
            "an exported call": "export const a = f();\n",
            "a call after functions": "function f() {}\nf();\n",
            "a call after an arrow": "const f = () => 1\nf();\n",
            "an immediately called arrow": "const f = (() => g())();\n",
            "a default export": "export default 1;\n",
        }
        for source in inert:
            with self.subTest(source=source):
                check_module(source)
        for case, source in acting.items():
            with self.subTest(case=case):
                with self.assertRaises(SideEffect):
                    check_module(source)


if __name__ == "__main__":
    unittest.main()
