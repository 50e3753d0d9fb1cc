"""The winget and Scoop manifests' own checks, for winget.sh and scoop.sh.

  windows-managers.py schema MANIFEST SCHEMA
      MANIFEST (YAML or JSON) passes the JSON schema SCHEMA (draft 7)
  windows-managers.py winget VERSION INSTALLER LOCALE SCHEMA_DIR BASE_URL
      the three manifests keep winget's own rules (below)
  windows-managers.py scoop MANIFEST
      the Scoop manifest is laid out as Scoop's formatter keeps it
  windows-managers.py installers INSTALLER
      one JSON object a line for each installer, for the shell checks
  windows-managers.py zip-has ZIP PATH
      the .zip holds PATH, a file
  windows-managers.py checkver MANIFEST PAGE
      the version that the Scoop manifest's checkver finds in PAGE, the page
      its url gives (a file), as Scoop takes it: the first match of its
      regex, or the last with reverse, its first group or its group
      "version"
  windows-managers.py autoupdate MANIFEST VERSION FROM TO
      the Scoop manifest that autoupdate makes of MANIFEST for VERSION, laid
      out as Scoop's formatter keeps it; each address it downloads (the
      hash's text file) is fetched with its prefix FROM changed to TO (a
      server on 127.0.0.1 standing for the release's address)
  windows-managers.py winget-next OLD_DIR NEW_DIR EXPECTED
      the next release's three winget manifests (in NEW_DIR, named as in
      OLD_DIR, the first's) differ from the first's only in the fields a new
      version changes, each of which is EXPECTED's (JSON)

YAML is read with a loader that refuses a key given twice and reads a
date-like scalar as the string it is, as winget does; a number or a boolean
stays one, so that an unquoted 1.0 is seen where the schema says string.
Each problem is a line on standard error, and the status is 1.
"""

import json
import os
import re
import sys
import urllib.request
import zipfile

import jsonschema
import yaml


class StrictLoader(yaml.SafeLoader):
    """SafeLoader without timestamps, refusing duplicate keys."""


StrictLoader.yaml_implicit_resolvers = {
    first: [(tag, regexp) for tag, regexp in resolvers if tag != "tag:yaml.org,2002:timestamp"]
    for first, resolvers in yaml.SafeLoader.yaml_implicit_resolvers.items()
}


def _mapping(loader, node, deep=False):
    seen = set()
    for key_node, _ in node.value:
        key = loader.construct_object(key_node, deep=deep)
        if key in seen:
            raise yaml.constructor.ConstructorError(None, None, f"the key {key!r} is given twice", key_node.start_mark)
        seen.add(key)
    return loader.construct_mapping(node, deep=deep)


StrictLoader.add_constructor(yaml.resolver.BaseResolver.DEFAULT_MAPPING_TAG, _mapping)


def load(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if path.endswith(".json"):
        return json.loads(text), text
    return yaml.load(text, Loader=StrictLoader), text


def fail(problems):
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


def schema(manifest, schema_path):
    data, _ = load(manifest)
    with open(schema_path, encoding="utf-8") as f:
        validator = jsonschema.Draft7Validator(json.load(f))
    return fail([
        f"{manifest}: {'/'.join(map(str, error.absolute_path)) or '(top)'}: {error.message}"
        for error in sorted(validator.iter_errors(data), key=lambda e: list(map(str, e.absolute_path)))
    ])


def schema_fields(value, names):
    """Every property name that a schema defines, anywhere in it."""
    if isinstance(value, dict):
        for key, inner in value.items():
            if key == "properties" and isinstance(inner, dict):
                names.update(inner)
            schema_fields(inner, names)
    elif isinstance(value, list):
        for inner in value:
            schema_fields(inner, names)
    return names


def keys_of(value, path=""):
    if isinstance(value, dict):
        for key, inner in value.items():
            yield f"{path}/{key}", key
            yield from keys_of(inner, f"{path}/{key}")
    elif isinstance(value, list):
        for i, inner in enumerate(value):
            yield from keys_of(inner, f"{path}/{i}")


def quoted_scalars(text, file):
    """Every value a double-quoted string, every key plain: the maker's form."""
    problems = []

    def walk(node):
        if isinstance(node, yaml.MappingNode):
            for key, value in node.value:
                if key.style is not None:
                    problems.append(f"{file}: line {key.start_mark.line + 1}: the key {key.value!r} is quoted")
                walk(value)
        elif isinstance(node, yaml.SequenceNode):
            for value in node.value:
                walk(value)
        elif node.style != '"':
            problems.append(f"{file}: line {node.start_mark.line + 1}: {node.value!r} is not a double-quoted string")

    walk(yaml.compose(text, Loader=StrictLoader))
    return problems


def escapes(path):
    """Whether a relative path leaves its folder (Filesystem::PathEscapesBaseDirectory)."""
    parts = re.split(r"[\\/]", path)
    if path.startswith(("/", "\\")) or re.match(r"^[A-Za-z]:", path):
        return True
    depth = 0
    for part in parts:
        depth += -1 if part == ".." else 0 if part in ("", ".") else 1
        if depth < 0:
            return True
    return False


def winget(version_path, installer_path, locale_path, schema_dir, base_url):
    problems = []
    manifests = {}
    for path, expected in ((version_path, "version"), (installer_path, "installer"), (locale_path, "defaultLocale")):
        data, text = load(path)
        manifests[expected] = data
        problems += quoted_scalars(text, path)
        # The schema header: its $id names the manifest's type and version
        # (ManifestSchemaValidation.cpp's ValidateSchemaHeaderUrl).
        schema_path = f"{schema_dir}/manifest.{expected}.{data.get('ManifestVersion')}.json"
        try:
            with open(schema_path, encoding="utf-8") as f:
                schema_doc = json.load(f)
        except OSError:
            problems.append(f"{path}: no schema {schema_path} for ManifestVersion {data.get('ManifestVersion')!r}")
            continue
        header = f"# yaml-language-server: $schema={schema_doc['$id']}"
        if text.split("\n", 1)[0] != header:
            problems.append(f"{path}: the first line is not the schema header '{header}'")
        if data.get("ManifestType") != expected:
            problems.append(f"{path}: ManifestType is {data.get('ManifestType')!r}, not {expected!r}")
        # Field names: winget matches them without case, then refuses one not
        # in PascalCase as the schema spells it, and one it does not know
        # (ManifestYamlPopulator.cpp's PopulateManifestFields).
        fields = schema_fields(schema_doc, set())
        lower = {name.lower(): name for name in fields}
        for where, key in keys_of(data):
            if key in fields:
                continue
            if str(key).lower() in lower:
                problems.append(f"{path}: {where}: the field is not PascalCase: {lower[str(key).lower()]}")
            else:
                problems.append(f"{path}: {where}: unknown field")
    if problems:
        return fail(problems)
    # The three agree (YamlParser.cpp's ValidateInput).
    for field in ("PackageIdentifier", "PackageVersion", "ManifestVersion"):
        values = {kind: data.get(field) for kind, data in manifests.items()}
        if len(set(map(repr, values.values()))) != 1:
            problems.append(f"the manifests disagree on {field}: {values}")
    if manifests["version"].get("DefaultLocale") != manifests["defaultLocale"].get("PackageLocale"):
        problems.append("DefaultLocale in the version manifest is not the defaultLocale manifest's PackageLocale")
    # Addresses: https, and the release's own (its download address, its home
    # page's host); the community repository fetches them once it is public.
    host = re.match(r"^https://[^/]+/", base_url)
    for kind, data in manifests.items():
        for where, key in keys_of(data):
            if not str(key).endswith("Url"):
                continue
            value = data
            for part in where.strip("/").split("/"):
                value = value[int(part)] if isinstance(value, list) else value[part]
            if not isinstance(value, str) or not value.startswith("https://"):
                problems.append(f"{kind}: {where} is not an https address: {value!r}")
            elif not host or not value.startswith(host.group(0)):
                problems.append(f"{kind}: {where} is not the release's address ({base_url}): {value!r}")
            elif key == "InstallerUrl" and not value.startswith(base_url + "/"):
                problems.append(f"{kind}: {where} is not under the download address {base_url}/: {value!r}")
    # Each installer (ManifestValidation.cpp's ValidateManifest).
    installers = manifests["installer"].get("Installers", [])
    seen_entries, urls, hashes = set(), {}, {}
    for i, installer in enumerate(installers):
        where = f"installer {i + 1}"
        kind = installer.get("InstallerType")
        nested = installer.get("NestedInstallerType")
        effective = nested if kind in ("zip",) else kind
        entry = (kind, nested, installer.get("Architecture"), installer.get("Scope"), installer.get("InstallerLocale"))
        if entry in seen_entries:
            problems.append(f"{where}: a duplicate installer entry {entry}")
        seen_entries.add(entry)
        for field in ("InstallerUrl", "InstallerSha256"):
            if not installer.get(field):
                problems.append(f"{where}: {field} is missing")
        url, sha = installer.get("InstallerUrl"), str(installer.get("InstallerSha256", "")).upper()
        if urls.setdefault(url, sha) != sha:
            problems.append(f"{where}: {url} has two SHA-256s")
        if hashes.setdefault(sha, url) != url:
            problems.append(f"{where}: two addresses have the SHA-256 {sha}")
        if installer.get("ProductCode") and effective not in ("msi", "wix", "exe", "burn", "nullsoft", "inno"):
            problems.append(f"{where}: InstallerType {effective} does not use a ProductCode")
        if effective == "portable":
            if len(installer.get("Commands", [])) > 1:
                problems.append(f"{where}: a portable installer has more than one of Commands")
            if len(installer.get("AppsAndFeaturesEntries", [])) > 1:
                problems.append(f"{where}: a portable installer has more than one Apps and Features entry")
            if "Scope" in installer:
                problems.append(f"{where}: a portable installer has a Scope")
        for command in installer.get("Commands", []):
            if effective == "portable" and escapes(command):
                problems.append(f"{where}: the command {command!r} leaves the install folder")
        if kind == "zip":
            files = installer.get("NestedInstallerFiles", [])
            if not nested:
                problems.append(f"{where}: NestedInstallerType is missing")
            if not files:
                problems.append(f"{where}: NestedInstallerFiles is missing")
            if nested != "portable" and len(files) != 1:
                problems.append(f"{where}: not one of NestedInstallerFiles for a {nested} installer")
            paths, aliases = set(), set()
            for nested_file in files:
                path = nested_file.get("RelativeFilePath", "")
                alias = nested_file.get("PortableCommandAlias")
                if not path:
                    problems.append(f"{where}: a nested file has no RelativeFilePath")
                if escapes(path):
                    problems.append(f"{where}: {path!r} leaves the archive's folder")
                if path.lower() in paths:
                    problems.append(f"{where}: {path!r} is given twice")
                paths.add(path.lower())
                if nested == "portable" and not path.lower().endswith(".exe"):
                    problems.append(f"{where}: the portable file {path!r} is not an .exe")
                if alias is not None:
                    if escapes(alias):
                        problems.append(f"{where}: the alias {alias!r} leaves the install folder")
                    if alias.lower() in aliases:
                        problems.append(f"{where}: the alias {alias!r} is given twice")
                    aliases.add(alias.lower())
    return fail(problems)


def scoop(path):
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8")
    data = json.loads(text)
    # Scoop's formatter: its own JSON with four spaces, "key": value, CR LF
    # lines and CR LF at the end (lib/json.ps1's ConvertToPrettyJson, written
    # with WriteAllLines).
    formatted = json.dumps(data, indent=4, ensure_ascii=False).replace("\n", "\r\n") + "\r\n"
    problems = []
    if text != formatted:
        ours, theirs = text.split("\n"), formatted.split("\n")
        line = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
        problems.append(f"{path} is not laid out as Scoop's formatter keeps it, from line {line + 1}")
    return fail(problems)


def installers(path):
    data, _ = load(path)
    for installer in data.get("Installers", []):
        print(json.dumps(installer, sort_keys=True))
    return 0


def zip_has(path, member):
    with zipfile.ZipFile(path) as archive:
        names = {info.filename for info in archive.infolist() if not info.is_dir()}
    return fail([] if member.replace("\\", "/") in names else [f"{path} holds no file {member}"])


# Scoop's autoupdate variables of a version (its wiki's "App Manifest
# Autoupdate"): the version, its parts, and with other separators.
def version_variables(version):
    parts = re.split(r"[.\-+_]", version)
    named = dict(zip(("major", "minor", "patch", "build"), parts + [""] * 4))
    return {
        "$version": version,
        "$underscoreVersion": version.replace(".", "_"),
        "$dashVersion": version.replace(".", "-"),
        "$cleanVersion": re.sub(r"[._-]", "", version),
        **{f"${part}Version": value for part, value in named.items()},
    }


def substitute(text, variables, escape=False):
    """Every $name of VARIABLES in TEXT, longest names first, as Scoop replaces them."""
    for name in sorted(variables, key=len, reverse=True):
        value = variables[name]
        text = text.replace(name, re.escape(value) if escape else value)
    return text


def unfilled(text, what):
    left = re.findall(r"\$[A-Za-z]+", text)
    return [f"{what}: {text!r} keeps {', '.join(left)}, which autoupdate does not fill in"] if left else []


def checkver(manifest, page):
    with open(manifest, encoding="utf-8") as f:
        rule = json.load(f).get("checkver")
    if isinstance(rule, str):
        rule = {"regex": rule}
    regex = rule.get("regex", rule.get("re")) if isinstance(rule, dict) else None
    if not regex:
        return fail([f"{manifest}: checkver has no regex"])
    with open(page, encoding="utf-8") as f:
        matches = list(re.finditer(regex, f.read()))
    if not matches:
        return fail([f"{manifest}: checkver's regex {regex!r} matches nothing in the listing"])
    match = matches[-1] if rule.get("reverse") else matches[0]
    groups = match.groupdict()
    print(match.group(1) if match.re.groups else groups.get("version", ""))
    return 0


# The hash patterns of a hash regex (the wiki's "$sha256", "$sha1", "$md5").
HASH_PATTERNS = {"$sha256": "([a-fA-F0-9]{64})", "$sha1": "([a-fA-F0-9]{40})", "$md5": "([a-fA-F0-9]{32})"}


def extract_hash(rule, url, variables, fetch_from, fetch_to):
    """The hash of the file at URL by the hash rule: its text file's address
    and regex, with the version's and the file's variables filled in."""
    base, name = url.rsplit("/", 1)
    variables = {**variables, "$url": url, "$baseurl": base, "$basename": name,
                 "$urlNoExt": url.rsplit(".", 1)[0], "$basenameNoExt": name.rsplit(".", 1)[0]}
    address = substitute(rule["url"], variables)
    regex = substitute(substitute(rule.get("regex", "^([a-fA-F0-9]+)$"), HASH_PATTERNS), variables, escape=True)
    problems = unfilled(address, "the hash's url") + unfilled(regex.replace("\\$", ""), "the hash's regex")
    if problems:
        return None, problems
    if not address.startswith(fetch_from):
        return None, [f"the hash's url {address} is not under {fetch_from}"]
    with urllib.request.urlopen(fetch_to + address[len(fetch_from):], timeout=30) as response:
        text = response.read().decode("utf-8")
    match = re.search(regex, text, re.MULTILINE)
    if not match:
        return None, [f"the hash's regex {regex!r} finds nothing in {address}"]
    return match.group(1).lower(), []


def autoupdate(manifest, version, fetch_from, fetch_to):
    with open(manifest, encoding="utf-8") as f:
        data = json.load(f)
    rule = data.get("autoupdate")
    if not isinstance(rule, dict):
        return fail([f"{manifest} has no autoupdate"])
    variables = version_variables(version)
    problems = []
    data["version"] = version
    # The architectures' rules, or the top one's; each sets url and hash,
    # and any other field it gives, in place.
    targets = [(data["architecture"][arch], arch_rule) for arch, arch_rule in rule.get("architecture", {}).items()]
    if "url" in rule:
        targets.append((data, {key: value for key, value in rule.items() if key != "architecture"}))
    for target, arch_rule in targets:
        url = substitute(arch_rule["url"], variables)
        problems += unfilled(url, "autoupdate's url")
        target["url"] = url
        for key, value in arch_rule.items():
            if key not in ("url", "hash"):
                target[key] = json.loads(substitute(json.dumps(value), variables))
        if "hash" in arch_rule:
            found, more = extract_hash(arch_rule["hash"], url, variables, fetch_from, fetch_to)
            problems += more
            target["hash"] = found
        else:
            problems.append(f"autoupdate of {url} gives no hash rule, so Scoop would download the file to hash it")
    if problems:
        return fail(problems)
    sys.stdout.buffer.write((json.dumps(data, indent=4, ensure_ascii=False).replace("\n", "\r\n") + "\r\n").encode())
    return 0


# The fields of a winget manifest that a new version changes; every other one
# stays as it was.
VERSION_FIELDS = {"PackageVersion", "DisplayVersion", "ReleaseDate", "InstallerUrl", "InstallerSha256", "ProductCode"}


def leaves(value, path=()):
    if isinstance(value, dict):
        for key, inner in value.items():
            yield from leaves(inner, path + (key,))
    elif isinstance(value, list):
        for i, inner in enumerate(value):
            yield from leaves(inner, path + (i,))
    else:
        yield path, value


def winget_next(old_dir, new_dir, expected_json):
    expected = json.loads(expected_json)
    problems = []
    names = sorted(name for name in os.listdir(old_dir) if name.endswith(".yaml"))
    for name in names:
        old, _ = load(os.path.join(old_dir, name))
        new, _ = load(os.path.join(new_dir, name))
        old_leaves, new_leaves = dict(leaves(old)), dict(leaves(new))
        for path in sorted(set(old_leaves) | set(new_leaves), key=lambda p: list(map(str, p))):
            where = f"{name}: {'/'.join(map(str, path))}"
            if path not in new_leaves or path not in old_leaves:
                problems.append(f"{where} is {'gone' if path not in new_leaves else 'new'} at the next version")
                continue
            field = next(part for part in reversed(path) if isinstance(part, str))
            before, after = old_leaves[path], new_leaves[path]
            if field not in VERSION_FIELDS:
                if before != after:
                    problems.append(f"{where} changes from {before!r} to {after!r} at the next version")
                continue
            wanted = expected.get(field)
            if path[0] == "Installers":
                wanted = expected["installers"][new["Installers"][path[1]]["InstallerType"]].get(field, wanted)
            if after != wanted:
                problems.append(f"{where} is {after!r} at the next version (it was {before!r}), not {wanted!r}")
    print(f"{len(names)} manifests compared")
    return fail(problems)


def main(argv):
    try:
        command, arguments = argv[1], argv[2:]
        handler = {"schema": schema, "winget": winget, "scoop": scoop, "installers": installers, "zip-has": zip_has,
                   "checkver": checkver, "autoupdate": autoupdate, "winget-next": winget_next}
        return handler[command](*arguments)
    except (yaml.YAMLError, json.JSONDecodeError) as error:
        print(f"cannot read the manifest: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
