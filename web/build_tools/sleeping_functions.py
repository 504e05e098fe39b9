# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The functions that Asyncify must instrument: those on a path from the
module's exports to an import that sleeps, read from the linked module.

    sleeping_functions.py MODULE.wasm LIST.json IMPORT...

MODULE.wasm is the program linked as it is with Asyncify, but without it
and with its functions' names (--profiling-funcs): the module that
Asyncify instruments, whose optimizations have already inlined some
functions and merged others. IMPORT names a sleeping import by its
function's name. LIST.json is written for -sASYNCIFY_ONLY=@LIST.

Asyncify's own analysis takes every indirect call for one that may sleep,
and so instruments the whole of the standard library's streams and
locales. Here an indirect call goes only where it can, as clang emits
calls: a call_indirect traps on a type that differs; a virtual call loads
its target from slot N of a vtable loaded from the object, and goes to a
function that a vtable holds at N; when the object is the `this` of a
member function of class C, only to those of C's vtables and its derived
classes'; a plain pointer cannot point to a virtual function. The vtables,
their classes and the classes' bases are read from the module's data:
each vtable is a run of table indices after its offset to the top and its
pointer to type information, which lies above every table index.
"""

import argparse
import json
import re
import subprocess
import sys

FUNCTION = re.compile(r"^ \(func \$(\S+)(.*)$")
IMPORT = re.compile(r'^ \(import "[^"]*" "[^"]*" \(func \$(\S+)(.*)\)\)$')
EXPORT = re.compile(r'^ \(export "[^"]*" \(func \$(\S+)\)\)$')
ELEMENTS = re.compile(r"^ \(elem \(i32\.const (\d+)\)(.*)\)$")
DATA = re.compile(r'^ \(data (?:\$\S+ )?\(i32\.const (\d+)\) "(.*)"\)$')
TABLE = re.compile(r"^ \(table \$\S+ (\d+)")
TOKEN = re.compile(r"\(|\)|[^\s()]+")
ESCAPE = re.compile(r"\\([0-9a-fA-F]{2}|.)")
NAMED_ESCAPES = {"t": 9, "n": 10, "r": 13, '"': 34, "'": 39, "\\": 92}
THIS_CHANGED = re.compile(r"\(local\.(?:set|tee) \$0[\s)]")
SINGLE_BASE = "N10__cxxabiv120__si_class_type_infoE"
SEVERAL_BASES = "N10__cxxabiv121__vmi_class_type_infoE"


def signature(header):
    """Binaryen's name for a function's type, from its header."""
    parameters = re.findall(r"\(param \$\S+ (\w+)\)", header) or re.findall(
        r"\(param ((?:\w+ ?)+)\)", header)
    parameters = " ".join(parameters).split()
    results = " ".join(re.findall(r"\(result ((?:\w+ ?)+)\)", header)).split()
    return "_".join(parameters or ["none"]) + "_=>_" + "_".join(results or ["none"])


def unescaped(name):
    return re.sub(r"\\([0-9a-f]{2})", lambda match: chr(int(match.group(1), 16)), name)


def data_bytes(literal):
    def byte(match):
        code = match.group(1)
        return chr(int(code, 16)) if len(code) == 2 else chr(NAMED_ESCAPES[code])
    return ESCAPE.sub(byte, literal).encode("latin-1")


def parse_expressions(tokens):
    """The nested lists of a function body's folded text, without the
    parenthesis that closes the function."""
    stack = [[]]
    for token in tokens:
        if token == "(":
            stack.append([])
        elif token == ")" and len(stack) > 1:
            done = stack.pop()
            stack[-1].append(done)
        else:
            stack[-1].append(token)
    return stack[0]


def load(expression):
    """(N, X) for (i32.load offset=N X), else None."""
    if not isinstance(expression, list) or len(expression) < 2 or expression[0] != "i32.load":
        return None
    offsets = [part for part in expression[1:-1]
               if isinstance(part, str) and part.startswith("offset=")]
    return (int(offsets[0][len("offset="):]) if offsets else 0), expression[-1]


def virtual_call(callee):
    """(slot, on `this`) when a call_indirect's target is loaded from a
    vtable that is itself loaded from an object,
    (i32.load offset=N (i32.load X)); else None."""
    outer = load(callee)
    inner = outer and load(outer[1])
    if not inner:
        return None
    return outer[0], inner[0] == 0 and inner[1] == ["local.get", "$0"]


def indirect_calls(body):
    """(type, slot or None, on `this`) for each call_indirect."""
    calls = []
    this_kept = not THIS_CHANGED.search(body)

    def visit(expression):
        if not isinstance(expression, list) or not expression:
            return
        if expression[0] == "call_indirect":
            call_type = expression[1][1].lstrip("$")
            virtual = virtual_call(expression[-1])
            if virtual is None:
                calls.append((call_type, None, False))
            else:
                calls.append((call_type, virtual[0], virtual[1] and this_kept))
        for part in expression[1:]:
            visit(part)

    for expression in parse_expressions(TOKEN.findall(body)):
        visit(expression)
    return calls


class Module:
    def __init__(self, text):
        self.types = {}       # function -> its type
        self.calls = {}       # function -> the functions it calls directly
        self.indirect = {}    # function -> [(type, slot or None, on `this`)]
        self.imports = set()  # the functions that are imports
        self.exports = set()
        self.table = {}       # table index -> function
        self.table_size = 0
        self.data = []        # (address, bytes)
        self.read(text)
        self.memory = {address + offset: byte for address, content in self.data
                       for offset, byte in enumerate(content)}

    def read(self, text):
        current, body = None, []
        for line in text.split("\n"):
            if line.startswith(" (") and current is not None:
                self.finish(current, body)
                current = None
            if match := FUNCTION.match(line):
                current, body = match.group(1), []
                self.types[current] = signature(match.group(2))
            elif current is not None:
                body.append(line)
            elif match := IMPORT.match(line):
                self.imports.add(match.group(1))
                self.types[match.group(1)] = signature(match.group(2))
                self.calls[match.group(1)] = set()
                self.indirect[match.group(1)] = []
            elif match := EXPORT.match(line):
                self.exports.add(match.group(1))
            elif match := ELEMENTS.match(line):
                for index, name in enumerate(match.group(2).split(), int(match.group(1))):
                    self.table[index] = name.lstrip("$")
            elif match := DATA.match(line):
                self.data.append((int(match.group(1)), data_bytes(match.group(2))))
            elif match := TABLE.match(line):
                self.table_size = int(match.group(1))
        if current is not None:
            self.finish(current, body)

    def finish(self, name, body):
        text = "\n".join(body)
        self.calls[name] = set(re.findall(r"\(call \$([^\s()]+)", text))
        self.indirect[name] = indirect_calls(text)

    def word(self, address):
        return int.from_bytes(bytes(self.memory.get(address + offset, 0) for offset in range(4)),
                              "little")

    def string(self, address):
        end = address
        while self.memory.get(end, 0) != 0:
            end += 1
        return bytes(self.memory[at] for at in range(address, end)).decode("latin-1")

    def vtables(self):
        """(address point, type information, [functions]) of each vtable."""
        low = min(address for address, _ in self.data)
        high = max(address + len(content) for address, content in self.data)
        if self.table_size > low:
            sys.exit(f"a table of {self.table_size} functions reaches the data at {low}: "
                     "its indices and pointers into the data could no longer be told apart")
        found = []
        for address, content in self.data:
            start = address + (-address) % 4
            for at in range(start + 8, address + len(content) - 3, 4):
                offset_to_top = self.word(at - 8)
                type_information = self.word(at - 4)
                if (self.word(at) not in self.table or self.word(at - 4) in self.table
                        or not (offset_to_top == 0 or offset_to_top >= 1 << 31)
                        or not low <= type_information < high):
                    continue
                entries, next_at = [], at
                while self.word(next_at) in self.table:
                    entries.append(self.table[self.word(next_at)])
                    next_at += 4
                found.append((at, type_information, entries))
        return found


class Classes:
    """The module's polymorphic classes, from their type information."""

    def __init__(self, module, vtables, cxxfilt):
        self.module = module
        information = sorted({type_information for _, type_information, _ in vtables})
        self.names = dict(zip(information, demangled_class_names(
            cxxfilt, [module.string(module.word(address + 4)) for address in information])))
        self.by_name = {name: address for address, name in self.names.items()}
        self.derived = {address: {address} for address in information}
        for address in information:
            for base in self.ancestors(address):
                self.derived.setdefault(base, {base}).add(address)

    def bases(self, address):
        kind_vtable = self.module.word(address)
        kind = self.module.string(self.module.word(self.module.word(kind_vtable - 4) + 4))
        if kind == SINGLE_BASE:
            return [self.module.word(address + 8)]
        if kind == SEVERAL_BASES:
            count = self.module.word(address + 12)
            return [self.module.word(address + 16 + 8 * index) for index in range(count)]
        return []

    def ancestors(self, address):
        found, todo = set(), self.bases(address)
        while todo:
            base = todo.pop()
            if base not in found:
                found.add(base)
                todo.extend(self.bases(base))
        return found

    def of_member(self, function):
        """The type information of the class whose member the function is,
        when that class is polymorphic."""
        name = unescaped(function)
        best = None
        for class_name, address in self.by_name.items():
            rest = name[len(class_name) + 2:]
            if (name.startswith(class_name + "::") and "::" not in rest.split("(")[0]
                    and (best is None or len(class_name) > len(self.names[best]))):
                best = address
        return best


def demangled_class_names(cxxfilt, mangled):
    """c++filt's names, which are the module's own, for mangled types."""
    result = subprocess.run([cxxfilt], input="".join(f"_ZTS{name}\n" for name in mangled),
                            capture_output=True, text=True, check=True)
    prefix = "typeinfo name for "
    return [line[len(prefix):] if line.startswith(prefix) else line
            for line in result.stdout.splitlines()]


class CallGraph:
    """Where each call of the module may go."""

    def __init__(self, module, cxxfilt):
        self.module = module
        vtables = module.vtables()
        self.classes = Classes(module, vtables, cxxfilt)
        self.held = {}  # function -> {(slot, type information)} of the vtables that hold it
        for _, type_information, entries in vtables:
            for index, function in enumerate(entries):
                self.held.setdefault(function, set()).add((4 * index, type_information))
        self.by_type = {}
        for function in set(module.table.values()):
            self.by_type.setdefault(module.types[function], set()).add(function)

    def callees(self, function):
        found = set(self.module.calls.get(function, ()))
        indirect = self.module.indirect.get(function, ())
        # The classes whose vtables a call on `this` may use, if known.
        this_classes = (self.classes.derived.get(self.classes.of_member(function))
                        if any(on_this for _, _, on_this in indirect) else None)
        for call_type, slot, on_this in indirect:
            allowed = this_classes if on_this else None
            found.update(target for target in self.by_type.get(call_type, ())
                         if self.may_go(target, slot, allowed))
        return found

    def may_go(self, target, slot, allowed):
        held = self.held.get(target)
        if held is None:
            return True
        return slot is not None and any(
            held_slot == slot and (allowed is None or information in allowed)
            for held_slot, information in held)


def sleeping_functions(graph, sleeping_imports):
    """The functions that the exports run and that may reach a sleeping
    import, with the imports."""
    module = graph.module
    callees = {}
    seen, todo = set(), list(module.exports)
    while todo:
        function = todo.pop()
        if function not in seen:
            seen.add(function)
            callees[function] = graph.callees(function)
            todo.extend(callees[function])
    sleeping = set(sleeping_imports)
    while added := {function for function, called in callees.items()
                    if function not in sleeping and called & sleeping}:
        sleeping |= added
    return sleeping - module.imports


def pattern(name):
    """The function's name as emcc and Asyncify's list take it. Asyncify
    splits the list at commas outside brackets, and so cannot take an
    unbalanced angle bracket, as in operator<<; emcc turns every '.' into
    a blank. Those parts become a wildcard, which may match more
    functions, never fewer."""
    name = unescaped(name)
    name = re.sub(r"operator(<<=?|>>=?|<=>|<=|>=|->\*?|<|>)", "operator*", name)
    if "." in name:
        name = name[:name.index(".")]
        if "(" in name:
            name = name[:name.index("(")]
        name += "*"
    return name


def as_optimized(linked, optimized, functions, sleeping_imports):
    """The functions as the optimized module has them: without those that
    its optimizations inlined, and with those that they made, merging
    similar functions into one, or kept for identical ones, where a
    sleeping function calls them or they call one."""
    listed = {function for function in functions if function in optimized.calls}
    while added := {function for function in optimized.calls
                    if function not in listed and made_sleeping(function, linked, optimized,
                                                                listed, sleeping_imports)}:
        listed |= added
    return listed


def made_sleeping(function, linked, optimized, listed, sleeping_imports):
    calls_sleeping = bool(optimized.calls[function] & (listed | set(sleeping_imports)))
    called_by_sleeping = any(function in optimized.calls[caller] for caller in listed)
    if function not in linked.calls:
        return calls_sleeping or called_by_sleeping
    return calls_sleeping and called_by_sleeping


def read_module(wasm_dis, path, sleeping_imports):
    text = subprocess.run([wasm_dis, path], check=True, capture_output=True, text=True).stdout
    module = Module(text)
    missing = [name for name in sleeping_imports if name not in module.imports]
    if missing:
        sys.exit(f"{path} imports no {', '.join(missing)}")
    return module


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linked", required=True, help="the module as linked, unoptimized")
    parser.add_argument("--optimized", required=True, help="the module as optimized")
    parser.add_argument("--output", required=True, help="the list to write")
    parser.add_argument("--wasm-dis", default="wasm-dis")
    parser.add_argument("--cxxfilt", default="c++filt")
    parser.add_argument("imports", nargs="+", help="the sleeping imports")
    arguments = parser.parse_args()
    linked = read_module(arguments.wasm_dis, arguments.linked, arguments.imports)
    functions = sleeping_functions(CallGraph(linked, arguments.cxxfilt), arguments.imports)
    optimized = read_module(arguments.wasm_dis, arguments.optimized, arguments.imports)
    functions = as_optimized(linked, optimized, functions, arguments.imports)
    with open(arguments.output, "w", encoding="utf-8") as output:
        json.dump(sorted({pattern(name) for name in functions}), output, indent=0)
        output.write("\n")


if __name__ == "__main__":
    main()
