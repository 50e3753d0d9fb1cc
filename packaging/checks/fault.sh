#!/usr/bin/env bash
# A fault of the fault table (packaging/checks/faults), and the check that must
# catch it: fault.sh NAME CHECK OTHER SCRIPT ARGUMENT..., where CHECK is the
# check's test name, which runs SCRIPT with the ARGUMENTs, and OTHER the target
# that stands for another target's files.
# The row's fault goes into a copy of the release, in the work folder's
# release/; where it changes a file, SHA256SUMS, the build record and the SBOM
# are made to match, as a faulty build's would be. Or it goes into a clone of
# the tree (in_tree), or a tool the check runs (failing_tool, leaving_tool). Then
# the check runs, alone, on the copy, in check/ (its own fixtures, if the row
# names any, in root/), with the suite's TMPDIR, and the fault test passes only if it fails, saying the
# row's words on standard error. That the same check passes on the release as
# it is, is this test's fixture: the check's own test.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck disable=SC2034 # other and native are the rows' own, which eval runs
row=$1 check=$2 other=$3 script=$4 native=$(in_c_locale dpkg --print-architecture)
arguments=("${@:5}")
table=packaging/checks/faults
fields=$(awk -F ' +[|] +' -v name="$row" '$1 == name {
    how = $0
    for (i = 1; i <= 3; i++) sub(/^[^|]*[|] +/, "", how)
    print $3 "\t" how
  }' "$table")
[ -n "$fields" ] || fail "$table has no row $row"
IFS=$'\t' read -r words how <<<"$fields"
echo "fault $row: $how"
echo "caught by: $check, saying: $words"

copy=$work/release
tree=$PWD
tools=$work/tools
prepare=()
mkdir -p "$tools" "$work/root"
cp -R "$release" "$copy"

# in_tgz TARGET COMMAND...: the command, run in the top folder of TARGET's
# .tar.gz unpacked, changes it; the archive is made again as the release's are.
in_tgz() {
  local file dir=$work/tgz
  file=$copy/$(release_file tgz "$1")
  shift
  mkdir "$dir"
  tar -xzf "$file" -C "$dir"
  (cd "$dir"/* && "$@")
  (cd "$dir" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf - -- *) | gzip -n >"$file"
}
# deb_changed SUMS TARGET COMMAND...: TARGET's .deb, unpacked with its control
# files, changed by COMMAND there, and packed again; its md5sums made anew
# where SUMS is "anew", else kept as it was.
deb_changed() {
  local sums=$1 file dir=$work/deb
  file=$copy/$(release_file deb "$2")
  shift 2
  dpkg-deb -R "$file" "$dir"
  (cd "$dir" && "$@")
  if [ "$sums" = anew ]; then
    (cd "$dir" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | in_c_locale sort | xargs -r md5sum >DEBIAN/md5sums)
  fi
  run_logged in_c_locale dpkg-deb --root-owner-group -b "$dir" "$file"
}
# in_deb TARGET COMMAND...: the same for TARGET's .deb, whose md5sums then
# record the files as they are.
in_deb() { deb_changed anew "$@"; }
# in_deb_as_recorded TARGET COMMAND...: the same, but md5sums kept as it was,
# as a maker that wrote it before the last change would.
in_deb_as_recorded() { deb_changed kept "$@"; }
# rpm_payload_byte TARGET: a byte of TARGET's .rpm, in its compressed payload,
# changed, and nothing else.
rpm_payload_byte() {
  local file
  file=$copy/$(release_file rpm "$1")
  byte_flipped "$file" $(($(wc -c <"$file") - 4000))
}
# in_rpm TARGET COMMAND...: the command, run in TARGET's .rpm's payload
# unpacked, changes it; rpmbuild makes the .rpm again of those files, with the
# same name, version, release, architecture, licence, summary, address,
# packager and vendor, requiring nothing more, and digests of its own. Those
# fields but the architecture, a line each, are read first into
# $work/rpm/fields, which the command may change too.
in_rpm() {
  local file dir=$work/rpm/files top=$work/rpm/top arch
  file=$copy/$(release_file rpm "$1")
  arch=$(target_field "$1" rpm_arch)
  shift
  mkdir -p "$dir" "$top"
  capture "$work/rpm/payload" in_c_locale rpm2cpio "$file"
  (cd "$dir" && cpio -idm --quiet) <"$work/rpm/payload"
  capture "$work/rpm/fields" in_c_locale rpm -qp \
    --qf '%{NAME}\n%{VERSION}\n%{RELEASE}\n%{LICENSE}\n%{SUMMARY}\n%{URL}\n%{PACKAGER}\n%{VENDOR}\n' "$file"
  (cd "$dir" && "$@")
  capture "$work/rpm/folders" in_c_locale rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$file"
  {
    printf '%s\n' '%define __os_install_post %{nil}' '%define _build_id_links none' '%define debug_package %{nil}'
    sed -n '1s/^/Name: /p; 2s/^/Version: /p; 3s/^/Release: /p; 4s/^/License: /p; 5s/^/Summary: /p; 6s/^/URL: /p
      7s/^/Packager: /p; 8s/^/Vendor: /p' "$work/rpm/fields"
    printf '%s\n' 'AutoReqProv: no' '%description' 'Changed.' '%install' \
      "cp -a '$dir/.' \"%{buildroot}/\"" '%files'
    # The folders the package owns, and every other file.
    awk '$1 ~ /^d/ { print "%dir " $2 }' "$work/rpm/folders"
    (cd "$dir" && find . -mindepth 1 ! -type d -printf '/%P\n')
  } >"$work/rpm/changed.rpmbuild"
  run_logged in_c_locale env HOME="$work" rpmbuild -bb --target "$arch" --define "_topdir $top" "$work/rpm/changed.rpmbuild"
  mv "$top/RPMS/$arch/"*.rpm "$file"
}
# in_wheel TARGET COMMAND...: the command, run in TARGET's wheel unpacked,
# changes it; the wheel is made again with the same entries and modes, its
# RECORD as it was.
in_wheel() {
  local file dir=$work/wheel
  file=$copy/$(release_file wheel "$1")
  shift
  mkdir "$dir"
  unzip -q "$file" -d "$dir"
  (cd "$dir" && "$@")
  run_logged in_c_locale /usr/bin/python3 -c '
import sys, zipfile
source, target, folder = sys.argv[1:]
with zipfile.ZipFile(source) as old:
    infos = old.infolist()
with zipfile.ZipFile(target + ".new", "w", zipfile.ZIP_DEFLATED) as new:
    for info in infos:
        with open(f"{folder}/{info.filename}", "rb") as data:
            new.writestr(info, data.read())' "$file" "$file" "$dir"
  mv "$file.new" "$file"
}
# recorded_after ENTRY COMMAND...: in an unpacked wheel, the command changes
# ENTRY, and RECORD then gives its hash and size as they are, as the maker's would.
recorded_after() {
  local entry=$1
  shift
  "$@"
  run_logged in_c_locale /usr/bin/python3 -c '
import base64, csv, glob, hashlib, io, sys
entry = sys.argv[1]
[record] = glob.glob("*.dist-info/RECORD")
rows = list(csv.reader(open(record, newline="")))
data = open(entry, "rb").read()
digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
rows = [[entry, f"sha256={digest}", str(len(data))] if row[0] == entry else row for row in rows]
text = io.StringIO()
csv.writer(text, lineterminator="\n").writerows(rows)
open(record, "w", newline="").write(text.getvalue())' "$entry"
}
# wheel_entry_mode TARGET ENTRY MODE: TARGET's wheel made again with ENTRY's
# mode MODE (octal), its RECORD as it was: RECORD holds no modes.
wheel_entry_mode() {
  local file
  file=$copy/$(release_file wheel "$1")
  run_logged in_c_locale /usr/bin/python3 -c '
import sys, zipfile
path, entry, mode = sys.argv[1], sys.argv[2], int(sys.argv[3], 8)
with zipfile.ZipFile(path) as old:
    entries = [(info, old.read(info)) for info in old.infolist()]
assert any(info.filename == entry for info, _ in entries), entry
with zipfile.ZipFile(path + ".new", "w", zipfile.ZIP_DEFLATED) as new:
    for info, data in entries:
        if info.filename == entry:
            info.external_attr = (0o100000 | mode) << 16
        new.writestr(info, data)' "$file" "$2" "$3"
  mv "$file.new" "$file"
}
# in_pacman TARGET COMMAND...: the same for TARGET's Arch Linux package, its
# .MTREE and .PKGINFO as they were.
in_pacman() {
  local file dir=$work/pacman
  file=$copy/$(release_file pacman "$1")
  shift
  mkdir "$dir"
  zstd -dcq "$file" | tar -xf - -C "$dir"
  (cd "$dir" && "$@")
  (cd "$dir" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf - .BUILDINFO .MTREE .PKGINFO usr) |
    zstd -q -19 >"$file.new"
  mv "$file.new" "$file"
}
# zip_crc_of MEMBER: the .zip records another CRC-32 of MEMBER, in its local
# header and in its central folder alike.
zip_crc_of() {
  run_logged in_c_locale /usr/bin/python3 -c '
import struct, sys, zipfile
path, member = sys.argv[1:]
with zipfile.ZipFile(path) as archive:
    info = archive.getinfo(member)
data = bytearray(open(path, "rb").read())
wrong = struct.pack("<I", info.CRC ^ 1)
data[info.header_offset + 14:info.header_offset + 18] = wrong
end = data.rindex(b"PK\x05\x06")
count, _, start = struct.unpack("<HII", data[end + 10:end + 20])
for _ in range(count):
    names, extras, comments = struct.unpack("<HHH", data[start + 28:start + 34])
    if struct.unpack("<I", data[start + 42:start + 46])[0] == info.header_offset:
        data[start + 16:start + 20] = wrong
    start += 46 + names + extras + comments
open(path, "wb").write(data)' "$copy/$(release_file zip "$windows")" "$1"
}
# image_layer take|put|put-as-recorded OCI PLATFORM LAYER: the one layer of
# PLATFORM's image in the OCI folder copied to LAYER, or LAYER put in its place,
# with every record above it made to match: the config's diff_id (but with
# put-as-recorded, as a maker that wrote the config first would), the manifest,
# the index and index.json. image_layer label OCI PLATFORM NAME=VALUE: the
# config's label NAME set to VALUE, with the records above it made to match.
image_layer() {
  run_logged in_c_locale /usr/bin/python3 -c '
import gzip, hashlib, json, os, shutil, sys
how, oci, platform, layer = sys.argv[1:]
def path(descriptor): return os.path.join(oci, "blobs", *descriptor["digest"].split(":", 1))
def load(descriptor): return json.load(open(path(descriptor)))
def store(descriptor, data):
    os.unlink(path(descriptor))
    descriptor["digest"] = "sha256:" + hashlib.sha256(data).hexdigest()
    descriptor["size"] = len(data)
    open(path(descriptor), "wb").write(data)
def encode(document): return json.dumps(document, separators=(",", ":")).encode()
top = json.load(open(os.path.join(oci, "index.json")))
index = load(top["manifests"][0])
entry = next(m for m in index["manifests"]
             if "/".join(filter(None, [m["platform"]["os"], m["platform"]["architecture"], m["platform"].get("variant")])) == platform)
manifest = load(entry)
if how == "take":
    shutil.copyfile(path(manifest["layers"][0]), layer)
    sys.exit(0)
if how == "label":
    name, value = layer.split("=", 1)
    config = load(manifest["config"])
    config["config"]["Labels"][name] = value
    store(manifest["config"], encode(config))
else:
    data = open(layer, "rb").read()
    store(manifest["layers"][0], data)
if how == "put":
    config = load(manifest["config"])
    config["rootfs"]["diff_ids"] = ["sha256:" + hashlib.sha256(gzip.decompress(data)).hexdigest()]
    store(manifest["config"], encode(config))
store(entry, encode(manifest))
store(top["manifests"][0], encode(index))
open(os.path.join(oci, "index.json"), "wb").write(encode(top))' "$@"
}
# in_image [--as-recorded] PLATFORM COMMAND...: the command, run in the one
# layer of the image for PLATFORM unpacked, changes it; the layer is packed
# again as the image's maker packs it, and its config's diff_id (but with
# --as-recorded), its manifest, the index and index.json are made to match, as
# a faulty build's would be.
in_image() {
  local how=put
  if [ "$1" = --as-recorded ]; then how=put-as-recorded && shift; fi
  in_image_layout layer_changed "$how" "$@"
}
# layer_changed HOW PLATFORM COMMAND...: in an OCI layout, the command run in
# PLATFORM's one layer, unpacked in the work folder; the layer is then packed
# again and put back as image_layer's HOW does.
layer_changed() {
  local how=$1 platform=$2 layer=$work/layer
  shift 2
  mkdir "$layer"
  image_layer take . "$platform" "$layer.tar.gz"
  tar -xzf "$layer.tar.gz" -C "$layer"
  (cd "$layer" && "$@")
  repack_image "$layer" - | gzip -n >"$layer.tar.gz"
  image_layer "$how" . "$platform" "$layer.tar.gz"
}
# image_label PLATFORM NAME=VALUE: the image for PLATFORM labelled NAME VALUE,
# its manifest, the index and index.json made to match.
image_label() { in_image_layout image_layer label . "$@"; }
# move_program DIR: in an unpacked .deb, the program moves to DIR.
move_program() {
  mkdir -p "$1"
  mv "usr/bin/$name" "$1/"
}
# deb_program_of TARGET OTHER: TARGET's .deb holds OTHER's program.
deb_program_of() {
  local dir=$work/other
  tgz_root=$(unpack_tgz "$2" "$dir")
  in_deb "$1" cp "$tgz_root/bin/$name" "usr/bin/$name"
}
# in_zip COMMAND...: the same for the .zip, made again with its entries sorted.
in_zip() {
  local file dir=$work/zip
  file=$copy/$(release_file zip "$windows")
  mkdir "$dir"
  unzip -q "$file" -d "$dir"
  (cd "$dir" && "$@")
  rm "$file"
  (cd "$dir" && find . -type f -printf '%P\n' | in_c_locale sort | zip -q -X -@ "$file")
}
# in_msi COMMAND...: the .msi made again by its maker, of the .zip's files as
# the command, run among them, changes them; its tables then record them so.
in_msi() {
  local dir=$work/msi-files
  unpack_zip "$dir"
  (cd "$dir" && "$@")
  run_logged cmake -Dfiles_dir="$dir" -Dmsi="$copy/$(release_file msi "$windows")" -Ddescription="$DESCRIPTION" \
    -Dversion="$version" -Depoch=1 -P packaging/formats/msi/make.cmake
}
# in_aur COMMAND...: the command, run in the AUR recipe's folder unpacked,
# changes it; the recipe is packed again as its maker packs it.
in_aur() {
  local file dir=$work/aur
  file=$copy/$(release_file aur)
  mkdir "$dir"
  tar -xzf "$file" -C "$dir"
  (cd "$dir/$package-bin" && "$@")
  tar --sort=name --owner=0 --group=0 --numeric-owner -czf "$file" -C "$dir" "$package-bin"
}
# A file's line in a list of the libraries linked in: "  file (package version)".
linked_entry_line='^  [^ ]* ([^ ]* [^ ]*)$'
# notice_entry_dropped FILE: FILE, a list of the libraries linked in, without
# the line of the first file it names, all else as it was.
notice_entry_dropped() {
  grep -q "$linked_entry_line" "$1" || fail "$1 names no file linked in"
  sed -i "0,/$linked_entry_line/{//d}" "$1"
}
# recipe_licence_dropped LICENCE: in an unpacked AUR recipe, LICENCE, the last
# of the PKGBUILD's licences, gone from it and from the .SRCINFO alike.
recipe_licence_dropped() {
  grep -q "^license=(.* '${1//./\\.}')\$" PKGBUILD || fail "the PKGBUILD's licences do not end with '$1'"
  sed -i "s/^\(license=(.*\) '${1//./\\.}')\$/\1)/" PKGBUILD
  sed -i "/^\tlicense = ${1//./\\.}\$/d" .SRCINFO
}
# in_source COMMAND...: the same for the source archive.
in_source() {
  local file dir=$work/source
  file=$copy/$(release_file source)
  mkdir "$dir"
  tar -xzf "$file" -C "$dir"
  (cd "$dir"/* && "$@")
  (cd "$dir" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf - -- *) | gzip -n >"$file"
}
# msi_of_version VERSION: the .msi made again, from the .zip's files, as of VERSION.
msi_of_version() {
  local file
  file=$copy/$(release_file msi "$windows")
  unpack_zip "$work/zip"
  run_logged cmake -Dfiles_dir="$work/zip" -Dmsi="$file" -Ddescription="$DESCRIPTION" -Dversion="$1" -Depoch=1 \
    -P packaging/formats/msi/make.cmake
}
# msi_file_size FILE SIZE: the .msi's File table gives FILE (its long name) SIZE bytes.
msi_file_size() {
  # shellcheck disable=SC2016 # awk's own fields
  msi_table File awk -F '\t' -v OFS='\t' -v file="$1" -v size="$2" \
    '{ n = split($3, names, "|") } NR > 3 && names[n] == file { $4 = size } 1'
}
# msi_table TABLE FILTER...: the .msi's TABLE, as msiinfo exports it, through
# FILTER (a command from standard input to standard output).
msi_table() {
  local msi table=$1
  shift
  msi=$copy/$(release_file msi "$windows")
  capture "$work/$table.idt" in_c_locale msiinfo export "$msi" "$table"
  in_c_locale "$@" <"$work/$table.idt" >"$work/$table.changed"
  run_logged in_c_locale msibuild "$msi" -i "$work/$table.changed"
}
# in_image_layout COMMAND...: COMMAND run in the image's OCI layout, unpacked
# in the work folder, which then becomes the image again.
in_image_layout() {
  local file dir=$work/image
  file=$copy/$(release_file image)
  mkdir "$dir"
  tar -xf "$file" -C "$dir"
  (cd "$dir" && "$@")
  repack_image "$dir" "$file"
}
# image_reference NAME: the image's index.json names its index NAME.
image_reference() { in_image_layout reference_named "$1"; }
# reference_named NAME: in an OCI layout, index.json names its index NAME.
reference_named() {
  jq -c --arg name "$1" '.manifests[0].annotations["org.opencontainers.image.ref.name"] = $name' index.json >"$work/index.json"
  mv "$work/index.json" index.json
}
# repack_image DIR FILE: what DIR holds as the tar FILE (- for standard output),
# sorted, root's and dated as the image's maker packs it.
repack_image() {
  (cd "$1" && find . -mindepth 1 -printf '%P\n' | in_c_locale sort | tar --owner=0 --group=0 --numeric-owner --mtime=@0 \
    --no-recursion -cf "$2" -T -)
}
# drop_platform PLATFORM: the image index's manifest of that platform left out,
# in a new blob, which the top index.json names.
drop_platform() {
  # shellcheck disable=SC2016 # JavaScript's own ${}
  in_image_layout run_logged in_c_locale node -e '
    const fs = require("fs"), crypto = require("crypto")
    const [dir, platform] = process.argv.slice(1)
    const top = JSON.parse(fs.readFileSync(`${dir}/index.json`, "utf8"))
    const entry = top.manifests[0]
    const blob = (digest) => `${dir}/blobs/${digest.replace(":", "/")}`
    const index = JSON.parse(fs.readFileSync(blob(entry.digest), "utf8"))
    const before = index.manifests.length
    index.manifests = index.manifests.filter((m) =>
      [m.platform.os, m.platform.architecture, m.platform.variant].filter(Boolean).join("/") !== platform)
    if (index.manifests.length !== before - 1) throw new Error(`no one manifest of ${platform}`)
    const bytes = Buffer.from(JSON.stringify(index))
    fs.unlinkSync(blob(entry.digest))
    entry.digest = `sha256:${crypto.createHash("sha256").update(bytes).digest("hex")}`
    entry.size = bytes.length
    fs.writeFileSync(blob(entry.digest), bytes)
    fs.writeFileSync(`${dir}/index.json`, JSON.stringify(top))' . "$1"
}
# sbom_library_version: the SBOM gives the first library the first program
# links another version, everywhere it names it.
sbom_library_version() {
  local file
  file=$copy/$(release_file sbom)
  # shellcheck disable=SC2016 # JavaScript's own ${}
  run_logged in_c_locale node -e '
    const fs = require("fs")
    const file = process.argv[1]
    const bom = JSON.parse(fs.readFileSync(file, "utf8"))
    const program = bom.components.find((c) => c.type === "application")
    const ref = bom.dependencies.find((d) => d.ref === program["bom-ref"]).dependsOn[0]
    const library = bom.components.find((c) => c["bom-ref"] === ref)
    const changed = `${library.version}.1`
    const text = fs.readFileSync(file, "utf8").split(`${library.name}@${library.version}`)
      .join(`${library.name}@${changed}`).replace(`"version": "${library.version}"`, `"version": "${changed}"`)
    if (!text.includes(changed)) throw new Error("nothing changed")
    fs.writeFileSync(file, text)' "$file"
}
# sbom_file_dropped: the SBOM without the first file linked in that it names
# (a component of a package's), nor any dependency on it.
sbom_file_dropped() {
  local file
  file=$copy/$(release_file sbom)
  jq '(first(.components[] | select(.components // [] | length > 0) | .components[0]["bom-ref"])) as $ref |
    del(.components[].components[]? | select(.["bom-ref"] == $ref)) | del(.dependencies[]? | select(.ref == $ref)) |
    (.dependencies[]? | select(.dependsOn) | .dependsOn) |= map(select(. != $ref))' "$file" >"$work/sbom"
  cmp -s "$file" "$work/sbom" && fail "the SBOM names no file linked in"
  mv "$work/sbom" "$file"
}
# swap_manifest_files KIND TARGET OTHER: MANIFEST names each one's file for the other.
swap_manifest_files() {
  local one two
  one=$(release_file "$1" "$2")
  two=$(release_file "$1" "$3")
  sed -i -e "s/^$1 $2 $one\$/$1 $2 @@/" -e "s/^$1 $3 $two\$/$1 $3 $one/" -e "s/^$1 $2 @@\$/$1 $2 $two/" "$copy/MANIFEST"
}
# swap_manifest_lines KIND TARGET OTHER: their two lines of MANIFEST change places.
swap_manifest_lines() {
  local one two
  one=$(grep -n "^$1 $2 " "$copy/MANIFEST" | cut -d: -f1)
  two=$(grep -n "^$1 $3 " "$copy/MANIFEST" | cut -d: -f1)
  awk -v one="$one" -v two="$two" '{ line[NR] = $0 } END {
      t = line[one]; line[one] = line[two]; line[two] = t; for (i = 1; i <= NR; i++) print line[i] }' \
    "$copy/MANIFEST" >"$work/MANIFEST"
  mv "$work/MANIFEST" "$copy/MANIFEST"
}
# failing_tool TOOL PATTERN: TOOL, on PATH for the check, fails, saying so, when
# its arguments match the pattern (a shell pattern), and is itself otherwise.
failing_tool() {
  printf '#!/bin/sh\ncase "$*" in %s) echo "%s: failed, as the fault makes it" >&2; exit 2 ;; esac\nexec %q "$@"\n' \
    "${2// /\\ }" "$1" "$(command -v "$1")" >"$tools/$1"
  chmod +x "$tools/$1"
}
# accepting_tool TOOL PATTERN: TOOL, on PATH for the check, says nothing and
# succeeds when its arguments match, as a verifier that accepts anything would.
accepting_tool() {
  printf '#!/bin/sh\ncase "$*" in %s) exit 0 ;; esac\nexec %q "$@"\n' "${2// /\\ }" "$(command -v "$1")" >"$tools/$1"
  chmod +x "$tools/$1"
}
# leaving_tool TOOL: TOOL leaves a process of its own running, detached, as an
# agent or server that is not ended would be.
leaving_tool() {
  printf '#!/bin/sh\nsetsid -f sleep 600 </dev/null >/dev/null 2>&1\nexec %q "$@"\n' "$(command -v "$1")" >"$tools/$1"
  chmod +x "$tools/$1"
}
# next_release_copy: the next release (release/next's, which the update checks
# read) copied into root/ as that fixture's, its record naming the copy, for
# the check to read and a row to change; sets next_copy, the copy's release.
next_release_copy() {
  local from=$CHECK_ROOT/release/next to=$work/root/release/next
  [ -f "$from/next.json" ] || fail "no next release in $from: release/next makes it"
  mkdir -p "$to"
  cp -R "$from/release" "$to/release"
  next_copy=$to/release
  jq --arg release "$next_copy" '.release = $release' "$from/next.json" >"$to/next.json"
}
# kept_from_first FIELD KIND: in the next release's copy, the winget manifest
# of KIND has each line of FIELD as this release's has it, in order, as a
# maker that did not write it anew would leave it.
kept_from_first() {
  local file
  file=$(release_file "$2" "$windows")
  awk -v field="$1:" 'NR == FNR { if ($1 == field) kept[++n] = $0; next } $1 == field { $0 = kept[++i] } 1' \
    "$copy/$file" "$next_copy/$file" >"$work/kept"
  cmp -s "$work/kept" "$next_copy/$file" && fail "$file: no $1 to keep"
  mv "$work/kept" "$next_copy/$file"
}
# scoop_hash_kept: the next release's Scoop manifest in the copy keeps this
# release's hash of the .zip.
scoop_hash_kept() {
  local file old new
  file=$(release_file scoop "$windows")
  old=$(jq -r '.architecture."64bit".hash' "$copy/$file")
  new=$(jq -r '.architecture."64bit".hash' "$next_copy/$file")
  sed -i "s/$new/$old/" "$next_copy/$file"
}
# in_tree COMMAND...: the check runs in a clone of this commit that has the
# command's change committed on top, with the SBOM's npm packages as here.
in_tree() {
  tree=$work/tree
  git clone -q "$PWD" "$tree"
  cp -a packaging/sbom/node_modules "$tree/packaging/sbom/"
  (
    cd "$tree"
    "$@"
    GIT_COMMITTER_DATE='@1797600000 +0000' git -c user.name=Fault -c user.email=fault@example.invalid \
      commit -q --date='@1797600000 +0000' -am "Fault $row"
  )
}
# in_steps_record JQ-ARGUMENT...: the check runs in a clone of this commit whose
# record of the release's steps (the plan's steps_record) is this one's
# changed by jq with those arguments, as a release that carried out other steps would write it.
in_steps_record() {
  local record
  record=$(plan_query .steps_record)
  tree=$work/tree
  git clone -q "$PWD" "$tree"
  mkdir -p "$(dirname "$tree/$record")"
  jq "$@" "$record" >"$tree/$record"
}
# suite_fixtures NAME...: those fixtures' folders of the suite's own run (the
# signed copy, the second release), made by the tree as it is, in the faulted
# check's CHECK_ROOT, for a fault of a step that only reads them.
suite_fixtures() {
  local name
  for name in "$@"; do
    [ -d "$CHECK_ROOT/$name" ] || fail "no $CHECK_ROOT/$name, the fixture $name's"
    mkdir -p "$work/root/$(dirname "$name")"
    cp -a "$CHECK_ROOT/$name" "$work/root/$name"
  done
}
# then_check NAME SCRIPT ARGUMENT...: a check that the one named must find in its
# CHECK_ROOT (such as sign/gpg, the signed copy), run on the faulted copy first,
# in the faulted tree.
then_check() { prepare+=("$(printf '%q ' "$@")"); }

# match_sums: every file of the copy that the fault changed gets its new
# SHA-256 and SHA-512 in the SBOM, its SHA-256 and size in the build record, and
# its SHA-256 in SHA256SUMS, in that order, since each lists the one before.
match_sums() {
  local kind file old new old512 new512 size
  for kind in other sbom record; do
    while read -r line_kind _ file; do
      case $kind:$line_kind in other:sbom | other:record | other:sums | other:key | other:signature) continue ;; esac
      [ "$kind" = other ] || [ "$line_kind" = "$kind" ] || continue
      if [ ! -e "$release/$file" ] || [ ! -e "$copy/$file" ]; then continue; fi
      ! cmp -s "$release/$file" "$copy/$file" || continue
      old=$(sha256sum <"$release/$file" | cut -d' ' -f1)
      new=$(sha256sum <"$copy/$file" | cut -d' ' -f1)
      old512=$(sha512sum <"$release/$file" | cut -d' ' -f1)
      new512=$(sha512sum <"$copy/$file" | cut -d' ' -f1)
      size=$(wc -c <"$copy/$file")
      sed -i -e "s/$old/$new/g" -e "s/$old512/$new512/g" "$copy/$(release_file sbom)"
      sed -i "s/^ $old [0-9]* $file\$/ $new $size $file/" "$copy/$(release_file record)"
      sed -i "s/^$old  $file\$/$new  $file/" "$copy/$(release_file sums)"
      echo "made to match: $file, SHA-256 $new"
    done <"$copy/MANIFEST"
  done
  sums=$(release_file sums)
  if ! cmp -s "$release/$sums" "$copy/$sums"; then
    echo "made to match: $sums"
  fi
}

eval "$how"
match_sums
# The faulty tools, if any, come first on PATH.
path=$PATH
[ -z "$(ls "$tools")" ] || path=$tools:$PATH
for step in "${prepare[@]}"; do
  first=()
  eval "first=($step)"
  echo "first, on the faulted copy: ${first[0]}"
  (cd "$tree" && run_logged env CHECK_NAME="${first[0]}" CHECK_WORK="$work/root/${first[0]}" CHECK_ROOT="$work/root" \
    RELEASE_DIR="$copy" PATH="$path" TMPDIR="$short_tmp" bash "packaging/checks/${first[1]}" "${first[@]:2}")
done
status=0
(
  cd "$tree"
  CHECK_NAME=$check CHECK_WORK=$work/check CHECK_ROOT=$work/root RELEASE_DIR=$copy PATH=$path TMPDIR=$short_tmp \
    bash "packaging/checks/$script" "${arguments[@]}"
) >"$work/check.out" 2>"$work/check.err" || status=$?
echo "== what $check says, with the fault (status $status)"
cat "$work/check.out" "$work/check.err"
echo "=="
[ "$status" -ne 0 ] || fail "$check passes with the fault $row"
[ "$status" -ne 77 ] || fail "$check skips with the fault $row"
grep -F -- "$words" "$work/check.err" >/dev/null || fail "$check fails with the fault $row, but does not say '$words'"
ok "$check fails with the fault $row, saying '$words'"
