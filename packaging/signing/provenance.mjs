// Writes a release's build provenance: an in-toto Statement v1 of the SLSA v1
// provenance type, in a DSSE envelope signed with an ed25519 key, as one line of
// JSON (<name>-<version>.intoto.jsonl); and the key's public half (SPKI, PEM).
// Node's own crypto alone, and ed25519 signatures are deterministic, so the same
// release and key give the same bytes.
// Usage: node packaging/signing/provenance.mjs REQUEST.json, where the request names:
//   dir         the release's folder
//   subjects    the release files the statement is about, each by name in dir
//   record      the build record's name in dir (commit, SOURCE_DATE_EPOCH, packages)
//   source      the source archive's name, as the record lists it
//   build_type, builder_id  the release description's
//   invocation  what ran the release step
//   key         the ed25519 private key (PKCS#8, PEM)
//   output, public_key  the files to write
// Run by packaging/sign, once every file it changes is signed.
import { createHash, createPrivateKey, createPublicKey, sign } from 'node:crypto'
import { readFileSync, writeFileSync } from 'node:fs'

const fail = (message) => {
  console.error(`provenance.mjs: ${message}`)
  process.exit(1)
}
const request = JSON.parse(readFileSync(process.argv[2], 'utf8'))
for (const field of ['dir', 'subjects', 'record', 'source', 'build_type', 'builder_id', 'invocation', 'key', 'output', 'public_key']) {
  if (request[field] === undefined) fail(`the request names no ${field}`)
}
// The public key first: it is a release file, and may be a subject.
const key = createPrivateKey(readFileSync(request.key))
if (key.asymmetricKeyType !== 'ed25519') fail(`${request.key} is a ${key.asymmetricKeyType} key, not ed25519`)
const publicKey = createPublicKey(key)
writeFileSync(request.public_key, publicKey.export({ type: 'spki', format: 'pem' }))
const sha256 = (file) => createHash('sha256').update(readFileSync(`${request.dir}/${file}`)).digest('hex')

// The build record's fields (deb-buildinfo(5)): "Name: value", continued by
// lines that start with a space.
const fields = new Map()
let last
for (const line of readFileSync(`${request.dir}/${request.record}`, 'utf8').split('\n')) {
  if (line.startsWith(' ')) fields.get(last).push(line.trim())
  else if (line !== '') {
    const colon = line.indexOf(':')
    last = line.slice(0, colon)
    fields.set(last, line.slice(colon + 1).trim() === '' ? [] : [line.slice(colon + 1).trim()])
  }
}
const field = (name) => fields.get(name) ?? fail(`${request.record} has no ${name}`)
const [commit] = field('Git-Commit')
const epoch = field('Environment').map((line) => line.match(/^SOURCE_DATE_EPOCH="([0-9]+)"$/)?.[1]).find(Boolean)
// The source archive's SHA-256, as the record has it (packaging/sign holds the files to it).
const sourceSha256 = field('Checksums-Sha256').map((line) => line.split(' ')).find(([, , name]) => name === request.source)?.[0]
if (!commit || !epoch || !sourceSha256) fail(`${request.record} names no commit, SOURCE_DATE_EPOCH or ${request.source}`)

// "name[:architecture] (= version)," of dpkg; "name (= version) sha512-BASE64" of npm.
const debian = field('Installed-Build-Depends').map((line) => {
  const match = line.match(/^([a-z0-9][a-z0-9+.-]*)(?::([a-z0-9-]+))? \(= ([^)]+)\),?$/)
  if (!match) fail(`${request.record}: not a Debian package: ${line}`)
  const [, name, arch, version] = match
  const qualifiers = arch ? `?arch=${arch}` : ''
  return { uri: `pkg:deb/debian/${name}@${encodeURIComponent(version)}${qualifiers}`, name, annotations: { version } }
})
const npm = field('Npm-Packages').map((line) => {
  const match = line.match(/^(\S+) \(= ([^)]+)\) sha512-([A-Za-z0-9+/=]+)$/)
  if (!match) fail(`${request.record}: not an npm package with its integrity: ${line}`)
  const [, name, version, integrity] = match
  return {
    uri: `pkg:npm/${name.replace('@', '%40')}@${version}`,
    name,
    digest: { sha512: Buffer.from(integrity, 'base64').toString('hex') },
    annotations: { version },
  }
})

const statement = {
  _type: 'https://in-toto.io/Statement/v1',
  subject: [...request.subjects].sort().map((name) => ({ name, digest: { sha256: sha256(name) } })),
  predicateType: 'https://slsa.dev/provenance/v1',
  predicate: {
    buildDefinition: {
      buildType: request.build_type,
      externalParameters: { source: { commit, archive: { name: request.source, digest: { sha256: sourceSha256 } } } },
      internalParameters: { SOURCE_DATE_EPOCH: epoch },
      resolvedDependencies: [...debian, ...npm],
    },
    runDetails: { builder: { id: request.builder_id }, metadata: { invocationId: request.invocation } },
  },
}

// DSSE's pre-authentication encoding, which the signature covers.
const payloadType = 'application/vnd.in-toto+json'
const payload = Buffer.from(JSON.stringify(statement))
const pae = Buffer.concat([
  Buffer.from(`DSSEv1 ${Buffer.byteLength(payloadType)} ${payloadType} ${payload.length} `),
  payload,
])
const keyid = createHash('sha256').update(publicKey.export({ type: 'spki', format: 'der' })).digest('hex')
const envelope = {
  payloadType,
  payload: payload.toString('base64'),
  signatures: [{ keyid, sig: sign(null, pae, key).toString('base64') }],
}
writeFileSync(request.output, `${JSON.stringify(envelope)}\n`)
