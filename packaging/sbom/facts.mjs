// Prints what a CycloneDX document of the release says of its programs, one fact
// a line, for packaging/check to hold against the packages and the link maps:
//   program <target> <SHA-256> <release file>...   (its distribution URIs')
//   linked <target> <package>:<architecture>=<version>
// where each linked package is a component of the document, found by the
// program's dependency on its bom-ref, with a pkg:deb purl that names the same.
// Usage: node packaging/sbom/facts.mjs FILE.cdx.json
import { readFile } from 'node:fs/promises'
import { PackageURL } from 'packageurl-js'

const fail = (message) => {
  console.error(`facts.mjs: ${message}`)
  process.exit(1)
}
const bom = JSON.parse(await readFile(process.argv[2], 'utf8'))
const byRef = new Map((bom.components ?? []).map((component) => [component['bom-ref'], component]))
for (const dependency of bom.dependencies ?? []) {
  const program = byRef.get(dependency.ref)
  if (program?.type !== 'application') continue
  const property = (name) => (program.properties ?? []).filter((p) => p.name === name).map((p) => p.value)
  const [target] = property('target:triplet')
  const sha256 = (program.hashes ?? []).find((hash) => hash.alg === 'SHA-256')?.content
  if (!target || !sha256) fail(`${dependency.ref} has no target or no SHA-256`)
  const carriers = (program.externalReferences ?? []).filter((reference) => reference.type === 'distribution')
    .map((reference) => decodeURIComponent(reference.url.replace(/.*\//, '')))
  console.log(['program', target, sha256, ...carriers.sort()].join(' '))
  for (const ref of dependency.dependsOn ?? []) {
    const library = byRef.get(ref)
    if (library?.type !== 'library') fail(`${dependency.ref} depends on ${ref}, which is no library component`)
    let purl
    try {
      purl = PackageURL.fromString(library.purl ?? '')
    } catch {
      fail(`${ref}: ${library.purl} is no purl`)
    }
    if (purl.type !== 'deb' || purl.name !== library.name || purl.version !== library.version ||
        !/^Debian\b/.test(library.supplier?.name ?? '')) {
      fail(`${ref}: the purl ${library.purl} does not name Debian's ${library.name} ${library.version}`)
    }
    console.log(`linked ${target} ${library.name}:${purl.qualifiers?.arch}=${library.version}`)
  }
}
