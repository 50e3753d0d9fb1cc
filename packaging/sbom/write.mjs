// Writes the release's software bill of materials, CycloneDX 1.6 JSON, with the
// CycloneDX project's library, from what each package step recorded in its
// folder's sbom/ (packaging/cpack/notices.cmake and after-package.cmake):
//   program.json  the program as shipped: {sha256, sha512, target, processor,
//                 system, path}
//   licence       the SPDX expression of all that the program holds
//   linked.json   an array of each file linked in: {package, architecture,
//                 version, source, source_version, sha256, sha512, file,
//                 licence, maintainer, built_using}
// and from the release folder (MANIFEST, and the files it lists).
//
// The document's subject is the release, with its source archive, its
// installer and its AUR recipe. Its components: each program, with the release
// files that carry it (its packages, and for Linux the container image index)
// as its distribution references; each Debian
// package linked in, with the files taken from it; and each source package that
// one of those says, in its Built-Using field, it carries (the cross and MinGW
// toolchains' libraries are repackagings, whose own source no advisory names).
// Purls are those scanners match: the distribution from os-release, the source
// package as upstream.
//
// Nothing depends on the clock or the builder: the time stamp is
// SOURCE_DATE_EPOCH, the serial number a name-based UUID of the content, lists
// are sorted, and the library sorts with the C locale's collation, so this runs
// under LC_ALL=C.
//
// Usage: LC_ALL=C node write.mjs --packages DIR --description FILE --epoch SECONDS
//   --licences FILE [--os-release FILE] CPACK_DIR...
// where the description is the release's (its name, version, home page and
// maintainer),
// and the licences file's "src:<pattern> | <SPDX expression>" lines give the
// licence of each source package a Built-Using field names.
// Writes DIR/<the file MANIFEST names of kind sbom>.
import { spawnSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { basename, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { parseArgs } from 'node:util'
import { Enums, Models, Serialize, Spec } from '@cyclonedx/cyclonedx-library'
import { PackageURL } from 'packageurl-js'

const fail = (message) => {
  console.error(`write.mjs: ${message}`)
  process.exit(1)
}
if (process.env.LC_ALL !== 'C') fail('run under LC_ALL=C, so that sorting does not follow the builder\'s language')
const { values: options, positionals: cpackDirs } = parseArgs({
  allowPositionals: true,
  options: Object.fromEntries(['packages', 'description', 'epoch', 'licences', 'os-release']
    .map((option) => [option, { type: 'string' }]))
})
for (const option of ['packages', 'description', 'epoch', 'licences']) {
  if (options[option] === undefined) fail(`--${option} is not given`)
}
const { packages } = options
const { name, version, homepage, maintainer: maintainerLine, licence: ownLicence, base_url: baseUrl } =
  JSON.parse(readFileSync(options.description, 'utf8'))
for (const [fact, value] of Object.entries({ licence: ownLicence, base_url: baseUrl })) {
  if (typeof value !== 'string') fail(`${options.description} has no ${fact}`)
}
const maintainer = /^([^<>]+) <([^<>]+)>$/.exec(maintainerLine) ?? fail(`not 'Name <address>': ${maintainerLine}`)
if (!/^[0-9]+$/.test(options.epoch)) fail(`--epoch is not a count of seconds: ${options.epoch}`)

// record(file, fields): the JSON object of that file, or an array of them, each
// with every field named, a string.
const record = (file, fields) => {
  let value
  try {
    value = JSON.parse(readFileSync(file, 'utf8'))
  } catch (error) {
    fail(`${file}: ${error.message}`)
  }
  for (const entry of Array.isArray(value) ? value : [value]) {
    const missing = fields.filter((field) => typeof entry?.[field] !== 'string')
    if (missing.length > 0) fail(`${file}: no ${missing.join(', ')} in ${JSON.stringify(entry)}`)
  }
  return value
}
const lines = (file) => readFileSync(file, 'utf8').split('\n').filter((line) => line !== '')
const hashes = (sha256, sha512) => new Models.HashDictionary([
  [Enums.HashAlgorithm['SHA-256'], sha256], [Enums.HashAlgorithm['SHA-512'], sha512]])
const properties = (entries) => new Models.PropertyRepository(
  entries.map(([propertyName, value]) => new Models.Property(propertyName, value)))
// The properties of a file of the release or of a component (TR-03183-2's
// executable, archive and structured properties, in BSI's taxonomy).
const fileProperties = (fileName, executable, archive, structured) => [
  ['bsi:component:filename', fileName],
  ['bsi:component:executable', executable ? 'executable' : 'non-executable'],
  ['bsi:component:archive', archive ? 'archive' : 'no archive'],
  ['bsi:component:structured', structured ? 'structured' : 'unstructured']]
const expression = (text) => {
  const licence = new Models.LicenseExpression(text)
  licence.acknowledgement = Enums.LicenseAcknowledgement.Concluded
  return new Models.LicenseRepository([licence])
}
const organisation = (entity, urls, contacts = []) => new Models.OrganizationalEntity({
  name: entity, url: new Set(urls), contact: new Models.OrganizationalContactRepository(contacts)
})
// sourceLicence(source): the expression of the licences file's first "src:" line whose pattern
// matches, by the table's one reader, which the notices' and the checks' licences come from too.
const matcher = fileURLToPath(new URL('../lib/licences.py', import.meta.url))
const sourceLicence = (source) => {
  const run = spawnSync('/usr/bin/python3', ['-S', matcher, options.licences, `src:${source}`], { encoding: 'utf8' })
  if (run.status !== 0) fail(run.stderr.trim() || `${matcher} failed: ${run.error ?? run.signal}`)
  return run.stdout.trim()
}
const noEpoch = (debianVersion) => debianVersion.replace(/^[0-9]+:/, '')

// The release folder: its MANIFEST, "<kind> <target> <file>".
const manifest = lines(join(packages, 'MANIFEST')).map((line) => {
  const [, kind, target, file] = /^(\S+) (\S+) (.+)$/.exec(line) ?? fail(`MANIFEST: not "<kind> <target> <file>": ${line}`)
  return { kind, target, file }
})
const only = (kind) => {
  const found = manifest.filter((entry) => entry.kind === kind)
  if (found.length !== 1) fail(`MANIFEST lists ${found.length} files of kind ${kind}, not one`)
  return found[0].file
}
const sbomFile = only('sbom')
const sourceArchive = only('source')
// Where the release's files are published, the description's base_url: it may
// be a placeholder address until there is a real one (RELEASING.md says so).
const download = (file) => new URL(`${baseUrl}/${encodeURIComponent(version)}/${encodeURIComponent(file)}`).href
// A release file's hashes, each file read once however many programs it carries.
const digests = new Map()
const releaseHashes = (file) => {
  if (!digests.has(file)) {
    const bytes = readFileSync(join(packages, file))
    digests.set(file, [createHash('sha256').update(bytes).digest('hex'), createHash('sha512').update(bytes).digest('hex')])
  }
  return hashes(...digests.get(file))
}
const releaseFile = (file) => new Models.ExternalReference(download(file), Enums.ExternalReferenceType.Distribution, {
  hashes: releaseHashes(file)
})

// The distribution the Debian packages come from, as purls and matchers name it.
const osRelease = Object.fromEntries(lines(options['os-release'] ?? '/etc/os-release')
  .map((line) => /^([A-Z_]+)=(.*)$/.exec(line)).filter(Boolean)
  .map(([, key, value]) => [key, value.replace(/^"(.*)"$/, '$1')]))
if (!osRelease.ID || !osRelease.VERSION_ID) fail('os-release names no ID and VERSION_ID, so no distro for the purls')
const distro = `${osRelease.ID}-${osRelease.VERSION_ID}`
const distribution = { name: osRelease.NAME ?? osRelease.ID, url: osRelease.HOME_URL ?? 'https://www.debian.org/' }
const supplier = organisation(distribution.name, [distribution.url])
// upstream: the source package, with its version where that is not the package's.
const debPurl = (packageName, packageVersion, architecture, source, sourceVersion) => new PackageURL(
  'deb', osRelease.ID, packageName, packageVersion,
  { arch: architecture, distro, upstream: sourceVersion === packageVersion ? source : `${source}@${sourceVersion}` }
).toString()
const creator = (text) => {
  const [, entity, address] = /^([^<>]+?) *<([^<>]+)>$/.exec(text) ?? fail(`not 'Name <address>': ${text}`)
  return organisation(entity, [], [new Models.OrganizationalContact({ name: entity, email: address })])
}

const author = new Models.OrganizationalContact({ name: maintainer[1], email: maintainer[2] })
const project = organisation(maintainer[1], [homepage], [author])
const release = new Models.Component(Enums.ComponentType.Application, name, {
  bomRef: new PackageURL('generic', null, name, version).toString(),
  version,
  supplier: project,
  purl: new PackageURL('generic', null, name, version).toString(),
  externalReferences: new Models.ExternalReferenceRepository([
    new Models.ExternalReference(homepage, Enums.ExternalReferenceType.Website),
    new Models.ExternalReference(download(sourceArchive), Enums.ExternalReferenceType.SourceDistribution, {
      hashes: releaseHashes(sourceArchive)
    }),
    ...manifest.filter((entry) => ['installer', 'aur'].includes(entry.kind)).map((entry) => releaseFile(entry.file))])
})
const bom = new Models.Bom({
  metadata: new Models.Metadata({
    timestamp: new Date(Number(options.epoch) * 1000),
    authors: new Models.OrganizationalContactRepository([author]),
    supplier: project,
    component: release
  })
})
const library = JSON.parse(readFileSync(new URL('node_modules/@cyclonedx/cyclonedx-library/package.json', import.meta.url)))
bom.metadata.tools.components.add(new Models.Component(Enums.ComponentType.Library, library.name, {
  version: library.version, description: 'run by packaging/sbom/write.mjs'
}))

const byRef = new Map()  // each Debian package and source package once
const once = (component) => {
  const ref = component.bomRef.value
  if (!byRef.has(ref)) {
    byRef.set(ref, component)
    bom.components.add(component)
  }
  return byRef.get(ref)
}
const licences = new Set()
for (const dir of cpackDirs) {
  const { sha256, sha512, target: triplet, processor, system, path } =
    record(join(dir, 'sbom', 'program.json'), ['sha256', 'sha512', 'target', 'processor', 'system', 'path'])
  const [licence] = lines(join(dir, 'sbom', 'licence'))
  licences.add(licence)
  // The release files of this package step's target: those it made, and those
  // the release step made of them.
  const made = manifest.filter((entry) => existsSync(join(dir, entry.file)))
  if (made.length === 0) fail(`${dir} holds none of the files MANIFEST lists`)
  const [{ target }] = made
  const purl = new PackageURL('generic', null, name, version, { arch: target }).toString()
  const program = new Models.Component(Enums.ComponentType.Application, name, {
    bomRef: purl,
    version,
    purl,
    supplier: project,
    description: `${path} in the release files named as its distributions, for ${triplet}`,
    hashes: hashes(sha256, sha512),
    licenses: expression(licence),
    externalReferences: new Models.ExternalReferenceRepository([
      ...manifest.filter((entry) => entry.target === target).map((entry) => entry.file),
      ...system === 'linux' ? manifest.filter((entry) => entry.kind === 'image').map((entry) => entry.file) : []]
      .map(releaseFile)),
    properties: properties([
      ...fileProperties(basename(path), true, false, false),
      ['bsi:component:associatedLicences', licence],
      ['target:triplet', triplet], ['target:cpu', processor], ['target:os', system]])
  })
  release.dependencies.add(program.bomRef)
  bom.components.add(program)

  const linkedFields = ['package', 'architecture', 'version', 'source', 'source_version', 'sha256', 'sha512', 'file',
    'licence', 'maintainer', 'built_using']
  for (const linked of record(join(dir, 'sbom', 'linked.json'), linkedFields)) {
    const { package: packageName, architecture, version: packageVersion, source, source_version: sourceVersion,
      sha256: fileSha256, sha512: fileSha512, file, licence: packageLicence, maintainer: packageMaintainer,
      built_using: builtUsing } = linked
    const ref = debPurl(packageName, packageVersion, architecture, source, sourceVersion)
    const debian = once(new Models.Component(Enums.ComponentType.Library, packageName, {
      bomRef: ref,
      version: packageVersion,
      purl: ref,
      supplier,
      licenses: expression(packageLicence),
      externalReferences: new Models.ExternalReferenceRepository([new Models.ExternalReference(
        `https://snapshot.debian.org/package/${encodeURIComponent(source)}/${encodeURIComponent(sourceVersion)}/`,
        Enums.ExternalReferenceType.SourceDistribution)]),
      properties: properties([
        ...fileProperties(`${packageName}_${noEpoch(packageVersion)}_${architecture}.deb`, false, true, true),
        ['bsi:component:associatedLicences', packageLicence]])
    }))
    debian.manufacturer = creator(packageMaintainer)
    const fileName = basename(file)
    const member = `${ref}#${file}`
    if (![...debian.components].some((component) => component.bomRef.value === member)) {
      debian.components.add(new Models.Component(Enums.ComponentType.File, fileName, {
        bomRef: member,
        version: packageVersion,
        description: file,
        hashes: hashes(fileSha256, fileSha512),
        licenses: expression(packageLicence),
        properties: properties([
          ...fileProperties(fileName, false, fileName.endsWith('.a'), fileName.endsWith('.a')),
          ['bsi:component:associatedLicences', packageLicence]])
      }))
    }
    // "name (= version)", comma-separated.
    for (const entry of builtUsing.split(',').map((text) => text.trim()).filter(Boolean)) {
      const [, upstream, upstreamVersion] = /^(\S+) \(= ([^)]+)\)$/.exec(entry) ??
        fail(`${packageName}: Built-Using entry not "source (= version)": ${entry}`)
      const sourceRef = debPurl(upstream, upstreamVersion, 'source', upstream, upstreamVersion)
      const carried = once(new Models.Component(Enums.ComponentType.Library, upstream, {
        bomRef: sourceRef,
        version: upstreamVersion,
        purl: sourceRef,
        supplier,
        description: `the ${distribution.name} source package, as Built-Using of a package linked in names it`,
        licenses: expression(sourceLicence(upstream)),
        externalReferences: new Models.ExternalReferenceRepository([new Models.ExternalReference(
          `https://snapshot.debian.org/package/${encodeURIComponent(upstream)}/${encodeURIComponent(upstreamVersion)}/`,
          Enums.ExternalReferenceType.SourceDistribution)]),
        properties: properties([
          ...fileProperties(`${upstream}_${noEpoch(upstreamVersion)}.dsc`, false, true, true),
          ['bsi:component:associatedLicences', sourceLicence(upstream)]])
      }))
      carried.manufacturer = organisation(distribution.name,
        [`https://tracker.debian.org/pkg/${encodeURIComponent(upstream)}`])
      debian.dependencies.add(carried.bomRef)
    }
    program.dependencies.add(debian.bomRef)
  }
}

// All the programs hold, the release's own licence first.
const released = [...new Set([...licences].flatMap((licence) => licence.split(' AND ')))]
  .sort((a, b) => (a === ownLicence ? -1 : b === ownLicence ? 1 : a < b ? -1 : a > b ? 1 : 0)).join(' AND ')
release.licenses = expression(released)
release.hashes = releaseHashes(sourceArchive)
for (const [propertyName, value] of [...fileProperties(sourceArchive, false, true, true),
  ['bsi:component:associatedLicences', released]]) {
  release.properties.add(new Models.Property(propertyName, value))
}

// What CycloneDX 1.6 has and the library does not model yet: each component's
// manufacturer (its creator), and the statement of completeness.
const normalizers = new Serialize.JSON.Normalize.Factory(Spec.Spec1dot6)
const normalized = normalizers.makeForBom()
  .normalize(bom, { sortLists: true })
const manufacturers = new Map([...byRef.values()].map((component) => [component.bomRef.value, component.manufacturer]))
const entity = normalizers.makeForOrganizationalEntity()
// A file taken from a package has the package's creator.
const walk = (components, parent) => {
  for (const component of components ?? []) {
    const made = manufacturers.get(component['bom-ref']) ?? (component.type === 'application' ? project : parent)
    component.manufacturer = entity.normalize(made, { sortLists: true })
    walk(component.components, made)
  }
}
normalized.metadata.manufacturer = entity.normalize(project, { sortLists: true })
normalized.metadata.component.manufacturer = normalized.metadata.manufacturer
walk(normalized.components)
const refs = (type) => normalized.components.filter((component) => component.type === type)
  .map((component) => component['bom-ref'])
normalized.compositions = [
  // Every program, and every file each linked in: the linker's maps name them all.
  { aggregate: 'complete', assemblies: [release.bomRef.value, ...refs('application')].sort(),
    dependencies: [release.bomRef.value, ...refs('application')].sort() },
  // What Debian's packages are themselves made of is what their sources say.
  { aggregate: 'unknown', dependencies: refs('library').sort() }]

// The serial number: a name-based (SHA-1, RFC 9562 version 5) UUID of the content.
delete normalized.serialNumber
const body = JSON.stringify(normalized, null, 2)
const digest = createHash('sha1').update(Buffer.from('6ba7b8119dad11d180b400c04fd430c8', 'hex'))
  .update(`${release.purl}?sha256=${createHash('sha256').update(body).digest('hex')}`).digest()
digest[6] = (digest[6] & 0x0f) | 0x50
digest[8] = (digest[8] & 0x3f) | 0x80
const uuid = digest.subarray(0, 16).toString('hex').replace(/^(.{8})(.{4})(.{4})(.{4})(.{12})$/, '$1-$2-$3-$4-$5')
const { $schema, bomFormat, specVersion, ...rest } = normalized
writeFileSync(join(packages, sbomFile), `${JSON.stringify(
  { $schema, bomFormat, specVersion, serialNumber: `urn:uuid:${uuid}`, ...rest }, null, 2)}\n`)
