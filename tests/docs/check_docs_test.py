#!/usr/bin/env python3
"""The docs check itself: each way a block can be wrong fails it, with a
message naming the document, the line and the fault; a document whose
blocks are all right passes.

  check_docs_test.py --install-from BUILD --work DIR
"""

import argparse
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
FENCE = "```"

# A document that passes: every tag, a project with a header, a source,
# its CMakeLists.txt and a transcript with a "..." line.
GOOD = f"""# Good

{FENCE}cpp
#include <proctor/proctor.h>

PROCTOR_TEST(alone) {{ PROCTOR_ASSERT_EQ(1 + 1, 2); }}
{FENCE}

- In a list:

  {FENCE}cmake
  proctor_add_tests(some_target NAME whole)  # not run: the target need not exist
  {FENCE}

{FENCE}cpp project=pair file=pair.h
#pragma once
inline int twice(int x) {{ return 2 * x; }}
{FENCE}

{FENCE}cpp project=pair file=pair_test.cc
#include "pair.h"

#include <proctor/proctor.h>

namespace pair {{
PROCTOR_TEST(doubles) {{ PROCTOR_ASSERT_EQ(twice(2), 4); }}
PROCTOR_TEST(fails) {{ PROCTOR_EXPECT_EQ(twice(2), 5); }}
}}  // namespace pair
{FENCE}

{FENCE}cmake project=pair
cmake_minimum_required(VERSION 3.25)
project(pair LANGUAGES CXX)
find_package(proctor CONFIG REQUIRED)
add_executable(pair_test pair_test.cc)
target_link_libraries(pair_test PRIVATE proctor::main)
{FENCE}

{FENCE}console project=pair
$ ./build/pair_test doubles

running 1 test
test pair::doubles ... ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out; finished in 0.00s

$ ./build/pair_test fails; echo "status $?"
...
pair_test.cc:7: expectation failed: twice(2) == 5
...
status 101
{FENCE}

{FENCE}sh
for i in 1 2; do echo "$i"; done
{FENCE}

{FENCE}json
{{ "a": 1 }}
{{ "b": [2] }}
{FENCE}

{FENCE}xml
<a><b/></a>
{FENCE}

{FENCE}python
load = 1
{FENCE}

{FENCE}text
anything at all {{
{FENCE}
"""


def project(cmake_body, source, transcript=""):
    return f"""{FENCE}cpp project=p file=p_test.cc
{source}{FENCE}

{FENCE}cmake project=p
cmake_minimum_required(VERSION 3.25)
project(p LANGUAGES CXX)
find_package(proctor CONFIG REQUIRED)
{cmake_body}{FENCE}
{transcript}"""


P_SOURCE = "#include <proctor/proctor.h>\nPROCTOR_TEST(one) { PROCTOR_ASSERT(true); }\n"
P_CMAKE = "add_executable(p_test p_test.cc)\ntarget_link_libraries(p_test PRIVATE proctor::main)\n"

# (name, document, whether it needs a build, what the check must say: one
# text or a tuple of them)
CASES = [
    ("an untagged block", f"text\n\n{FENCE}\nint x;\n{FENCE}\n", False,
     "doc.md:3: a block tagged '(nothing)'"),
    ("an unknown tag", f"{FENCE}c++\nint x;\n{FENCE}\n", False, "doc.md:1: a block tagged 'c++'"),
    ("an indented code block", "Run:\n\n    ./x --list\n", False, "doc.md:3: an indented code block"),
    ("an unknown attribute", f"{FENCE}cpp title=x.cc\nint x;\n{FENCE}\n", False,
     "doc.md:1: cpp block: unknown attribute 'title=x.cc'"),
    ("a cpp file without a project", f"{FENCE}cpp file=x.cc\nint x;\n{FENCE}\n", False,
     "a cpp block takes both project= and file=, or neither"),
    ("a console block outside a project", f"{FENCE}console\n$ ls\n{FENCE}\n", False,
     "doc.md:1: a console block runs in a project"),
    ("a project without its CMakeLists.txt", f"{FENCE}cpp project=q file=q.cc\nint x;\n{FENCE}\n",
     False, "project q has no cmake block"),
    ("a block never closed", f"{FENCE}text\nabc\n", False, "doc.md:1: the block is never closed"),
    ("shell that does not parse", f"{FENCE}sh\nif true; then echo\n{FENCE}\n", False,
     "doc.md:1: bash cannot parse the block"),
    ("JSON that does not parse", f"{FENCE}json\n{{ \"a\": }}\n{FENCE}\n", False,
     "doc.md:1: neither JSON lines nor a JSON document"),
    ("XML that is not well formed", f"{FENCE}xml\n<a><b></a>\n{FENCE}\n", False,
     "doc.md:1: not well-formed XML"),
    ("Starlark that does not parse", f"{FENCE}starlark\ncc_test(name = \n{FENCE}\n", False,
     "doc.md:1: does not parse"),
    ("a C++ block that does not compile, and one with a warning (both reported)",
     f"text\n\n{FENCE}cpp\n#include <proctor/proctor.h>\n\nPROCTOR_TEST(t) {{ PROCTOR_ASSERT_EQ(parse_int(\"1\"), 1); }}\n{FENCE}\n"
     f"\n{FENCE}cpp\n#include <proctor/proctor.h>\n\nPROCTOR_TEST(t) {{ int unused = 0; }}\n{FENCE}\n",
     True, ("doc.md:6:", "parse_int", "doc.md:12:", "unused")),
    ("a CMake block that calls no such command",
     f"{FENCE}cmake\nproctor_add_test(x)\n{FENCE}\n", True,
     "doc.md:1: the block calls proctor_add_test(), no such command"),
    ("CMake that does not parse", f"text\n\n{FENCE}cmake\nadd_executable(x\n{FENCE}\n", True,
     "doc.md:3: CMake's error at CMakeLists.txt:"),
    ("transcripts whose output differs, or lacks a line",
     project(P_CMAKE, P_SOURCE, f"\n{FENCE}console project=p\n$ ./build/p_test --list\none: test\n\n2 tests, 0 benchmarks\n"
             f"$ ./build/p_test --list\none: test\n{FENCE}\n"),
     True, ("doc.md:15: `./build/p_test --list` printed\none: test\n\n1 test, 0 benchmarks\n",
            "doc.md:19: `./build/p_test --list` printed")),
]


def check(source, work, prefix, extra=()):
    command = [sys.executable, str(HERE / "check_docs.py"), "--source", str(source), "--work",
               str(work), "--prefix", str(prefix), "--only", "doc.md", *extra]
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--install-from", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--cxx", default=None)
    args = parser.parse_args()
    work = args.work.resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    prefix = work / "prefix"
    install = subprocess.run(["cmake", "--install", str(args.install_from), "--prefix", str(prefix)],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if install.returncode != 0:
        print("cmake --install failed:\n" + install.stdout)
        return 1
    extra = ["--cxx", args.cxx] if args.cxx else []
    failures = 0
    for index, (name, document, _, expected) in enumerate([("all blocks right", GOOD, True, None)] + CASES):
        source = work / f"case{index}"
        source.mkdir()
        (source / "doc.md").write_text(document)
        result = check(source, work / f"work{index}", prefix, extra)
        if expected is None:
            ok = result.returncode == 0 and "all blocks pass" in result.stdout
        else:
            wanted = (expected,) if isinstance(expected, str) else expected
            ok = result.returncode == 1 and all(text in result.stderr for text in wanted)
        print(f"{'ok  ' if ok else 'FAIL'} {name}")
        if not ok:
            failures += 1
            print(f"  status {result.returncode}; expected "
                  f"{'success' if expected is None else repr(expected)}; stdout:\n{result.stdout}"
                  f"  stderr:\n{result.stderr}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
