// Checks that a CycloneDX 1.6 document has every field that BSI TR-03183-2
// version 2.0.0 requires (sections 5.2.1 and 5.2.2), as CycloneDX carries it
// (RELEASING.md gives the mapping and its sources), and the additional ones the
// release states (5.2.3, 5.2.4): for the document, its creator and time stamp;
// for the release and every component, nested ones too,
//   its creator (manufacturer, with an address or a URL), name and version;
//   BSI's bsi:component:filename, executable, archive and structured
//   properties, each exactly once and with one of its values;
//   its licence; a dependencies entry; a place in the compositions;
//   a SHA-512 hash, for each program and file (the Debian packages' own .deb
//   files are not on the builder: their files linked in carry the hashes);
//   a purl, for each but those files; a source URI for the release and each
//   Debian package, and for each program the distribution URIs of the release
//   files that carry it, each with its SHA-512.
// Prints "distribution <file> <SHA-256> <SHA-512>" for each release file a
// distribution URI names, for packaging/checks/sbom.sh to hold against the files.
// Usage: node packaging/sbom/tr03183.mjs FILE.cdx.json
// Exits 0 when all hold, 1 naming every field that is missing.
import { readFile } from 'node:fs/promises'

const bom = JSON.parse(await readFile(process.argv[2], 'utf8'))
const faults = []
const values = {
  'bsi:component:executable': ['executable', 'non-executable'],
  'bsi:component:archive': ['archive', 'no archive'],
  'bsi:component:structured': ['structured', 'unstructured'],
  'bsi:component:filename': null
}
const reachable = (entity) => (entity?.url ?? []).length > 0 || (entity?.contact ?? []).some((contact) => contact.email)
const hash = (hashes, alg) => (hashes ?? []).find((entry) => entry.alg === alg)?.content
const sha512 = /^[0-9a-f]{128}$/

if (!bom.metadata?.timestamp) faults.push('the document has no time stamp')
if (!reachable(bom.metadata?.manufacturer) && !(bom.metadata?.authors ?? []).some((author) => author.email)) {
  faults.push('the document names no creator with an address or a URL')
}
const refs = new Set()
const check = (component, nested) => {
  const where = component['bom-ref'] ?? component.name ?? '(a component with no name)'
  const missing = (what) => faults.push(`${where}: no ${what}`)
  if (!component['bom-ref']) missing('bom-ref')
  refs.add(component['bom-ref'])
  if (!reachable(component.manufacturer)) missing('creator (manufacturer with an address or a URL)')
  if (!component.name) missing('name')
  if (!component.version) missing('version')
  for (const [name, allowed] of Object.entries(values)) {
    const found = (component.properties ?? []).filter((property) => property.name === name)
    if (found.length !== 1) faults.push(`${where}: ${found.length} ${name} properties, not one`)
    else if (allowed && !allowed.includes(found[0].value)) faults.push(`${where}: ${name} is "${found[0].value}"`)
  }
  if ((component.licenses ?? []).length === 0) missing('licence')
  const deployed = component.type === 'application' || component.type === 'file'
  if (deployed && !sha512.test(hash(component.hashes, 'SHA-512') ?? '')) missing('SHA-512 hash')
  if (component.type !== 'file' && !component.purl) missing('purl')
  const references = (type) => (component.externalReferences ?? []).filter((reference) => reference.type === type)
  if (component.type === 'library' && references('source-distribution').length === 0) missing('source URI')
  if (component.type === 'application' && !nested) {
    const distributions = references('distribution')
    if (distributions.length === 0 && references('source-distribution').length === 0) missing('distribution URI')
    for (const reference of [...distributions, ...references('source-distribution')]) {
      if (!sha512.test(hash(reference.hashes, 'SHA-512') ?? '')) faults.push(`${where}: ${reference.url} has no SHA-512`)
      console.log(`distribution ${decodeURIComponent(reference.url.replace(/.*\//, ''))} ${hash(reference.hashes, 'SHA-256')} ` +
        hash(reference.hashes, 'SHA-512'))
    }
  }
  for (const child of component.components ?? []) check(child, true)
}
if (!bom.metadata?.component) faults.push('the document names no release (metadata.component)')
else check(bom.metadata.component, false)
for (const component of bom.components ?? []) check(component, false)

const listed = new Set((bom.dependencies ?? []).map((entry) => entry.ref))
const composed = new Set((bom.compositions ?? []).flatMap((entry) => [...entry.assemblies ?? [], ...entry.dependencies ?? []]))
if ((bom.compositions ?? []).length === 0) faults.push('the document makes no statement of completeness (compositions)')
for (const component of [bom.metadata?.component, ...bom.components ?? []].filter(Boolean)) {
  const ref = component['bom-ref']
  if (!listed.has(ref)) faults.push(`${ref}: no dependencies entry`)
  if (!composed.has(ref)) faults.push(`${ref}: in no composition`)
}
if (faults.length > 0) {
  console.error([...new Set(faults)].join('\n'))
  process.exit(1)
}
console.error(`${process.argv[2]}: every field of TR-03183-2 v2.0.0 is there, for all ${refs.size} components`)
