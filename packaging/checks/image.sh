#!/usr/bin/env bash
# The container image index, an OCI layout in a tar: image.sh CHECK [TARGET],
# CHECK one of
#   platforms    skopeo reads one image for each Linux target, for the platform
#                packaging/release.json names, each with the program as its
#                entrypoint and every org.opencontainers.image label, with this
#                release's version, commit, time stamp and the licence of what
#                the target's link took in; and
#                skopeo copy --all, as to a registry, keeps the index's digest
#   runs TARGET  TARGET's image, copied out by skopeo and unpacked by umoci, holds
#                the program, LICENSE and THIRD-PARTY-NOTICES alone, root's and
#                dated SOURCE_DATE_EPOCH, the notices listing, by source package,
#                each file the link map names (expect_notices), and its program
#                (under qemu where it must) writes the report
#   entries      each image's one layer holds exactly the layout's entries
#                (layouts), with their types, modes and owners
#   records      every descriptor the index reaches (indexes, manifests,
#                configs, layers) has the blob's SHA-256 and size, each config's
#                diff_ids are its layers' uncompressed SHA-256, and no blob is
#                there that none reaches
#   podman       podman runs the image for this machine and it writes the report;
#                podman keeps it as localhost/<package>:<version>, and removes it by that name;
#                skipped, saying why, where this machine runs no containers
# Each podman and skopeo keeps what it stores in the work folder.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
image=$release/$(release_file image)
require_tool skopeo
require_tool umoci
archive=oci-archive:$image
epoch=$(sed -n 's/^ SOURCE_DATE_EPOCH="\(.*\)"$/\1/p' "$release/$(release_file record)")
[ -n "$epoch" ] || fail "the build record gives no SOURCE_DATE_EPOCH"

# platform TARGET: sets os, arch and variant, and override, skopeo's options that pick it.
platform() {
  IFS=/ read -r os arch variant <<<"$(target_field "$1" oci_platform)"
  override=(--override-os "$os" --override-arch "$arch")
  [ -z "$variant" ] || override+=(--override-variant "$variant")
}
# digest INDEX: the digest of the first manifest an OCI index.json lists.
digest() { in_c_locale node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).manifests[0].digest)' "$1"; }

case $check in
  platforms)
    in_c_locale skopeo inspect --raw "$archive" >"$work/index.json"
    in_c_locale node -e '
      const index = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))
      for (const m of index.manifests) {
        const p = m.platform ?? {}
        console.log([p.os, p.architecture, p.variant].filter(Boolean).join("/"))
      }' "$work/index.json" | in_c_locale sort >"$work/platforms"
    table_column oci_platform | in_c_locale sort | in_c_locale diff - "$work/platforms" >"$work/platforms.diff" ||
      fail "the index's platforms are not the targets' (< packaging/release.json, > the index):"$'\n'"$(cat "$work/platforms.diff")"
    created=$(in_c_locale date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)
    for target in $all_targets; do
      platform "$target"
      in_c_locale skopeo inspect --config "${override[@]}" "$archive" >"$work/$target.json"
      licence=$(linked_licence "$target")
      expected="os=$os architecture=$arch variant=$variant entrypoint=/$name
org.opencontainers.image.title=$name
org.opencontainers.image.version=$version
org.opencontainers.image.revision=$(git rev-parse HEAD)
org.opencontainers.image.created=$created
org.opencontainers.image.licenses=$licence"
      # shellcheck disable=SC2016 # JavaScript's own ${}
      EXPECTED=$expected in_c_locale node -e '
        const config = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))
        const labels = config.config?.Labels ?? {}
        const stated = [`os=${config.os} architecture=${config.architecture} variant=${config.variant ?? ""} ` +
          `entrypoint=${(config.config?.Entrypoint ?? []).join(" ")}`]
        for (const line of process.env.EXPECTED.split("\n").slice(1)) {
          const name = line.slice(0, line.indexOf("="))
          stated.push(`${name}=${labels[name]}`)
        }
        for (const name of ["description", "source", "url", "documentation", "authors", "vendor"]) {
          if (!labels[`org.opencontainers.image.${name}`]) stated.push(`no label org.opencontainers.image.${name}`)
        }
        if (config.created !== process.env.EXPECTED.match(/created=(.*)/)[1]) stated.push(`created ${config.created}`)
        console.log(stated.join("\n"))' "$work/$target.json" >"$work/$target.stated"
      in_c_locale diff <(echo "$expected") "$work/$target.stated" >"$work/$target.diff" ||
        fail "$target's image is not as it must be (< expected, > the image):"$'\n'"$(cat "$work/$target.diff")"
    done
    ok "$(wc -l <"$work/platforms") images, for $(paste -sd' ' "$work/platforms"), each with its entrypoint and labels"
    tar -xOf "$image" index.json >"$work/index.top.json"
    in_c_locale skopeo copy --quiet --all "$archive" "oci:$work/copy:copy"
    [ "$(digest "$work/copy/index.json")" = "$(digest "$work/index.top.json")" ] ||
      fail "skopeo copy --all changes the index's digest: $(digest "$work/index.top.json") became $(digest "$work/copy/index.json")"
    ok "skopeo copy --all keeps the index's digest, $(digest "$work/index.top.json")"
    ;;
  runs)
    target=$2
    platform "$target"
    in_c_locale skopeo copy --quiet "${override[@]}" "$archive" "oci:$work/one:$target"
    in_c_locale umoci unpack --rootless --image "$work/one:$target" "$work/bundle" >"$work/unpack.log" 2>&1 ||
      fail "umoci unpack: $(cat "$work/unpack.log")"
    rootfs=$work/bundle/rootfs
    expected=$(printf '%s\n' ./LICENSE ./THIRD-PARTY-NOTICES "./$name" | in_c_locale sort | paste -sd' ')
    [ "$(cd "$rootfs" && find . -mindepth 1 | in_c_locale sort | paste -sd' ')" = "$expected" ] ||
      fail "the image holds other files than the program and its notices: $(cd "$rootfs" && find . -mindepth 1)"
    cmp "$rootfs/LICENSE" LICENSE || fail "the image's LICENSE is not the source's"
    expect_notices "$rootfs/THIRD-PARTY-NOTICES" "$target"
    tgz_root=$(unpack_tgz "$target" "$work/tgz")
    cmp "$rootfs/$name" "$tgz_root/bin/$name" || fail "the image's program is not the .tar.gz's"
    cmp "$rootfs/THIRD-PARTY-NOTICES" "$tgz_root/share/doc/$package/THIRD-PARTY-NOTICES" ||
      fail "the image's THIRD-PARTY-NOTICES is not the .tar.gz's"
    # Its one layer, as it is stored: owners and times.
    # shellcheck disable=SC2016 # JavaScript's own ${}
    layer=$(in_c_locale node -e '
      const manifest = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))
      if (manifest.layers.length !== 1) throw new Error(`${manifest.layers.length} layers`)
      console.log(manifest.layers[0].digest.replace(":", "/"))' \
      "$work/one/blobs/$(digest "$work/one/index.json" | tr : /)")
    TZ=UTC0 in_c_locale tar -tvzf "$work/one/blobs/$layer" --numeric-owner --full-time >"$work/layer"
    awk -v when="$(in_c_locale date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" '$2 != "0/0" || $4 " " $5 != when' "$work/layer" \
      >"$work/odd" || true
    [ ! -s "$work/odd" ] || fail "entries not root's or not dated $epoch:"$'\n'"$(cat "$work/odd")"
    run_words=$(runner "$target")
    read -ra run <<<"$run_words"
    expect_report "$report" "${run[@]}" "$rootfs/$name"
    ;;
  entries)
    mkdir "$work/oci"
    tar -xf "$image" -C "$work/oci"
    index=$work/oci/blobs/$(in_c_locale jq -r '.manifests[0].digest | sub(":"; "/")' "$work/oci/index.json")
    count=0
    # Each image's manifest and platform, a line each.
    while read -r digest platform; do
      manifest=$work/oci/blobs/${digest/://}
      layers=$(in_c_locale jq -r '.layers[].digest | sub(":"; "/")' "$manifest")
      [ "$(wc -l <<<"$layers")" -eq 1 ] || fail "the image for $platform has not one layer: $layers"
      tar_entries "$work/oci/blobs/$layers" >"$work/entries"
      expect_entries "the image for $platform" "$work/entries" image
      count=$((count + 1))
    done < <(in_c_locale jq -r '.manifests[] | "\(.digest) \([.platform.os, .platform.architecture, .platform.variant] | map(strings) | join("/"))"' "$index")
    [ "$count" -eq "$(wc -w <<<"$all_targets")" ] || fail "the index holds $count images, not one for each of $all_targets"
    ;;
  records)
    mkdir "$work/oci"
    tar -xf "$image" -C "$work/oci"
    in_c_locale /usr/bin/python3 - "$work/oci" >"$work/records" 2>&1 <<'PYTHON' ||
import gzip, hashlib, json, os, sys
oci = sys.argv[1]
wrong, reached = [], set()
def blob(descriptor, where):
    algorithm, digest = descriptor["digest"].split(":", 1)
    path = os.path.join(oci, "blobs", algorithm, digest)
    reached.add(path)
    if not os.path.isfile(path):
        wrong.append(f"{where}: no blob {descriptor['digest']}")
        return b""
    data = open(path, "rb").read()
    if algorithm != "sha256" or hashlib.sha256(data).hexdigest() != digest:
        wrong.append(f"{where}: the blob {descriptor['digest']} has SHA-256 {hashlib.sha256(data).hexdigest()}")
    if descriptor.get("size") != len(data):
        wrong.append(f"{where}: {descriptor['digest']} is {len(data)} bytes, not {descriptor.get('size')}")
    return data
def walk(document, where):
    for entry in document.get("manifests", []):
        walk(json.loads(blob(entry, where) or "{}"), f"{where} > {entry['digest'][:19]}")
    if "config" in document:
        config = json.loads(blob(document["config"], where) or "{}")
        layers = [blob(layer, where) for layer in document.get("layers", [])]
        diff_ids = ["sha256:" + hashlib.sha256(gzip.decompress(layer)).hexdigest() for layer in layers]
        if config.get("rootfs", {}).get("diff_ids") != diff_ids:
            wrong.append(f"{where}: the config's diff_ids are {config.get('rootfs', {}).get('diff_ids')}, its layers' {diff_ids}")
walk(json.load(open(os.path.join(oci, "index.json"))), "index.json")
for folder, _, names in os.walk(os.path.join(oci, "blobs")):
    wrong += [f"a blob that nothing names: {name}" for name in names if os.path.join(folder, name) not in reached]
print("\n".join(wrong))
sys.exit(1 if wrong else 0)
PYTHON
      fail "$(basename "$image") does not record its blobs as they are:"$'\n'"$(cat "$work/records")"
    ok "every blob of $(basename "$image") has the SHA-256 and size its descriptors give, and the configs their layers' diff_ids"
    ;;
  podman)
    require_tool podman
    target=$(in_c_locale dpkg --print-architecture)
    # podman takes no run root longer than 50 characters, which a work folder
    # deep in a checkout may be.
    runroot=$(mktemp -d "$short_tmp/podman-run.XXXXXX")
    at_exit rm -rf "$runroot"
    podman=(podman --root "$work/storage" --runroot "$runroot" --storage-driver vfs)
    # crun takes no cgroup hierarchy that mixes versions 1 and 2: in a mount
    # namespace of its own, the version 2 one is left out; and it may set no
    # limit above the ones it was given.
    script='[ ! -d /sys/fs/cgroup/unified ] || umount /sys/fs/cgroup/unified 2>/dev/null || true; exec "$@"'
    wrap=()
    [ "$(id -u)" -ne 0 ] || wrap=(unshare -m sh -c "$script" sh)
    # podman_run NAME WHAT...: podman runs WHAT (an image, or --rootfs and a
    # program), its output in the work folder's NAME.out and NAME.err; the status
    # is returned.
    podman_run() {
      local out=$work/$1 status=0
      shift
      timeout 300 "${wrap[@]}" "${podman[@]}" run --rm --network none --ulimit "nofile=$(ulimit -Hn):$(ulimit -Hn)" \
        --ulimit nproc=32768:32768 "$@" </dev/null >"$out.out" 2>"$out.err" || status=$?
      return "$status"
    }
    status=0
    podman_run image "$archive" || status=$?
    # The name README gives for podman rmi: podman keeps the image it took
    # from the tar, whether or not a container of it could start.
    kept=$("${podman[@]}" images --format '{{.Repository}}:{{.Tag}}')
    if [ -n "$kept" ]; then
      [ "$kept" = "localhost/$package:$version" ] || fail "podman keeps the image as '$kept', not as localhost/$package:$version"
      run_logged "${podman[@]}" rmi "$package:$version"
      [ -z "$("${podman[@]}" images --quiet)" ] || fail "podman rmi $package:$version left an image"
      ok "podman keeps it as localhost/$package:$version, and podman rmi $package:$version removes it"
    fi
    if [ "$status" -ne 0 ]; then
      # Whether podman starts any container here: one of the .tar.gz's program
      # (whose modes tgz/<target>/entries holds), from a folder. Only where that
      # fails too, in the OCI runtime (crun or runc) as it sets the container up,
      # before it runs anything in it, does the machine lack what podman needs.
      tgz_root=$(unpack_tgz "$target" "$work/tgz")
      mkdir "$work/probe"
      cp -p "$tgz_root/bin/$name" "$work/probe/$name"
      probe=0
      podman_run probe --rootfs "$work/probe" "/$name" || probe=$?
      runtime_error=$(grep -E '^Error: (crun|runc): .*: OCI (permission denied|runtime error)$' "$work/probe.err" |
        grep -v 'executable' || true)
      if [ "$probe" -ne 0 ] && [ -n "$runtime_error" ]; then
        skip "podman starts no container here: its OCI runtime cannot set one up ($runtime_error); image/$target/runs runs its program from the unpacked image"
      fi
      [ "$probe" -ne 0 ] || echo "podman runs the .tar.gz's program in a container of its own: the image is at fault"
      fail "podman run: exit status $status: $(cat "$work/image.err")"
    fi
    cmp "$work/image.out" "$report" || fail "podman run $archive: standard output differs from $report"
    ok "podman run --rm $(basename "$image") ($target) writes the report"
    ;;
  *) fail "no check $check" ;;
esac
