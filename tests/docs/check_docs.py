#!/usr/bin/env python3
"""Builds and runs the code blocks of proctor's documentation.

Every fenced block of README.md and docs/**/*.md must carry a tag from
TAGS; a block without one, or with another, fails the check, so that no
example escapes it. What each tag means is written down in
docs/writing-docs.md, which this script implements:

  cpp                  a complete translation unit: compiled on its own into
                       a test executable (proctor::main, or proctor::proctor
                       when it defines main) with -Wall -Wextra -Werror
  cpp project=P file=F the file F of the project P
  cmake                valid CMake whose commands exist once proctor's
                       package and FetchContent are loaded
  cmake project=P      the CMakeLists.txt of the project P
  console project=P    a transcript: each "$ command" runs in a copy of P
                       whose build directory is ./build, and its output
                       (stdout and stderr together) must be the lines that
                       follow it; a line "..." stands for any lines
  sh                   shell commands: bash must parse them
  json                 each line, or else the whole block, must parse
  xml                  must be well formed
  text                 not checked (sample output, a synopsis)
  starlark, bzl, python  must parse as Python

All blocks go into one CMake project, configured and built once against
an installed proctor (--prefix, or --install-from a build tree).

  check_docs.py --source ROOT (--prefix DIR | --install-from BUILD)
                --work DIR [--only FILE...] [--cxx COMPILER]
"""

import argparse
import ast
import json
import os
import re
import shutil
import subprocess
import sys
import xml.dom.minidom
from dataclasses import dataclass, field
from pathlib import Path

TAGS = {"cpp", "cmake", "console", "sh", "json", "xml", "text", "starlark", "bzl", "python"}
ATTRIBUTES = {"cpp": {"project", "file"}, "cmake": {"project"}, "console": {"project"}}
FENCE = re.compile(r"^(?P<indent> *)(?P<fence>`{3,}|~{3,})(?P<info>.*)$")
LIST_ITEM = re.compile(r"^ *([-*+]|\d+[.)]) ")
PROJECT_NAME = re.compile(r"^[a-z][a-z0-9_]*$")
FILE_NAME = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_.-]*$")
# CMake's flow control, which `if(COMMAND ...)` does not report.
CMAKE_KEYWORDS = {
    "if", "elseif", "else", "endif", "foreach", "endforeach", "while", "endwhile",
    "function", "endfunction", "macro", "endmacro", "block", "endblock", "return",
    "break", "continue",
}


@dataclass
class Block:
    path: Path  # relative to the source tree
    line: int  # of the first line of content
    tag: str
    attributes: dict
    text: str

    def where(self):
        return f"{self.path}:{self.line - 1}"


@dataclass
class Project:
    name: str
    cmake: Block = None
    files: dict = field(default_factory=dict)
    transcripts: list = field(default_factory=list)


errors = []
# (first line, last line, block) of the generated CMakeLists.txt
generated_lines = []


def error(block, message):
    errors.append(f"{block.where()}: {message}" if block else message)


def read_blocks(root, relative):
    lines = (root / relative).read_text(encoding="utf-8").split("\n")
    blocks = []
    i = 0
    in_list = False
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            # An indented code block would escape the checks: outside a
            # list, a line indented by four spaces after a blank line is one.
            line = lines[i]
            if LIST_ITEM.match(line):
                in_list = True
            elif line and not line[0].isspace():
                in_list = in_list and i > 0 and lines[i - 1].strip() != ""
            if (not in_list and i > 0 and not lines[i - 1].strip() and
                    re.match(r"( {4}|\t)\s*\S", line)):
                errors.append(f"{relative}:{i + 1}: an indented code block; "
                              "fence it with a tag instead (see docs/writing-docs.md)")
            i += 1
            continue
        indent, fence = len(opening["indent"]), opening["fence"]
        words = opening["info"].split()
        start = i + 1
        i = start
        content = []
        while i < len(lines):
            closing = FENCE.match(lines[i])
            if (closing and closing["fence"][0] == fence[0] and
                    len(closing["fence"]) >= len(fence) and not closing["info"].strip()):
                break
            line = lines[i]
            content.append(line[indent:] if line[:indent].strip() == "" else line.lstrip())
            i += 1
        block = Block(relative, start + 1, words[0] if words else "", {}, "\n".join(content) + "\n")
        if i == len(lines):
            error(block, "the block is never closed")
        i += 1
        if block.tag not in TAGS:
            error(block, f"a block tagged {block.tag or '(nothing)'!r}; the tags are "
                  + ", ".join(sorted(TAGS)) + " (see docs/writing-docs.md)")
            continue
        for word in words[1:]:
            key, _, value = word.partition("=")
            if key not in ATTRIBUTES.get(block.tag, set()) or not value:
                error(block, f"{block.tag} block: unknown attribute {word!r}")
            else:
                block.attributes[key] = value
        blocks.append(block)
    return blocks


def cmake_commands(text):
    """The names of the commands a piece of CMake calls, outside comments
    and arguments."""
    names = []
    i, depth, n = 0, 0, len(text)
    while i < n:
        c = text[i]
        if c == "#":
            bracket = re.match(r"#\[(=*)\[", text[i:])
            if bracket:
                end = text.find("]" + bracket[1] + "]", i)
                i = n if end < 0 else end + len(bracket[1]) + 2
            else:
                end = text.find("\n", i)
                i = n if end < 0 else end
        elif c == '"':
            i += 1
            while i < n and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
            i += 1
        elif c == "[" and re.match(r"\[(=*)\[", text[i:]):
            equals = re.match(r"\[(=*)\[", text[i:])[1]
            end = text.find("]" + equals + "]", i)
            i = n if end < 0 else end + len(equals) + 2
        elif c == "(":
            depth += 1
            i += 1
        elif c == ")":
            depth = max(0, depth - 1)
            i += 1
        elif depth == 0 and (c.isalpha() or c == "_"):
            word = re.match(r"[A-Za-z_][A-Za-z0-9_]*", text[i:])[0]
            i += len(word)
            names.append(word)
        else:
            i += 1
    return names


def cmake_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$") + '"'


def write_if_changed(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


def line_directive(block):
    return f'#line {block.line} "{block.path}"\n'


def generate(blocks, top):
    """Writes the project of all blocks into `top`; returns the projects."""
    projects = {}
    standalone_cpp, standalone_cmake = [], []
    for block in blocks:
        name = block.attributes.get("project")
        if name is not None and not PROJECT_NAME.match(name):
            error(block, f"project name {name!r}: lowercase letters, digits and _")
            continue
        project = projects.setdefault(name, Project(name)) if name else None
        if block.tag == "cpp":
            file = block.attributes.get("file")
            if (file is None) != (project is None):
                error(block, "a cpp block takes both project= and file=, or neither")
            elif file is None:
                standalone_cpp.append(block)
            elif not FILE_NAME.match(file) or file == "CMakeLists.txt":
                error(block, f"file name {file!r}")
            elif file in project.files:
                error(block, f"a second {file} in project {name}")
            else:
                project.files[file] = block
        elif block.tag == "cmake":
            if project is None:
                standalone_cmake.append(block)
            elif project.cmake is not None:
                error(block, f"a second CMakeLists.txt for project {name}")
            else:
                project.cmake = block
        elif block.tag == "console":
            if project is None:
                error(block, "a console block runs in a project: add project=NAME "
                      "(output that is not run is a text block)")
            else:
                project.transcripts.append(block)
    for project in projects.values():
        if project.cmake is None:
            where = (project.files and next(iter(project.files.values()))) or project.transcripts[0]
            error(where, f"project {project.name} has no cmake block (its CMakeLists.txt)")

    out = [
        "# Generated by tests/docs/check_docs.py from the documentation's blocks.",
        "cmake_minimum_required(VERSION 3.25)",
        "project(docs_blocks LANGUAGES CXX)",
        "find_package(proctor CONFIG REQUIRED)",
        "include(FetchContent)",
        "enable_testing()",
    ]
    for index, block in enumerate(standalone_cpp):
        source = f"blocks/cpp_{index}.cc"
        write_if_changed(top / source, line_directive(block) + block.text)
        target = f"docs_cpp_{index}"
        library = "proctor::proctor" if re.search(r"\bint\s+main\s*\(", block.text) else "proctor::main"
        out += [f"add_executable({target} {source})",
                f"target_compile_options({target} PRIVATE -Wall -Wextra -Werror)",
                f"target_link_libraries({target} PRIVATE {library})"]
    for index, block in enumerate(standalone_cmake):
        # A function that is never called: CMake parses its body, runs none
        # of it. Each command it calls must exist.
        defined = set(re.findall(r"(?:function|macro)\s*\(\s*([A-Za-z_][A-Za-z0-9_]*)", block.text, re.I))
        out.append(f"# {block.where()}")
        first = sum(line.count("\n") + 1 for line in out) + 1
        out.append(f"function(docs_cmake_block_{index})\n{block.text}endfunction()")
        generated_lines.append((first, first + block.text.count("\n") + 1, block))
        for name in sorted(set(cmake_commands(block.text))):
            if name.lower() in CMAKE_KEYWORDS or name in defined:
                continue
            message = cmake_string(f"{block.where()}: the block calls {name}(), no such command")
            out.append(f"if(NOT COMMAND {name})\n  message(SEND_ERROR {message})\nendif()")
    for project in projects.values():
        if project.cmake is None:
            continue
        directory = top / f"project_{project.name}"
        write_if_changed(directory / "CMakeLists.txt", project.cmake.text)
        for file, block in project.files.items():
            # As the reader has it: no #line, whose file name a failure
            # would show.
            write_if_changed(directory / file, block.text)
        out.append(f"add_subdirectory(project_{project.name})")
    write_if_changed(top / "CMakeLists.txt", "\n".join(out) + "\n")
    return projects


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


def check_sh(block):
    result = run(["bash", "-n"], input=block.text)
    if result.returncode != 0:
        error(block, "bash cannot parse the block:\n" + result.stdout)


def check_json(block):
    lines = [line for line in block.text.split("\n") if line.strip()]
    try:
        for line in lines:
            json.loads(line)
    except ValueError:
        try:
            json.loads(block.text)
        except ValueError as e:
            error(block, f"neither JSON lines nor a JSON document: {e}")


def check_xml(block):
    try:
        xml.dom.minidom.parseString(block.text)
    except Exception as e:  # the parser's errors have no common base
        error(block, f"not well-formed XML: {e}")


def check_python(block):
    try:
        ast.parse(block.text)
    except SyntaxError as e:
        error(block, f"does not parse: {e}")


# Durations vary from run to run: both sides have them replaced.
DURATIONS = [
    (re.compile(r"\b\d+\.\d+(s\b| sec\b)"), r"N\1"),
    (re.compile(r'("exec_time": ?)[0-9.eE+-]+'), r"\1N"),
    (re.compile(r'(time=")[0-9.]+(")'), r"\1N\2"),
]


def normalise(text):
    for pattern, replacement in DURATIONS:
        text = pattern.sub(replacement, text)
    return text


def parse_transcript(block):
    """[(line, command, expected output lines)]"""
    steps = []
    for offset, line in enumerate(block.text[:-1].split("\n")):
        if line.startswith("$ "):
            steps.append((block.line + offset, line[2:], []))
        elif not steps:
            error(block, "a transcript starts with a line \"$ command\"")
            return []
        else:
            steps[-1][2].append(line)
    return steps


def matches(expected_lines, actual):
    pattern = ""
    for line in expected_lines:
        pattern += r"(?:.*\n)*?" if line == "..." else re.escape(normalise(line)) + r"\n"
    return re.fullmatch(pattern, normalise(actual)) is not None


def check_transcripts(project, binary_dir, work):
    # The reader's view: the project's files with its build directory at
    # ./build.
    source_dir = binary_dir.parent.parent / f"project_{project.name}"
    cwd = work / "run" / project.name
    shutil.rmtree(cwd, ignore_errors=True)
    cwd.mkdir(parents=True)
    (cwd / "build").symlink_to(binary_dir, target_is_directory=True)
    for file in ["CMakeLists.txt", *project.files]:
        shutil.copy(source_dir / file, cwd / file)
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(cwd),
        "LC_ALL": "C.UTF-8",
        # One worker: results in name order, as the transcripts show them.
        "PROCTOR_TEST_THREADS": "1",
    }
    for block in project.transcripts:
        for line, command, expected in parse_transcript(block):
            result = run(["bash", "-c", command], cwd=cwd, env=env, timeout=120)
            # Failures name the source files as the compiler got them: in
            # full. The transcripts show them relative to the project.
            actual = result.stdout.replace(str(source_dir) + "/", "")
            if not matches(expected, actual):
                errors.append(f"{block.path}:{line}: `{command}` printed\n{actual}"
                              "--- instead of\n" + "\n".join(expected) + "\n---")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    installed = parser.add_mutually_exclusive_group(required=True)
    installed.add_argument("--prefix", type=Path)
    installed.add_argument("--install-from", type=Path)
    parser.add_argument("--only", nargs="*", help="documents relative to the source tree")
    parser.add_argument("--cxx", default=None)
    parser.add_argument("--jobs", default="2")
    args = parser.parse_args()
    root = args.source.resolve()
    work = args.work.resolve()
    work.mkdir(parents=True, exist_ok=True)

    documents = args.only or ["README.md"] + sorted(
        str(p.relative_to(root)) for p in (root / "docs").rglob("*.md"))
    blocks = []
    for document in documents:
        blocks += read_blocks(root, Path(document))
    checks = {"sh": check_sh, "json": check_json, "xml": check_xml,
              "python": check_python, "starlark": check_python, "bzl": check_python}
    for block in blocks:
        checks.get(block.tag, lambda b: None)(block)

    top = work / "blocks"
    projects = generate(blocks, top)
    if errors:
        return report(blocks)

    prefix = args.prefix
    if prefix is None:
        prefix = work / "prefix"
        shutil.rmtree(prefix, ignore_errors=True)
        result = run(["cmake", "--install", str(args.install_from), "--prefix", str(prefix)])
        if result.returncode != 0:
            errors.append("cmake --install failed:\n" + result.stdout)
            return report(blocks)
    build = top / "build"
    configure = ["cmake", "-S", str(top), "-B", str(build), "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_PREFIX_PATH={prefix.resolve()}"]
    if args.cxx:
        configure.append(f"-DCMAKE_CXX_COMPILER={args.cxx}")
    for step in [configure, ["cmake", "--build", str(build), "-j", args.jobs, "--", "-k", "0"]]:
        result = run(step, cwd=top)
        if result.returncode != 0:
            errors.append(f"{' '.join(step)} failed:\n{result.stdout}")
            for number in sorted({int(n) for n in re.findall(r"CMakeLists.txt:(\d+)", result.stdout)}):
                for first, last, block in generated_lines:
                    if first <= number <= last:
                        error(block, f"CMake's error at CMakeLists.txt:{number} is in this block")
            return report(blocks)
    for project in projects.values():
        if project.transcripts and project.cmake is not None:
            check_transcripts(project, build / f"project_{project.name}", work)
    return report(blocks)


def report(blocks):
    for message in errors:
        print(message, file=sys.stderr)
    if errors:
        print(f"check_docs: {len(errors)} problem(s) in the documentation's blocks", file=sys.stderr)
        return 1
    counts = {}
    for block in blocks:
        counts[block.tag] = counts.get(block.tag, 0) + 1
    print("check_docs: all blocks pass: " + ", ".join(f"{n} {t}" for t, n in sorted(counts.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
