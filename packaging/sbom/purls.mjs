// Prints what a CycloneDX document of the release says of the Debian packages
// in it, as their purls say it, one fact a line, for packaging/checks/sbom.sh to
// hold against dpkg:
//   package <name>:<arch>=<version> <namespace> distro=<distro> upstream=<upstream>
//   carries <name>:<arch>=<version> <source>=<version>
// the second for each source package (a pkg:deb purl with arch=source) that a
// package's component depends on. A qualifier that is missing prints as "-".
// Usage: node packaging/sbom/purls.mjs FILE.cdx.json
import { readFile } from 'node:fs/promises'
import { PackageURL } from 'packageurl-js'

const bom = JSON.parse(await readFile(process.argv[2], 'utf8'))
const byRef = new Map((bom.components ?? []).map((component) => [component['bom-ref'], component]))
const parsed = (component) => {
  try {
    return component.purl && PackageURL.fromString(component.purl)
  } catch (error) {
    console.error(`purls.mjs: ${component['bom-ref']}: ${error.message}`)
    process.exit(1)
  }
}
const debianName = (purl) => `${purl.name}:${purl.qualifiers?.arch ?? '-'}=${purl.version}`
for (const component of bom.components ?? []) {
  const purl = parsed(component)
  if (purl?.type !== 'deb' || purl.qualifiers?.arch === 'source') continue
  const { distro = '-', upstream = '-' } = purl.qualifiers ?? {}
  console.log(`package ${debianName(purl)} ${purl.namespace} distro=${distro} upstream=${upstream}`)
  const dependency = (bom.dependencies ?? []).find((entry) => entry.ref === component['bom-ref'])
  for (const ref of dependency?.dependsOn ?? []) {
    const source = byRef.get(ref) && parsed(byRef.get(ref))
    if (source?.type === 'deb' && source.qualifiers?.arch === 'source') {
      console.log(`carries ${debianName(purl)} ${source.name}=${source.version}`)
    }
  }
}
