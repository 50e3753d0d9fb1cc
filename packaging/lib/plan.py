#!/usr/bin/python3
"""The release's plan, from packaging/release.json and the description CMake
wrote of it: every step of a release in order (each target's build, with its
configure settings, then each release-wide kind's maker), which packaging/release
carries out; every release file with the step that makes it; the tools of
them all and their Debian packages; and the check suite's tests.

Usage: plan.py validate-release RELEASE SCHEMA
         checks the release file against its schema, naming each wrong field,
         and that the table of licences knows its licence
       plan.py validate FILE SCHEMA
         checks another file of the release's (the pinned keys) against its schema
       plan.py describe RELEASE PROJECT CHANGELOG DESCRIPTION CMAKE
         writes the release's description (JSON) and the same facts, targets
         and file names as CMake variables, for CMakeLists.txt to include
         (PROJECT: JSON of project()'s name, version, summary and home page);
         the release checks the file against its schema first
         (validate-release), and a build needs no jsonschema
       plan.py describe-targets RELEASE CMAKE
         writes the targets alone as CMake variables, for the toolchain files
       plan.py write RELEASE DESCRIPTION MACHINE PLAN
         writes the plan (MACHINE: this machine's Debian architecture)
       plan.py preflight PLAN [checks|ci|publish|sign]
         names each tool of the plan (or of its checks, CI's own,
         packaging/publish's or packaging/sign's, with its signers) not found,
         with its package, and each maker missing or not executable; fails if any is
       plan.py missing PLAN
         prints the Debian package of each tool of the plan (the release's, the
         checks' and CI's own) not found here, one a line
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys


def fail(message):
    print(f"plan.py: {message}", file=sys.stderr)
    sys.exit(1)


def read(path):
    try:
        with open(path, encoding="utf-8") as file:
            return json.load(file)
    except (OSError, ValueError) as error:
        fail(f"cannot read {path}: {error}")


def validate(release_path, schema_path):
    import jsonschema

    release = read(release_path)
    validator = jsonschema.Draft202012Validator(read(schema_path))
    errors = sorted(validator.iter_errors(release), key=lambda error: list(error.absolute_path))
    if errors:
        lines = []
        for error in errors:
            where = "".join(f"[{part}]" if isinstance(part, int) else f".{part}" for part in error.absolute_path)
            lines.append(f"  {where or '(the whole file)'}: {error.message}")
        fail(f"{release_path} does not hold to {schema_path}:\n" + "\n".join(lines))
    return release


def validate_release(release_path, schema_path):
    release = validate(release_path, schema_path)
    refuse_unknown_licence(release["facts"]["licence"],
                           os.path.join(os.path.dirname(release_path), "data", "trove-classifiers"))


def refuse_unknown_licence(licence, classifiers_path):
    """Fails unless the table of licences gives LICENCE the words a wheel states
    it in, so that a release of a licence it does not know stops at once."""
    with open(classifiers_path, encoding="utf-8") as file:
        known = {line.split("|")[0].strip() for line in file if line.strip() and not line.startswith("#")}
    if licence not in known:
        fail(f"{classifiers_path} has no line for the licence {licence} (facts.licence)")


def plan_tools(path):
    """The tools that read the plan, from the table at PATH (a line each: tool,
    package, and the module a Python must import)."""
    tools = []
    with open(path, encoding="utf-8") as table:
        for line in table:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if len(fields) not in (2, 3):
                fail(f"{path}: a line is not TOOL PACKAGE [MODULE]: {line.rstrip()}")
            tools.append({"tool": fields[0], "package": fields[1],
                          **({"python_module": fields[2]} if len(fields) == 3 else {})})
    return tools


def expand(text, words):
    """TEXT with each @word@ of WORDS replaced."""
    def word(match):
        if match.group(1) not in words:
            fail(f"packaging/release.json: no field '{match.group(1)}' for {words.get('target', 'the release')}: {text}")
        return words[match.group(1)]
    return re.sub(r"@([a-z_]+)@", word, text)


def expand_tools(tools, words):
    result = []
    for tool in tools:
        entry = {key: expand(value, words) if isinstance(value, str) else value for key, value in tool.items()}
        result.append(entry)
    return result


def expand_names(value, words):
    """VALUE (a JSON value) with each @word@ of WORDS replaced in every string it holds."""
    if isinstance(value, str):
        return expand(value, words)
    if isinstance(value, list):
        return [expand_names(item, words) for item in value]
    if isinstance(value, dict):
        return {key: expand_names(item, words) for key, item in value.items()}
    return value


def unique(items):
    seen, result = set(), []
    for item in items:
        key = json.dumps(item, sort_keys=True)
        if key not in seen:
            seen.add(key)
            result.append(item)
    return result


def check(name, script, arguments, labels, requires=(), tries=1, setup=(), cleanup=(), lock=(), timeout=900):
    return {"name": name, "script": script, "arguments": arguments, "labels": labels,
            "requires": list(requires), "tries": tries, "setup": list(setup), "cleanup": list(cleanup),
            "lock": list(lock), "timeout": timeout}


def suite_checks(suite, targets, windows):
    """The checks of the whole release, each made for every target or shell it is for."""
    checks = []
    for entry in suite["checks"]:
        fors = {"target": [{"target": target} for target in targets],
                "shell": [{"shell": shell["shell"]} for shell in suite["shells"]]}.get(entry.get("each"), [{}])
        for words in fors:
            words = {**words, "windows": windows or "-"}
            def fill(text):
                return expand(text, words)
            checks.append(check(fill(entry["name"]), entry["script"], [fill(word) for word in entry["arguments"]],
                                [fill(label) for label in entry["labels"]], entry.get("requires", ()),
                                tries=entry.get("tries", 1), setup=entry.get("setup", ()), cleanup=entry.get("cleanup", ()),
                                lock=entry.get("lock", ()), timeout=entry.get("timeout", 900)))
    return checks


def fault_checks(faults_path, checks, machine, targets, windows):
    """A check for each row of the fault table: fault.sh puts the fault into a
    copy and runs the check the row names, which must fail; that check, on the
    release as it is, is its fixture. The checks' own are in CHECKS, which
    gain that fixture."""
    by_name = {entry["name"]: entry for entry in checks}
    other = next((target for target in targets if target != machine), None)
    faults = []
    with open(faults_path, encoding="utf-8") as table:
        rows = [line for line in table if line.strip() and not line.startswith("#")]
    for row in rows:
        match = re.match(r"^([^ ]+) +\| +([^ ]+) +\| ", row)
        if not match:
            fail(f"{faults_path}: a row is not NAME | CHECK | WORDS | HOW: {row.rstrip()}")
        fault, caught_by = match.group(1), match.group(2)
        # A release of some targets alone has no faults of those it lacks.
        if ("@other" in row and not other) or ("@windows" in row and not windows) or \
                ("@native" in row and machine not in targets):
            continue
        caught_by = caught_by.replace("@native", machine).replace("@other", other or "").replace("@windows", windows or "")
        if caught_by not in by_name:
            fail(f"{faults_path}: {fault} is to be caught by {caught_by}, which is no check")
        caught = by_name[caught_by]
        caught["setup"].append(f"unfaulted:{caught_by}")
        faults.append(check(f"fault/{fault}", "fault.sh",
                            [fault, caught_by, other or "-", caught["script"], *caught["arguments"]], ["fault"],
                            [f"unfaulted:{caught_by}"], timeout=caught["timeout"]))
    return faults


def file_checks(kind, file, target, machine):
    """The checks of one release file, as the kind declares them."""
    prefix = kind["kind"] if file["target"] == "-" else f"{kind['kind']}/{file['target']}"
    target_args = [] if file["target"] == "-" else [file["target"]]
    labels = [kind["kind"]] + target_args
    windows = target is not None and target["system"] == "windows"
    checks = []
    names = list(kind["checks"])
    if file["target"] == machine:
        names += kind.get("native_checks", [])
    for name in names:
        retried = windows and name in kind.get("wine_checks", [])
        checks.append(check(f"{prefix}/{name}", f"{kind['kind']}.sh", [name] + target_args,
                            labels + (["wine"] if retried else []), tries=2 if retried else 1))
    if kind.get("sign_check"):
        checks.append(check(f"{prefix}/signed", "sign.sh", [kind["sign_check"]] + target_args, labels + ["sign"]))
    if "summed" in kind["file_checks"]:
        checks.append(check(f"{prefix}/summed", "file.sh", ["summed", kind["kind"], file["target"]], labels + ["sums"]))
    if "rebuilt" in kind["file_checks"]:
        checks.append(check(f"{prefix}/rebuilt", "file.sh", ["rebuilt", kind["kind"], file["target"]],
                            labels + ["rebuild"], requires=["rebuild"]))
    return checks


def refuse_shared_names(files):
    """Fails naming every name that FILES give more than one file, since they
    all land in one folder and one would overwrite another."""
    owners = {}
    for file in files:
        owners.setdefault(file["name"], []).append(
            f"the {file['kind']} file" + (f" for {file['target']}" if file.get("target", "-") != "-" else ""))
    shared = [f"{name}: {', '.join(kinds[:-1])} and {kinds[-1]}" for name, kinds in owners.items() if len(kinds) > 1]
    if shared:
        fail("packaging/release.json gives one name to more than one file:\n  " + "\n  ".join(shared))


def release_steps(release, builds):
    """Every step of a release, in the order packaging/release carries them
    out: each target's build (side by side, as many at once as there are
    cores), then each kind's maker once, in the release file's order."""
    steps = [{"step": build_step_name(entry["target"]), "build": entry["target"]} for entry in builds]
    for kind in release["kinds"]:
        if kind["maker"]:
            steps.append({"step": kind["kind"], "maker": kind["maker"], "traced": kind["traced"]})
    return steps


def build_step_name(target):
    return f"build {target}"


def file_step(kind, kinds, file, steps):
    """The step of STEPS that makes FILE, of KIND: its target's build, its
    kind's maker or the maker of the kind it is made with; None for one that
    packaging/sign makes."""
    if kind["made_by"] == "cpack":
        name = build_step_name(file["target"])
    elif kind["made_by"] == "release":
        name = kind["kind"] if kind["maker"] else kind.get("made_with")
        if not name or not kinds.get(name, {}).get("maker"):
            fail(f"packaging/release.json: the kind {kind['kind']} has no maker, nor made_with a kind that has one")
    else:
        return None
    return next(step for step in steps if step["step"] == name)


def file_signing(kind, target):
    """What signing does to a file of KIND for TARGET (None for the release's own):
    a kind's signing that is for one system does nothing to another's files."""
    signing = dict(kind["signing"])
    if "system" in signing and (target or {}).get("system") != signing.pop("system"):
        return {"does": "nothing", "key": None, "by": None}
    return signing


def signing_lists(release, description):
    """The file names of the release's lists of itself that packaging/sign
    reads (its sums, MANIFEST and build record), by their roles."""
    names = {file["kind"]: file["name"] for file in description["files"] if file["target"] == "-"}
    lists = {}
    for role, kind in release["signing"]["lists"].items():
        if kind not in names:
            fail(f"packaging/release.json: signing.lists.{role} is {kind}, no kind of one file for the whole release")
        lists[role] = names[kind]
    return lists


def signing_steps(release):
    """packaging/sign's steps in the order they run, each with its signer, its
    tools, and the kinds it changes or adds; fails where a kind names a step
    there is not."""
    steps = [{**step, "signs_sums": step.get("signs_sums", False), "kinds": []}
             for step in release["signing"]["steps"]]
    by_name = {step["step"]: step for step in steps}
    for kind in release["kinds"]:
        signing = kind["signing"]
        if signing["by"] is None:
            continue
        if signing["by"] not in by_name:
            fail(f"packaging/release.json: the kind {kind['kind']} is signed by '{signing['by']}', no step of signing.steps")
        by_name[signing["by"]]["kinds"].append({"kind": kind["kind"], **signing})
    return steps


def write(release_path, description_path, machine, plan_path):
    release = read(release_path)
    description = read(description_path)
    refuse_shared_names(description["files"])
    build = release["build"]
    targets = {target["target"]: target for target in description["targets"]}
    builds = []
    for target in description["targets"]:
        words = {**{key: value for key, value in description.items() if isinstance(value, str)}, **target}
        way = build["native"] if target["target"] == machine else build["systems"][target["system"]]
        settings = {**build["settings"], **way["settings"]}
        builds.append({
            "target": target["target"],
            "system": target["system"],
            "native": target["target"] == machine,
            "folder": expand(build["folder"], words),
            "packages": expand(build["packages"], words),
            "configure": {key: expand(value, words) for key, value in settings.items()},
            "test_arguments": build["test_arguments"] + way["test_arguments"],
            "tools": unique(expand_tools(build["tools"] + way["tools"], words)),
        })
    builds_by_target = {entry["target"]: entry for entry in builds}
    kinds = {kind["kind"]: kind for kind in release["kinds"]}
    files, checks, file_tools = [], [], []
    steps = release_steps(release, builds)
    for file in description["files"]:
        kind = kinds[file["kind"]]
        target = targets.get(file["target"])
        made_in = file_step(kind, kinds, file, steps)
        if kind["made_by"] == "cpack":
            step = {"step": made_in["step"]}
            tools = builds_by_target[file["target"]]["tools"]
        elif kind["made_by"] == "sign":
            # Made by packaging/sign, in the signing step that its kind names.
            step = {"signing_step": kind["signing"]["by"]}
            tools = []
        else:
            step = {"step": made_in["step"]}
            words = target or {}
            tools = unique(expand_tools(kind["tools"], words) + expand_tools(build["tools"], words))
        checks += file_checks(kind, file, target, machine)
        file_tools.append(tools)
        files.append({**file, "step": step, "signing": file_signing(kind, target)})
    # Checks of a kind for each Linux target the release has.
    linux = [entry["target"] for entry in builds if entry["system"] == "linux"]
    for kind in release["kinds"]:
        for name in kind.get("target_checks", []):
            for target in linux:
                checks.append(check(f"{kind['kind']}/{target}/{name}", f"{kind['kind']}.sh", [name, target],
                                    [kind["kind"], target]))
    windows_target = next((target["target"] for target in description["targets"] if target["system"] == "windows"),
                          None)
    checks = suite_checks(release["suite"], [entry["target"] for entry in builds], windows_target) + checks
    checks += fault_checks(os.path.join(os.path.dirname(release_path), "checks", "faults"), checks, machine,
                           [entry["target"] for entry in builds], windows_target)
    all_tools = unique([tool for entry in builds for tool in entry["tools"]] +
                       [tool for tools in file_tools for tool in tools])
    # A check tool named by the Windows target's fields is not needed without one.
    windows = next((target for target in description["targets"] if target["system"] == "windows"), None)
    check_tools = [tool for tool in release["check_tools"]
                   if windows or "@" not in tool.get("tool", "") + tool.get("file", "")]
    check_tools = unique(expand_tools(check_tools, windows or {}) +
                         [{"tool": shell["shell"], "package": shell["package"]} for shell in release["suite"]["shells"]])
    # CI's own: the tests' compilers, analysers and harness, and what reads the plan.
    ci_tools = unique(plan_tools(os.path.join(os.path.dirname(release_path), "data", "plan-tools")) +
                      release["ci_tools"])
    facts = {key: value for key, value in description.items() if isinstance(value, str)}
    # The checks publish the release too, with packaging/publish's tools.
    publish_tools = unique(release["publish"]["tools"])
    check_tools = unique(check_tools + publish_tools)
    # packaging/sign's own and its signers'.
    sign_tools = unique(release["signing"]["tools"] + [tool for step in release["signing"]["steps"] for tool in step["tools"]])
    plan = {
        "name": description["name"],
        "version": description["version"],
        "machine": machine,
        "builds": builds,
        "steps": steps,
        "steps_record": build["steps_record"],
        "files": files,
        "tools": all_tools,
        "packages": sorted({tool["package"] for tool in all_tools}),
        "checks": checks,
        "check_tools": check_tools,
        "check_packages": sorted({tool["package"] for tool in check_tools}),
        "ci_tools": ci_tools,
        "machines_without_build": [machine for machine in release["suite"]["machines"]
                                   if machine not in {name for target in description["targets"]
                                                      for name in target["uname_m"].split(",")}],
        "machine_packages": sorted({tool["package"] for tool in all_tools + check_tools + ci_tools + sign_tools}),
        # Its names expanded by the one rule, as every other name of the plan.
        "publish": expand_names(release["publish"], facts),
        "signing": {"lists": signing_lists(release, description), "tools": sign_tools,
                    "steps": signing_steps(release)},
    }
    text = json.dumps(plan, indent=2) + "\n"
    with open(plan_path, "w", encoding="utf-8") as out:
        out.write(text)


def release_date(changelog_path, version):
    """The date CHANGELOG.md gives VERSION ("## <version> (<yyyy-mm-dd>)"), as
    the packages' changelogs and the manual page state it, or "" where it has
    no entry for it yet; and the year of the first release, its last heading,
    which the copyright dates from. Every "## " heading must be of that form."""
    try:
        with open(changelog_path, encoding="utf-8") as file:
            headings = [line.rstrip("\n") for line in file if line.startswith("## ")]
    except OSError as error:
        fail(f"cannot read {changelog_path}: {error}")
    dates = []
    for heading in headings:
        match = re.fullmatch(r"## ([^ ]+) \(([0-9]{4}-[0-9]{2}-[0-9]{2})\)", heading)
        if not match:
            fail(f"{changelog_path}: a heading is not '## <version> (<yyyy-mm-dd>)': {heading}")
        dates.append(match.groups())
    if not dates:
        fail(f"{changelog_path} has no heading '## <version> (<yyyy-mm-dd>)' to date the copyright")
    return next((date for entry, date in dates if entry == version), ""), dates[-1][1][:4]


def described_targets(release):
    """Every target with every field (a list joined with commas), and
    debian_arch after processor: a Linux target's name, "-" for another's."""
    targets = []
    for entry in release["targets"]:
        target = {}
        for column, value in entry.items():
            target[column] = ",".join(value) if isinstance(value, list) else value
            if column == "processor":
                target["debian_arch"] = entry["target"] if entry["system"] == "linux" else "-"
        targets.append(target)
    return targets


def file_name(pattern, words, target):
    """PATTERN expanded, or None where a word it names is "-" (the kind has no
    such file for that target)."""
    for word in re.findall(r"@([a-z_]+)@", pattern):
        if words.get(word, "") == "":
            fail(f"packaging/release.json: no fact or field '{word}' for {target or 'the release'}: {pattern}")
        if words[word] == "-":
            return None
    name = expand(pattern, words)
    if not re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9._+-]*", name):
        fail(f"packaging/release.json: '{name}' ({pattern}) is no plain file name")
    return name


def description_of(release, project, changelog_path):
    """The release's description: the facts (project()'s, the release file's
    with @name@ and @homepage@ expanded, then the derived ones), the targets
    and every release file by name."""
    name, version, summary, homepage = (project[key] for key in ("name", "version", "summary", "homepage"))
    facts = {"name": name, "package": name.lower().replace("_", "-"), "version": version,
             "summary": summary, "homepage": homepage}
    for fact, value in release["facts"].items():
        facts[fact] = expand(value, {"name": name, "homepage": homepage})
    date, first_year = release_date(changelog_path, version)
    facts.update({
        # Capitalised, as rpm's summaries and Windows' comments are.
        "summary_capitalised": summary[:1].upper() + summary[1:],
        # The name as pip compares names, with _ for the separator.
        "wheel_dist": re.sub(r"[-_.]+", "_", name.lower()),
        "release_date": date,
        "copyright": f"Copyright (c) {first_year} {facts['publisher']}",
    })
    targets = described_targets(release)
    files = []
    for kind in release["kinds"]:
        fields = {"kind": kind["kind"], "made_by": kind["made_by"]}
        if kind["per"] == "-":
            files.append({**fields, "name": file_name(kind["name"], facts, None) or "-", "target": "-"})
        for target in targets:
            if kind["per"] in ("all", target["system"]):
                found_name = file_name(kind["name"], {**facts, **target}, target["target"])
                if found_name:
                    files.append({**fields, "name": found_name, "target": target["target"]})
    return {**facts, "targets": targets, "files": files}


def cmake_quoted(value):
    """VALUE as a CMake bracket argument, with enough "=" that it cannot close
    early, so that every character but NUL reaches CMake as it is."""
    if "\0" in value:
        fail(f"a NUL cannot reach CMake: {value!r}")
    equals = ""
    while (value + f"]{equals}]").find(f"]{equals}]") != len(value):
        equals += "="
    # CMake drops a newline right after the opening bracket.
    lead = "\n" if value[:1] in ("\n", "\r") else ""
    return f"[{equals}[{lead}{value}]{equals}]"


def cmake_sets(variables):
    return "".join(f"set({variable} {cmake_quoted(value)})\n" for variable, value in variables)


def target_variables(targets):
    """RELEASE_TARGETS, RELEASE_TARGET_COLUMNS and RELEASE_TARGET_<target>_<column>;
    LINUX_TARGETS, LINUX_TARGET_COLUMNS and LINUX_TARGET_<target>_<column>,
    the Linux ones' fields but target and system; RELEASE_WINDOWS_TARGET."""
    columns = list(dict.fromkeys(column for target in targets for column in target))
    linux = [target for target in targets if target["system"] == "linux"]
    linux_columns = [column for column in columns if column not in ("target", "system")]
    variables = [("RELEASE_TARGETS", ";".join(target["target"] for target in targets)),
                 ("RELEASE_TARGET_COLUMNS", ";".join(columns))]
    for target in targets:
        variables += [(f"RELEASE_TARGET_{target['target']}_{column}", target.get(column, "")) for column in columns]
    variables += [("LINUX_TARGETS", ";".join(target["target"] for target in linux)),
                  ("LINUX_TARGET_COLUMNS", ";".join(linux_columns))]
    for target in linux:
        variables += [(f"LINUX_TARGET_{target['target']}_{column}", target.get(column, "")) for column in linux_columns]
    windows = [target["target"] for target in targets if target["system"] == "windows"]
    variables.append(("RELEASE_WINDOWS_TARGET", windows[-1] if windows else ""))
    return variables


def description_variables(description, release):
    """Every CMake variable of the description: RELEASE_<FACT> for each fact,
    the targets', RELEASE_KINDS and RELEASE_FILE_<kind>[_<target>]."""
    facts = [(key, value) for key, value in description.items() if isinstance(value, str)]
    # The date is RELEASE_DATE, as the manual page's template names it.
    variables = [("RELEASE_DATE" if key == "release_date" else f"RELEASE_{key.upper()}", value) for key, value in facts]
    variables += target_variables(description["targets"])
    variables.append(("RELEASE_KINDS", ";".join(kind["kind"] for kind in release["kinds"])))
    for file in description["files"]:
        suffix = "" if file["target"] == "-" else f"_{file['target']}"
        variables.append((f"RELEASE_FILE_{file['kind']}{suffix}", file["name"]))
    return variables


def write_if_changed(path, text):
    """Leaves a file that holds TEXT already as it is, so that what depends on
    it is not made again."""
    try:
        with open(path, encoding="utf-8") as file:
            if file.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


GENERATED = "# Written by packaging/lib/plan.py from packaging/release.json, at every configure.\n"


def describe(release_path, project_path, changelog_path, description_path, cmake_path):
    release = read(release_path)
    description = description_of(release, read(project_path), changelog_path)
    write_if_changed(description_path, json.dumps(description, indent=2, sort_keys=True, ensure_ascii=False) + "\n")
    write_if_changed(cmake_path, GENERATED + cmake_sets(description_variables(description, release)))


def describe_targets(release_path, cmake_path):
    release = read(release_path)
    write_if_changed(cmake_path, GENERATED + cmake_sets(target_variables(described_targets(release))))


def found(tool):
    """Whether TOOL is there (and imports its module); a file, whether some file matches it."""
    if "file" in tool:
        return bool(glob.glob(tool["file"]))
    path = shutil.which(tool["tool"])
    for folder in tool.get("dirs", []):
        path = path or shutil.which(tool["tool"], path=folder)
    if not path:
        return False
    module = tool.get("python_module")
    return not module or subprocess.run([path, "-c", f"import {module}"], capture_output=True).returncode == 0


def described(tool):
    if "file" in tool:
        return tool["file"]
    return tool["tool"] + (f" (with its module {tool['python_module']})" if tool.get("python_module") else "")


def missing(plan_path):
    plan = read(plan_path)
    packages = {tool["package"] for tool in plan["tools"] + plan["check_tools"] + plan["ci_tools"] + plan["signing"]["tools"]
                if not found(tool)}
    for package in sorted(packages):
        print(package)


def preflight(plan_path, of="release"):
    plan = read(plan_path)
    problems = []
    tools = {"release": plan["tools"], "checks": plan["check_tools"], "ci": plan["ci_tools"],
             "publish": plan["publish"]["tools"],
             "sign": plan["signing"]["tools"]}
    if of not in tools:
        fail(__doc__)
    for tool in tools[of]:
        if not found(tool):
            problems.append(f"{described(tool)}: not found; install the Debian package {tool['package']}")
    for maker in [step for step in plan["steps"] if "maker" in step] if of == "release" else []:
        if not os.path.isfile(maker["maker"]):
            problems.append(f"{maker['maker']}: the maker of {maker['step']} is missing")
        elif not os.access(maker["maker"], os.X_OK):
            problems.append(f"{maker['maker']}: the maker of {maker['step']} is not executable (chmod +x)")
    for step in plan["signing"]["steps"] if of == "sign" else []:
        if not os.access(step["signer"], os.X_OK):
            problems.append(f"{step['signer']}: the signer of the step {step['step']} is missing or not executable")
    if problems:
        fail(f"the {of} cannot be made here:\n  " + "\n  ".join(problems))


if __name__ == "__main__":
    commands = {"validate-release": (validate_release, (2,)), "validate": (validate, (2,)), "write": (write, (4,)),
                "describe": (describe, (5,)), "describe-targets": (describe_targets, (2,)), "preflight": (preflight, (1, 2)),
                "missing": (missing, (1,))}
    if len(sys.argv) < 2 or sys.argv[1] not in commands or len(sys.argv) - 2 not in commands[sys.argv[1]][1]:
        fail(__doc__)
    commands[sys.argv[1]][0](*sys.argv[2:])
