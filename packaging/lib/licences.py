"""The licence of each library a release program may be linked with, by the
table packaging/data/licences: the one reader of its patterns, for the notices
(packaging/cpack/notices.cmake), the SBOM (packaging/sbom/write.mjs) and the
checks (packaging/checks/lib.sh), so that all three match a name alike.

Usage: python3 licences.py TABLE NAME...
A NAME is a Debian package's name (without its architecture), or "src:" and a
source package's name. Prints, a line for each NAME in its order, the SPDX
expression of the table's first line whose pattern matches the whole name:
package patterns for packages, "src:" patterns for sources. Fails, naming it,
on a name that no line matches, so that a new library is looked at before it
ships.
"""
import re
import sys


def read_rules(path):
    """The table's (pattern, expression) pairs, in its order."""
    rules = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            if line.startswith("#") or not line.strip():
                continue
            pattern, bar, expression = line.rstrip("\n").partition("|")
            if not bar or not pattern.strip() or not expression.strip():
                sys.exit(f"{path}:{number}: not '<pattern> | <SPDX expression>': {line.rstrip()}")
            rules.append((re.compile(pattern.strip()), expression.strip()))
    return rules


def licence_of(rules, name):
    """The expression of the first rule of the name's kind that matches it whole, or None."""
    is_source = name.startswith("src:")
    for pattern, expression in rules:
        if pattern.pattern.startswith("src:") == is_source and pattern.fullmatch(name):
            return expression
    return None


def main(arguments):
    if len(arguments) < 2:
        sys.exit("usage: licences.py TABLE NAME...")
    rules = read_rules(arguments[0])
    found = []
    for name in arguments[1:]:
        expression = licence_of(rules, name)
        if expression is None:
            what = "source package" if name.startswith("src:") else "package"
            sys.exit(f"{arguments[0]} names no licence for the {what} {name.removeprefix('src:')}, "
                     "which the program is linked with")
        found.append(expression)
    print("\n".join(found))


if __name__ == "__main__":
    main(sys.argv[1:])
