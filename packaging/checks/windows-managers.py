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

YAML is read with a loader that refuses a key given twice and reads a
date-like scalar as the string it is, as winget does; a number or a boolean
stays one, so that an unquoted 1.0 is seen where the schema says string.
Each problem is a line on standard error, and the status is 1.
"""

import json
import re
import sys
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


def main(argv):
    try:
        command, arguments = argv[1], argv[2:]
        handler = {"schema": schema, "winget": winget, "scoop": scoop, "installers": installers, "zip-has": zip_has}
        return handler[command](*arguments)
    except (yaml.YAMLError, json.JSONDecodeError) as error:
        print(f"cannot read the manifest: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
