#!/usr/bin/env bash
# The Arch Linux package for a Linux target: pacman.sh CHECK TARGET, CHECK one of
#   install  installed with pacman -U into a root of its own (--arch for another
#            processor): pacman -Qkk finds it whole, its program writes the
#            report (under qemu for another processor), its licence and notices
#            are in /usr/share/licenses/<package>, pacman -Qi names the program's licence among
#            its licences, and pacman -R leaves nothing of it (install_cycle)
#   fields   .PKGINFO names the package, version-release, architecture, summary,
#            home page and maintainer of the release's description, and the
#            licences of what the target's link took in; .BUILDINFO names makepkg's fixed
#            folders, no package of the builder's, and no clone's path
#   files    the package holds its metadata and the files a user needs, no
#            other, all root's: the .tar.gz's program and documents, the manual
#            compressed, rendering cleanly; its THIRD-PARTY-NOTICES lists, by
#            source package, each file the link map names (expect_notices)
#   entries  every entry, with its type, mode and owner, is the layout's (layouts)
#   records  .MTREE gives each other entry's type, mode, owner, size, SHA-256
#            and MD5 as they are, and names no other; .PKGINFO's size is its
#            files' sizes added up, as makepkg counts
#   signed   sign-packages signs a copy of the release's packages with a
#            throwaway key: pacman -U, with SigLevel Required and a keyring
#            holding the key (pacman-key --add, --lsign-key), installs the
#            package, and refuses it changed by a byte, or with no signature;
#            a signed release's own signature, with its release key, too
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=pacman-root.sh
source "$(dirname "$0")/pacman-root.sh"
check=$1 target=$2
file=$(release_file pacman "$target")
arch=$(target_field "$target" pacman_arch)

# metadata NAME: the package's .PKGINFO or .BUILDINFO.
metadata() { in_c_locale bsdtar -xOf "$release/$file" "$1"; }
# field NAME FILE: each value of that field, one a line.
field() { awk -v key="$1" -F ' = ' '$1 == key { print substr($0, length(key) + 4) }' "$2"; }

# signed_install KEYRING_DIR FINGERPRINT DIR: with the key of FINGERPRINT from
# the armoured key file KEYRING_DIR/key.asc in pacman's keyring, pacman -U
# installs DIR/$file (with DIR/$file.sig), and refuses a copy changed by a
# byte and a copy without its signature.
signed_install() {
  local keys=$1 fingerprint=$2 dir=$3 status
  pacman_root "$arch" Required
  at_exit in_c_locale gpgconf --homedir "$gpgdir" --kill all
  run_logged in_c_locale pacman-key --config "$work/pacman.conf" --gpgdir "$gpgdir" --init
  run_logged in_c_locale pacman-key --config "$work/pacman.conf" --gpgdir "$gpgdir" --add "$keys/key.asc"
  run_logged in_c_locale pacman-key --config "$work/pacman.conf" --gpgdir "$gpgdir" --lsign-key "$fingerprint"
  mkdir -p "$work/tampered" "$work/unsigned"
  cp "$dir/$file" "$dir/$file.sig" "$work/tampered/"
  # A byte of the compressed package, past its header, changed.
  byte_flipped "$work/tampered/$file" 4000
  cmp -s "$dir/$file" "$work/tampered/$file" && fail "the tampered copy is the package"
  cp "$dir/$file" "$work/unsigned/"
  for refused in tampered unsigned; do
    status=0
    "${pac[@]}" -U "$work/$refused/$file" >"$work/refused" 2>&1 || status=$?
    [ "$status" -ne 0 ] || fail "pacman -U installs the $refused copy of $file: $(cat "$work/refused")"
    grep -qiE 'signature' "$work/refused" || fail "pacman -U refuses the $refused copy, but not for its signature: $(cat "$work/refused")"
  done
  ok "pacman -U with SigLevel Required refuses $file changed by a byte, and without its signature"
  run_logged "${pac[@]}" -U "$dir/$file"
  [ "$("${pac[@]}" -Qq)" = "$package" ] || fail "pacman -U did not install $package"
  ok "pacman -U with SigLevel Required installs $file signed by $fingerprint"
  in_c_locale gpgconf --homedir "$gpgdir" --kill all
  rm -rf "$work/root" "$work/tampered" "$work/unsigned"
}

case $check in
  install)
    pacman_root "$arch"
    install_cycle "$release/$file" "$package" "$target"
    ;;
  fields)
    metadata .PKGINFO >"$work/pkginfo"
    metadata .BUILDINFO >"$work/buildinfo"
    for pair in "pkgname $package" "pkgver $version-$(fact package_release)" "arch $arch" \
      "pkgdesc $(fact summary_capitalised)" "url $(fact homepage)" "packager $(fact maintainer)"; do
      [ "$(field "${pair%% *}" "$work/pkginfo")" = "${pair#* }" ] ||
        fail "$file: .PKGINFO's ${pair%% *} is '$(field "${pair%% *}" "$work/pkginfo")', not '${pair#* }'"
    done
    ok "$file's .PKGINFO names $package $version for $arch, with the description's summary, address and maintainer"
    linked=$(linked_licence "$target")
    licences=$(field license "$work/pkginfo" | in_c_locale sort)
    [ "$licences" = "$(in_c_locale sort <<<"${linked// AND /$'\n'}")" ] ||
      fail "$file's licences are not those of what its link took in ($linked):"$'\n'"$licences"
    ok "$file's licences are those of what its link took in, $linked"
    folders=$(grep -E '^(builddir|startdir) ' "$work/buildinfo")
    [ "$folders" = "builddir = /tmp/build"$'\n'"startdir = /tmp/$package" ] ||
      fail "$file: .BUILDINFO names folders of the builder's: $folders"
    [ -z "$(field installed "$work/buildinfo")" ] ||
      fail "$file: .BUILDINFO names packages of the builder's: $(field installed "$work/buildinfo")"
    ok "$file's .BUILDINFO names makepkg's fixed folders, and no package of the builder's"
    metadata .MTREE | gzip -d | cat "$work/pkginfo" "$work/buildinfo" - >"$work/metadata"
    ! grep -F -e "$PWD" -e "$CHECK_ROOT" "$work/metadata" || fail "$file names a folder of this clone's"
    ok "$file's metadata names no folder of this clone's"
    ;;
  files)
    mkdir "$work/package"
    in_c_locale bsdtar -xf "$release/$file" -C "$work/package"
    docs=usr/share/doc/$package licences=usr/share/licenses/$package
    expected=(.BUILDINFO .MTREE .PKGINFO usr/ usr/bin/ "usr/bin/$name" usr/share/ usr/share/doc/ "$docs/"
      "$docs/CHANGELOG.md" "$docs/README.md" usr/share/licenses/ "$licences/" "$licences/LICENSE"
      "$licences/THIRD-PARTY-NOTICES" usr/share/man/ usr/share/man/man1/ "usr/share/man/man1/$name.1.gz")
    [ "$(in_c_locale bsdtar -tf "$release/$file")" = "$(printf '%s\n' "${expected[@]}")" ] ||
      fail "$file does not hold exactly the package's files:"$'\n'"$(in_c_locale diff <(printf '%s\n' "${expected[@]}") <(in_c_locale bsdtar -tf "$release/$file") || true)"
    ok "$file holds its metadata, the program, its manual, documents, licence and notices, and nothing else"
    owners=$(in_c_locale bsdtar --numeric-owner -tvf "$release/$file" | awk '{ print $3 "/" $4 }' | in_c_locale sort -u)
    [ "$owners" = 0/0 ] || fail "$file has entries not owned by root: $owners"
    ok "$file's entries are owned by root"
    expect_notices "$work/package/$licences/THIRD-PARTY-NOTICES" "$target"
    tgz_root=$(unpack_tgz "$target" "$work/tgz")
    for pair in "bin/$name usr/bin/$name" "share/doc/$package/README.md $docs/README.md" \
      "share/doc/$package/CHANGELOG.md $docs/CHANGELOG.md" "share/doc/$package/LICENSE $licences/LICENSE" \
      "share/doc/$package/THIRD-PARTY-NOTICES $licences/THIRD-PARTY-NOTICES"; do
      cmp "$tgz_root/${pair% *}" "$work/package/${pair#* }" || fail "$file: ${pair#* } is not the .tar.gz's ${pair% *}"
    done
    gzip -dc "$work/package/usr/share/man/man1/$name.1.gz" | cmp - "$tgz_root/share/man/man1/$name.1" ||
      fail "$file: the manual is not the .tar.gz's"
    ok "$file's program, manual and documents are the .tar.gz's"
    expect_manual "$work/package/usr/share/man/man1/$name.1.gz"
    ;;
  entries)
    capture "$work/package.tar" in_c_locale zstd -dcq "$release/$file"
    tar_entries "$work/package.tar" >"$work/entries"
    expect_entries "$file" "$work/entries" pacman
    ;;
  records)
    capture "$work/package.tar" in_c_locale zstd -dcq "$release/$file"
    in_c_locale /usr/bin/python3 - "$work/package.tar" >"$work/records" 2>&1 <<'PYTHON' ||
import gzip, hashlib, sys, tarfile
kinds = {tarfile.REGTYPE: "file", tarfile.DIRTYPE: "dir", tarfile.SYMTYPE: "link"}
with tarfile.open(sys.argv[1]) as package:
    members = {m.name.rstrip("/"): m for m in package.getmembers()}
    defaults, recorded = {}, {}
    for line in gzip.decompress(package.extractfile(".MTREE").read()).decode().splitlines():
        if not line or line.startswith("#"):
            continue
        words = line.split()
        pairs = dict(word.split("=", 1) for word in words[1:] if "=" in word)
        if words[0] == "/set":
            defaults.update(pairs)
        elif words[0] == "/unset":
            for key in words[1:]:
                defaults.pop(key, None)
        else:
            recorded[words[0].removeprefix("./")] = {**defaults, **pairs}
    wrong = [f"not in .MTREE: {path}" for path in members if path not in recorded and path != ".MTREE"]
    wrong += [f"in .MTREE, not in the package: {path}" for path in recorded if path not in members]
    total = 0
    for path, keys in recorded.items():
        member = members.get(path)
        if member is None:
            continue
        data = package.extractfile(member).read() if member.isfile() else b""
        if member.isfile() and not path.startswith("."):
            total += len(data)
        actual = {"type": kinds.get(member.type, member.type), "mode": f"{member.mode:o}",
                  "uid": str(member.uid), "gid": str(member.gid)}
        if member.isfile():
            actual.update(size=str(len(data)), sha256digest=hashlib.sha256(data).hexdigest(),
                          md5digest=hashlib.md5(data).hexdigest())
        if member.issym():
            actual["link"] = member.linkname
        for key, value in actual.items():
            if keys.get(key) != value:
                wrong.append(f"{path}: .MTREE's {key} is {keys.get(key)}, the entry's {value}")
    info = package.extractfile(".PKGINFO").read().decode().splitlines()
    sizes = [line.split(" = ", 1)[1] for line in info if line.startswith("size = ")]
    if sizes != [str(total)]:
        wrong.append(f".PKGINFO's size is {sizes}, its files' sizes add up to {total}")
print("\n".join(wrong))
sys.exit(1 if wrong else 0)
PYTHON
      fail "$file does not record its entries as they are:"$'\n'"$(cat "$work/records")"
    ok "$file's .MTREE gives each entry's type, mode, owner, size and digests as they are, and .PKGINFO their size"
    ;;
  signed)
    # gpg's sockets go in the keyring's folder, whose path must be short.
    keys=$(mktemp -d "$short_tmp/pacman-keys.XXXXXX")
    at_exit rm -rf "$keys"
    at_exit in_c_locale gpgconf --homedir "$keys/k/gnupg" --kill all
    fingerprint=$(packaging/checks/throwaway-keys "$keys/k")
    gpg --homedir "$keys/k/gnupg" --batch --armor --export "$fingerprint" >"$keys/key.asc"
    mkdir "$work/release" "$work/signer"
    # The packages, listed with the signatures the description names for them,
    # as packaging/sign lists them before its signers run.
    awk '$1 == "pacman"' "$release/MANIFEST" >"$work/release/MANIFEST"
    awk '$1 == "pacman" { print $2, $3 }' "$release/MANIFEST" | while read -r each file; do
      cp "$release/$file" "$work/release/"
      echo "pacman-sig $each $(described_file pacman-sig "$each")" >>"$work/release/MANIFEST"
    done
    # shellcheck source=packaging/signing/record.sh
    source packaging/signing/record.sh
    write_signer_record "$work/record.json" "$(signing_field pacman-sig "$target" by)" "$work/release" "$work/release" \
      "$work/signer" true "" "$keys/k/gnupg" "$(jq -n --arg openpgp "$fingerprint" '{$openpgp}')"
    run_logged packaging/formats/pacman/sign-packages "$work/record.json"
    names=$(awk '$1 == "pacman" { print $3 ".sig" }' "$release/MANIFEST")
    [ "$(grep -v '^packaging/sign: ' "$work/log")" = "$names" ] ||
      fail "sign-packages printed not the name of each package's .sig: $(cat "$work/log")"
    ok "sign-packages signs every package of the release, each beside its .sig"
    signed_install "$keys" "$fingerprint" "$work/release"
    signature=$(described_file pacman-sig "$target")
    if [ -e "$release/$signature" ]; then
      cp "$release/$(described_file key)" "$keys/key.asc"
      release_fingerprint=$(gpg --homedir "$keys/k/gnupg" --batch --with-colons --show-keys "$keys/key.asc" |
        awk -F: '$1 == "fpr" && !n++ { print $10 }')
      signed_install "$keys" "$release_fingerprint" "$release"
    elif [ -e "$release/$(described_file signature)" ]; then
      fail "the release is signed, but $signature is missing"
    fi
    ;;
  *) fail "no check $check" ;;
esac
